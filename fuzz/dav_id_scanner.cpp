// The speed test's ID scanner fed a byte stream cut into chunks: the IDs do not depend on where
// the stream was cut, and a reset after a stream leaves nothing behind.
#include <vector>

#include "fuzz_input.h"
#include "protocol/dav_id_scanner.h"

using namespace quorl;
using namespace quorl::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  const auto stream = input.take(input.remaining() * 3 / 4);
  const auto cutBytes = input.rest();
  FuzzInput cuts(cutBytes.data(), cutBytes.size());

  DavIdScanner scanner;
  std::vector<std::uint32_t> cut;
  for (std::size_t at = 0; at < stream.size();) {
    std::size_t length = stream.size() - at;
    if (!cuts.empty()) length = std::min<std::size_t>(length, cuts.byte() + 1);
    const auto ids = scanner.feed(stream.subspan(at, length));
    cut.insert(cut.end(), ids.begin(), ids.end());
    at += length;
  }

  DavIdScanner whole;
  check(whole.feed(stream) == cut, "IDs depend on how the stream was cut");

  // After a reset the same stream gives the same IDs again.
  scanner.reset();
  check(scanner.feed(stream) == cut, "a reset left bytes behind");
  return 0;
}
