// Frame assembly and the form-value rules of the frame builder.
#include "protocol/dav_builder.h"

#include <algorithm>
#include <charconv>

#include "protocol/dav_vocabulary.h"

namespace quorl {

namespace {

// An explicit ASCII list, so the result does not depend on the locale and a negative char is
// harmless, which std::isspace does not promise.
bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The result is a view into the caller's text and must not outlive it. Text made of blanks alone
// comes back empty.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

// For a choice or a fixed field min and max are not consulted. The bounds are compared in 64 bits,
// so a huge typed number is refused instead of wrapping into range.
bool DavField::accepts(std::int64_t value) const {
  switch (kind) {
    case DavFieldKind::choice:
      return choiceFor(value) != nullptr;
    case DavFieldKind::fixed:
      return value == initial;
    case DavFieldKind::number:
    case DavFieldKind::level:
      break;
  }
  return value >= min && value <= max;
}

// The pointer leads into the array behind `choices` and lives as long as that array does.
const DavChoice* DavField::choiceFor(std::int64_t value) const {
  const auto it = std::find_if(choices.begin(), choices.end(),
                               [value](const DavChoice& c) { return c.value == value; });
  return it == choices.end() ? nullptr : &*it;
}

std::string DavOperation::label() const { return "0x" + Dav::_hex2(command) + " " + Dav::flagName(flag); }

std::vector<std::uint8_t> buildDavFrame(std::uint8_t command, std::uint8_t flag, std::uint32_t id,
                                        std::span<const std::uint8_t> data) {
  // The length field has two bytes, so data may hold at most 65534 bytes; beyond that the high
  // bits are dropped. Three data bytes give length 4, written 00 04.
  const std::size_t length = data.size() + 1;  // command byte + data
  std::vector<std::uint8_t> frame;
  frame.reserve(length + kDavFrameOverhead);
  frame.push_back(kDavStartByte);
  frame.push_back(kDavVersion);
  frame.push_back(flag);
  for (int shift = 24; shift >= 0; shift -= 8) frame.push_back(static_cast<std::uint8_t>(id >> shift));
  frame.push_back(static_cast<std::uint8_t>(length >> 8));
  frame.push_back(static_cast<std::uint8_t>(length));
  frame.push_back(command);
  frame.insert(frame.end(), data.begin(), data.end());
  // The CRC skips the start byte and must be taken after the last data byte is in and before its
  // own two bytes are added.
  const std::uint16_t crc = Dav::crc16(std::span(frame).subspan(1));
  frame.push_back(static_cast<std::uint8_t>(crc >> 8));
  frame.push_back(static_cast<std::uint8_t>(crc));
  return frame;
}

std::optional<std::int64_t> parseDavInteger(std::string_view text) {
  text = trimmed(text);
  // from_chars takes "-" but not "+"; a sign must be followed by a digit either way.
  if (text.size() > 1 && text.front() == '+' && text[1] != '-') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Parsing must consume the whole text, so "12a" and "0x10" fail, as does a number too large for
  // 64 bits.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Works field by field and gives up at the first bad one. With the relay switching operation,
// texts {"5", "", "20"} and choices {0, 1, 0} give {5, 1, 20}. A choice value is taken as passed,
// so the caller must supply one from the field's list.
std::optional<std::vector<std::int64_t>> davFormValues(const DavOperation& op,
                                                       std::span<const std::string> texts,
                                                       std::span<const std::int64_t> choices) {
  std::vector<std::int64_t> values;
  values.reserve(op.fields.size());
  for (std::size_t i = 0; i < op.fields.size(); ++i) {
    const DavField& field = op.fields[i];
    switch (field.kind) {
      case DavFieldKind::choice:
        if (i >= choices.size()) return std::nullopt;
        values.push_back(choices[i]);
        break;
      case DavFieldKind::fixed:
        values.push_back(field.initial);
        break;
      case DavFieldKind::number:
      case DavFieldKind::level: {
        if (i >= texts.size()) return std::nullopt;
        const auto value = parseDavInteger(texts[i]);
        if (!value || !field.accepts(*value)) return std::nullopt;
        values.push_back(*value);
        break;
      }
    }
  }
  return values;
}

std::vector<std::int64_t> davInitialValues(const DavOperation& op) {
  std::vector<std::int64_t> values;
  values.reserve(op.fields.size());
  for (const DavField& field : op.fields) values.push_back(field.initial);
  return values;
}

// No range check happens here; davFormValues does that for typed text. The relay values {5, 1, 20}
// become 04 01 00 14: the zero-based relay number drops by one and the pulse fills two bytes.
std::vector<std::uint8_t> davEncodeValues(const DavOperation& op,
                                          std::span<const std::int64_t> values) {
  std::vector<std::uint8_t> data;
  for (std::size_t i = 0; i < op.fields.size() && i < values.size(); ++i) {
    const DavField& field = op.fields[i];
    // Two's complement keeps the low bits of a value below zero as the controller reads them.
    const auto wire = static_cast<std::uint64_t>(values[i] - (field.zeroBased ? 1 : 0));
    for (int byte = field.size - 1; byte >= 0; --byte) {
      data.push_back(static_cast<std::uint8_t>(wire >> (8 * byte)));
    }
  }
  return data;
}

// Pass the values as the user sees them. Subtracting one beforehand would shift a zero-based field
// twice.
std::vector<std::uint8_t> buildDavOperationFrame(const DavOperation& op, std::uint32_t id,
                                                 std::span<const std::int64_t> values) {
  return buildDavFrame(op.command, op.flag, id, davEncodeValues(op, values));
}

}  // namespace quorl
