// The reply and event describers and the labels of the vocabulary for any command code and any
// data: they never read outside the data and always give well-formed UTF-8.
#include <string>

#include "fuzz_input.h"
#include "protocol/dav_vocabulary.h"

using namespace quorl;
using namespace quorl::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  const int command = input.byte();
  const int flag = input.byte();
  const auto body = input.take(kDavMaxLength - 1);  // the data a frame can carry

  check(isUtf8(Dav::flagName(flag)), "flag name");
  check(isUtf8(std::string(Dav::commandName(command))), "command name");
  check(isUtf8(Dav::_cmdLabel(command)), "command label");
  if (const auto text = Dav::_describeReply(command, body)) check(isUtf8(*text), "reply text");
  if (const auto text = Dav::_describeEvent(command, body)) check(isUtf8(*text), "event text");
  if (!body.empty()) {  // a reply's data start with its status byte
    check(isUtf8(Dav::_statusLabel(command, body)), "status label");
    if (body.size() >= 2) {
      if (const auto text = Dav::errorText(command, body[1])) check(isUtf8(*text), "error text");
    }
  }
  return 0;
}
