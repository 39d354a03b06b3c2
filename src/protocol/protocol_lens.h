#pragma once
// The decoded-frame model shared by the protocol view, the legend and the frame builder's
// preview, and the interface of a stream decoder that cuts a byte stream into such frames.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "models/enums.h"

namespace quorl {

// Role of one field of a decoded frame; the legend lists the roles in this order.
enum class FieldRole { delimiter, version, flag, id, length, command, status, payload, crc, junk };

// Stored name and legend caption of each role (`enumName`, `enumLabel`, `byNameOr`).
template <>
struct EnumTable<FieldRole> {
  static constexpr std::array<EnumEntry, 10> entries{{{"delimiter", "разделитель"},
                                                      {"version", "версия"},
                                                      {"flag", "флаг"},
                                                      {"id", "ID"},
                                                      {"length", "длина"},
                                                      {"command", "команда"},
                                                      {"status", "errCode"},
                                                      {"payload", "данные"},
                                                      {"crc", "CRC"},
                                                      {"junk", "мусор"}}};
};

// One field of a frame: `length` bytes from offset `start` of the frame's bytes.
struct FieldSpan {
  int start = 0;
  int length = 0;
  FieldRole role = FieldRole::junk;
  std::optional<std::string> label;  // short reading of the field; none for junk

  bool operator==(const FieldSpan&) const = default;
};

// The texts of a frame: its fields, its one-line heading and its interpretation line.
struct FrameTexts {
  std::vector<FieldSpan> segments;
  std::string summary;
  std::optional<std::string> detail;
};

// One unit of lens output: a decoded frame or one run of bytes outside any frame.
// An immutable value; copies share one body, so texts built on first use are built once and
// every copy sees the same values. The frame keeps its own copy of its bytes.
class ProtocolFrame {
 public:
  // Builds the texts of a frame from its bytes; `context` carries what the describer needs
  // beyond the bytes. Called at most once per frame, on first use of a text.
  using Describer = FrameTexts (*)(std::span<const std::uint8_t> bytes, std::uint32_t context);

  // An empty frame (no bytes, no segments, empty summary).
  ProtocolFrame();
  // A frame whose texts are known now.
  ProtocolFrame(std::vector<std::uint8_t> bytes, FrameTexts texts, std::optional<bool> crcOk,
                std::optional<std::string> problem);
  // A frame whose texts `describe` builds on first use.
  ProtocolFrame(std::vector<std::uint8_t> bytes, Describer describe, std::uint32_t context,
                std::optional<bool> crcOk);

  const std::vector<std::uint8_t>& bytes() const;
  // In byte order, not overlapping; for a decoded frame they cover every byte.
  const std::vector<FieldSpan>& segments() const;
  const std::string& summary() const;
  const std::optional<std::string>& detail() const;
  // Passed (true), failed (false) or not applicable (none: junk).
  std::optional<bool> crcOk() const;
  // Set only for junk.
  const std::optional<std::string>& problem() const;

  // A failed check or a problem: shown in the error colour.
  bool isSuspicious() const;
  // The check passed.
  bool isVerified() const;

 private:
  struct Body;
  const FrameTexts& _texts() const;
  std::shared_ptr<const Body> _body;
};

// The export form of a protocol row without its time stamp, every line ended by LF:
//   "> " or "< " (sent or received), the summary, "  [CRC!]" when the check failed;
//   four blanks and the bytes as spaced hex;
//   four blanks and the detail, when there is one.
// The terminal buffer writes "[HH:MM:SS.mmm] " in front of it when time stamps are asked for.
std::string exportFrameRow(const ProtocolFrame& frame, bool sent);

// A stream decoder. `feed` consumes the next chunk of the stream (any length, continuing
// earlier chunks) and returns the frames this chunk completed, in stream order; the bytes of an
// incomplete frame stay inside for the next call.
class ProtocolLens {
 public:
  virtual ~ProtocolLens() = default;
  virtual std::vector<ProtocolFrame> feed(std::span<const std::uint8_t> bytes) = 0;
};

}  // namespace quorl
