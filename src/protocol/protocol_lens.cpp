/*
 * Keeps a frame's bytes, check result and texts in one shared body and renders a frame as an
 * export row. A frame is made either with finished texts or with a describer; the text getters go
 * through _texts(), which runs the describer on first use, while the other getters read the body
 * directly. Copies of a frame share the body, so its atomic state also coordinates threads that
 * ask different copies for texts.
 */
#include "protocol/protocol_lens.h"

#include <atomic>
#include <thread>

#include "core/bytes.h"

namespace quorl {

struct ProtocolFrame::Body {
  std::vector<std::uint8_t> bytes;
  std::optional<bool> crcOk;
  std::optional<std::string> problem;
  Describer describe = nullptr;  // null when `texts` were given at construction
  std::uint32_t context = 0;
  // 0: texts not built, 1: being built, 2: built. Building runs once without a system call;
  // a second thread arriving meanwhile waits for the first.
  mutable std::atomic<int> state{0};
  mutable FrameTexts texts;
};


ProtocolFrame::ProtocolFrame() {
  // Default frames share this one body. Its describer is null, so _texts() returns before touching
  // the state.
  static const std::shared_ptr<const Body> empty = std::make_shared<Body>();
  _body = empty;
}

ProtocolFrame::ProtocolFrame(std::vector<std::uint8_t> bytes, FrameTexts texts,
                             std::optional<bool> crcOk, std::optional<std::string> problem) {
  auto body = std::make_shared<Body>();
  body->bytes = std::move(bytes);
  body->texts = std::move(texts);
  body->crcOk = crcOk;
  body->problem = std::move(problem);
  _body = std::move(body);
}

ProtocolFrame::ProtocolFrame(std::vector<std::uint8_t> bytes, Describer describe,
                             std::uint32_t context, std::optional<bool> crcOk) {
  auto body = std::make_shared<Body>();
  body->bytes = std::move(bytes);
  body->describe = describe;
  body->context = context;
  body->crcOk = crcOk;
  _body = std::move(body);
}

const FrameTexts& ProtocolFrame::_texts() const {
  const Body& body = *_body;
  // The acquire load pairs with the release store of 2 below: a thread that sees 2 also sees the
  // finished texts.
  if (body.describe == nullptr || body.state.load(std::memory_order_acquire) == 2) return body.texts;
  int expected = 0;
  // The exchange succeeds for one thread only, which moves 0 to 1 and may then write the texts.
  if (body.state.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
    try {
      body.texts = body.describe(body.bytes, body.context);
    } catch (...) {
      body.state.store(0, std::memory_order_release);
      throw;
    }
    body.state.store(2, std::memory_order_release);
  } else {
    while (body.state.load(std::memory_order_acquire) != 2) std::this_thread::yield();
  }
  return body.texts;
}

const std::vector<std::uint8_t>& ProtocolFrame::bytes() const { return _body->bytes; }
const std::vector<FieldSpan>& ProtocolFrame::segments() const { return _texts().segments; }
const std::string& ProtocolFrame::summary() const { return _texts().summary; }
const std::optional<std::string>& ProtocolFrame::detail() const { return _texts().detail; }
std::optional<bool> ProtocolFrame::crcOk() const { return _body->crcOk; }
const std::optional<std::string>& ProtocolFrame::problem() const { return _body->problem; }

// An optional without a value equals neither false nor true, so a frame without a check is not
// verified, and is suspicious only if it has a problem.
bool ProtocolFrame::isSuspicious() const { return _body->crcOk == false || _body->problem; }
bool ProtocolFrame::isVerified() const { return _body->crcOk == true; }

std::string exportFrameRow(const ProtocolFrame& frame, bool sent) {
  const auto& detail = frame.detail();
  std::string out = sent ? "> " : "< ";
  out += frame.summary();
  if (frame.crcOk() == false) out += "  [CRC!]";
  out += "\n    ";
  out += Bytes::toHexString(frame.bytes());
  out.push_back('\n');
  if (detail) {
    out += "    ";
    out += *detail;
    out.push_back('\n');
  }
  return out;
}

}  // namespace quorl
