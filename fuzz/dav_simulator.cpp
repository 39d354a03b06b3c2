// The simulator's request handling on any request stream: requests are cut out by the same lens
// the simulator uses, and every answer it gives is a well-formed frame with a valid CRC; a
// reply carries the request's command and ID.
#include <QCoreApplication>

#include <memory>

#include "fuzz_input.h"
#include "protocol/dav_lens.h"
#include "session/dav_simulator.h"

using namespace quorl;
using namespace quorl::fuzz;

namespace {

std::span<const std::uint8_t> bytesOf(const QByteArray& a) {
  return {reinterpret_cast<const std::uint8_t*>(a.constData()), std::size_t(a.size())};
}

// `frames` must be whole frames, each with a valid CRC; returns them.
std::vector<ProtocolFrame> checkFrames(const QByteArray& frames) {
  DavLens lens(false);
  auto out = lens.feed(bytesOf(frames));
  check(lens.pendingBytes() == 0, "an answer ends in half a frame");
  for (const auto& frame : out) check(frame.crcOk() == true, "an answer that is not a valid frame");
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // Relay pulses start timers, which need the application's event dispatcher.
  static QCoreApplication app(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  DavSimulator simulator(input.byte() * 1000u);
  DavLens requests(true);
  while (!input.empty()) {
    for (const auto& request : requests.feed(input.chunk())) {
      if (request.crcOk() != true) continue;  // the simulator answers only valid frames
      const auto answer = simulator.answer(request.bytes());
      const auto replies = checkFrames(answer.reply);
      check(replies.size() <= 1, "more than one reply to one request");
      for (const auto& reply : replies) {
        check(reply.bytes()[9] == request.bytes()[9], "a reply to another command");
        check(std::equal(reply.bytes().begin() + 3, reply.bytes().begin() + 7,
                         request.bytes().begin() + 3),
              "a reply with another ID");
      }
      checkFrames(answer.event);
    }
  }
  return 0;
}
