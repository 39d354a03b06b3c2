// The simulator's request handling on any byte stream, fed in chunks to its own request lens as
// a client's socket would: every request with a valid CRC (an event frame aside) gets exactly
// one reply, in order, carrying the request's command and ID; replies and events are whole
// frames with valid CRCs.
#include <QCoreApplication>

#include <algorithm>
#include <vector>

#include "fuzz_input.h"
#include "protocol/dav_lens.h"
#include "protocol/dav_vocabulary.h"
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
  DavLens clientLens(true);  // the simulator's lens for this client
  DavLens watcher(true);     // the same bytes, to know which requests were complete
  while (!input.empty()) {
    const auto chunk = input.chunk();
    std::vector<ProtocolFrame> requests;
    for (auto& frame : watcher.feed(chunk)) {
      const auto bytes = frame.bytes();
      if (frame.crcOk() == true && bytes.size() >= kDavHeaderSize + 3 &&
          bytes[2] != DavFlag::event)
        requests.push_back(std::move(frame));
    }
    const auto answer = simulator.receive(clientLens, chunk);
    const auto replies = checkFrames(answer.reply);
    check(replies.size() == requests.size(), "a request without exactly one reply");
    for (std::size_t i = 0; i < replies.size(); ++i) {
      const auto reply = replies[i].bytes();
      const auto request = requests[i].bytes();
      check(reply[9] == request[9], "a reply to another command");
      check(std::equal(reply.begin() + 3, reply.begin() + 7, request.begin() + 3),
            "a reply with another ID");
    }
    checkFrames(answer.event);
  }
  return 0;
}
