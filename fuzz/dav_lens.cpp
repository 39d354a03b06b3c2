// The DAV lens fed a byte stream cut into chunks: every byte comes out once (in a frame, in
// junk, or still pending), the frames do not depend on where the stream was cut, and every
// frame's texts are well-formed and its fields cover its bytes.
#include <vector>

#include "fuzz_input.h"
#include "protocol/dav_lens.h"

using namespace quorl;
using namespace quorl::fuzz;

namespace {

void checkFrame(const ProtocolFrame& frame) {
  const auto& bytes = frame.bytes();
  check(!bytes.empty(), "a frame without bytes");
  int next = 0;
  for (const auto& segment : frame.segments()) {
    check(segment.start == next && segment.length > 0, "fields out of order, overlapping or empty");
    next = segment.start + segment.length;
    if (segment.label) check(isUtf8(*segment.label), "a field label that is not UTF-8");
  }
  check(next == static_cast<int>(bytes.size()), "fields do not cover the frame");
  check(isUtf8(frame.summary()), "a summary that is not UTF-8");
  if (frame.detail()) check(isUtf8(*frame.detail()), "a detail that is not UTF-8");
  check(frame.crcOk().has_value() != frame.problem().has_value(), "a frame both junk and checked");
  (void)exportFrameRow(frame, true);
}

// The decoded frames (junk left out) of `stream`, fed in the chunks the input asks for.
std::vector<std::vector<std::uint8_t>> feedAll(bool outgoing, std::span<const std::uint8_t> stream,
                                               FuzzInput* cuts) {
  DavLens lens(outgoing);
  std::vector<std::uint8_t> seen;
  std::vector<std::vector<std::uint8_t>> frames;
  std::size_t at = 0;
  while (at < stream.size()) {
    std::size_t length = stream.size() - at;
    if (cuts != nullptr && !cuts->empty()) length = std::min<std::size_t>(length, cuts->byte() + 1);
    for (const auto& frame : lens.feed(stream.subspan(at, length))) {
      checkFrame(frame);
      seen.insert(seen.end(), frame.bytes().begin(), frame.bytes().end());
      if (frame.crcOk()) frames.push_back(frame.bytes());
    }
    at += length;
    check(seen.size() + lens.pendingBytes() == at, "bytes lost or doubled by the lens");
    check(std::equal(seen.begin(), seen.end(), stream.begin()), "bytes reordered by the lens");
    check(lens.pendingBytes() == 0 || stream[seen.size()] == 0x7E,
          "a pending candidate that does not start with 0x7E");
  }
  return frames;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  const bool outgoing = input.flag();
  // The stream and, after it, the chunk lengths.
  const std::size_t streamLength = input.remaining() * 3 / 4;
  const auto stream = input.take(streamLength);
  const auto cutBytes = input.rest();
  FuzzInput cuts(cutBytes.data(), cutBytes.size());
  const auto cut = feedAll(outgoing, stream, &cuts);
  const auto whole = feedAll(outgoing, stream, nullptr);
  check(cut == whole, "frames depend on how the stream was cut");
  return 0;
}
