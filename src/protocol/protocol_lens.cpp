#include "protocol/protocol_lens.h"

#include <mutex>

#include "core/bytes.h"

namespace quorl {

struct ProtocolFrame::Body {
  std::vector<std::uint8_t> bytes;
  std::optional<bool> crcOk;
  std::optional<std::string> problem;
  Describer describe = nullptr;  // null when `texts` were given at construction
  std::uint32_t context = 0;
  mutable std::once_flag built;
  mutable FrameTexts texts;
};


ProtocolFrame::ProtocolFrame() {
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
  if (body.describe != nullptr) {
    std::call_once(body.built, [&body] { body.texts = body.describe(body.bytes, body.context); });
  }
  return body.texts;
}

const std::vector<std::uint8_t>& ProtocolFrame::bytes() const { return _body->bytes; }
const std::vector<FieldSpan>& ProtocolFrame::segments() const { return _texts().segments; }
const std::string& ProtocolFrame::summary() const { return _texts().summary; }
const std::optional<std::string>& ProtocolFrame::detail() const { return _texts().detail; }
std::optional<bool> ProtocolFrame::crcOk() const { return _body->crcOk; }
const std::optional<std::string>& ProtocolFrame::problem() const { return _body->problem; }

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
