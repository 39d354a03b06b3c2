#include "protocol/protocol_lens.h"

#include <mutex>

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
  static constexpr char kDigits[] = "0123456789ABCDEF";
  const auto& bytes = frame.bytes();
  const auto& detail = frame.detail();
  std::string out;
  out.reserve(frame.summary().size() + bytes.size() * 3 + (detail ? detail->size() : 0) + 24);
  out += sent ? "> " : "< ";
  out += frame.summary();
  if (frame.crcOk() == false) out += "  [CRC!]";
  out += "\n    ";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) out.push_back(' ');
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 0xF]);
  }
  out.push_back('\n');
  if (detail) {
    out += "    ";
    out += *detail;
    out.push_back('\n');
  }
  return out;
}

}  // namespace quorl
