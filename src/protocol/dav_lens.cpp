/*
 * Cuts a DAV byte stream into frames and runs of junk, and words the description of each. feed and
 * cut share one scanner and differ only in what they do with each piece it reports. Unfinished
 * bytes stay in the lens between calls, so one lens must receive the chunks of one stream in
 * order. A decoded frame carries its own bytes, a pointer to the describer and a small context
 * word, from which its texts can be made later. frameOf and headlineOf use no lens state and work
 * again from bytes that were cut before.
 */
#include "protocol/dav_lens.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/bytes.h"
#include "protocol/dav_vocabulary.h"

namespace quorl {

namespace {

// The length field counts the command and the data. With length 5 there are 4 data bytes at
// offsets 10 to 13, and the CRC follows at 14 and 15.
constexpr std::size_t kIdOffset = 3;
constexpr std::size_t kLengthOffset = 7;
constexpr std::size_t kCommandOffset = 9;
constexpr std::size_t kDataOffset = 10;

// What the describer needs beyond the frame's bytes, packed into its context word.
constexpr std::uint32_t kContextOutgoing = 1U << 16;
// The low 16 bits hold the computed CRC, so the flags start above them. A sent frame with computed
// CRC 0x1234 that failed the check has the context 0x31234.
constexpr std::uint32_t kContextCrcFailed = 1U << 17;

unsigned be16(const std::uint8_t* p) { return (unsigned{p[0]} << 8) | p[1]; }
// Each byte is widened before its shift; as a plain int, a first byte of 0x80 or more would not
// fit after moving up 24 bits.
std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         p[3];
}

void appendDec(std::string& out, unsigned value) { out += std::to_string(value); }

// What the fields of a frame read, from its bytes.
struct DavFields {
  std::uint8_t version;
  std::uint8_t flag;
  std::uint32_t id;
  unsigned length;
  std::uint8_t command;
  // A view into the frame's bytes, valid only as long as they are.
  std::span<const std::uint8_t> data;
  bool event;
  bool outgoing;
};

// Expects a whole frame: the length must be at least 1 and its data bytes present, since nothing
// is checked here. The scanner tests the length and waits for the full size before it accepts a
// candidate.
DavFields readFields(std::span<const std::uint8_t> frame, bool outgoing) {
  const std::uint8_t* p = frame.data();
  const unsigned length = be16(p + kLengthOffset);
  return {p[1],
          p[2],
          be32(p + kIdOffset),
          length,
          p[kCommandOffset],
          frame.subspan(kDataOffset, length - 1),
          p[2] == DavFlag::event,
          outgoing};
}

// The heading "flag · command · #ID" and the interpretation line of a frame.
void describeHeadline(const DavFields& f, const std::string& flagName, const std::string& cmdLabel,
                      const std::string& idHex, std::string& summary, std::optional<std::string>& detail) {
  summary.clear();
  summary.reserve(flagName.size() + cmdLabel.size() + 16);
  summary += flagName;
  summary += " · ";
  summary += cmdLabel;
  summary += " · #";
  summary += idHex;
  if (f.event) {
    detail = Dav::_describeEvent(f.command, f.data);
  } else if (!f.outgoing) {
    detail = Dav::_describeReply(f.command, f.data);
  } else {
    // The caller may reuse its string for many frames, so a request must clear the text left by
    // the frame before it.
    detail.reset();
  }
}

FrameTexts describeDavFrame(std::span<const std::uint8_t> frame, std::uint32_t context) {
  const bool crcFailed = (context & kContextCrcFailed) != 0;
  const std::uint16_t computedCrc = static_cast<std::uint16_t>(context & 0xFFFF);
  const DavFields f = readFields(frame, (context & kContextOutgoing) != 0);
  const std::span<const std::uint8_t> data = f.data;
  const unsigned receivedCrc = be16(frame.data() + frame.size() - 2);

  // Only a reply starts its data with a status. An error status takes a second byte when there is
  // one: 5 data bytes then give a status at offsets 10 and 11 and a payload of 3 bytes from 12.
  // Any other status leaves 4 payload bytes from 11.
  const bool hasStatus = !f.event && !f.outgoing && !data.empty();
  const int statusSize =
      !hasStatus ? 0 : (data[0] == kDavStatusError && data.size() >= 2 ? 2 : 1);

  const std::string flagName = Dav::flagName(f.flag);
  const std::string cmdLabel = Dav::_cmdLabel(f.command);
  const std::string idHex = Bytes::offset(f.id);

  FrameTexts texts;
  auto& segments = texts.segments;
  segments.reserve(9);
  segments.push_back({0, 1, FieldRole::delimiter, "разделитель 0x7E"});
  std::string versionLabel = "версия ";
  appendDec(versionLabel, f.version);
  segments.push_back({1, 1, FieldRole::version, std::move(versionLabel)});
  segments.push_back({2, 1, FieldRole::flag, flagName});
  segments.push_back({3, 4, FieldRole::id, "ID 0x" + idHex});
  std::string lengthLabel = "длина ";
  appendDec(lengthLabel, f.length);
  segments.push_back({7, 2, FieldRole::length, std::move(lengthLabel)});
  segments.push_back({9, 1, FieldRole::command, cmdLabel});
  if (hasStatus) {
    segments.push_back({10, statusSize, FieldRole::status, Dav::_statusLabel(f.command, data)});
  }
  const int payloadLength = static_cast<int>(data.size()) - statusSize;
  if (payloadLength > 0) {
    segments.push_back({10 + statusSize, payloadLength, FieldRole::payload, "данные"});
  }
  std::string crcLabel = "CRC 0x" + Dav::_hex4(receivedCrc);
  if (crcFailed) crcLabel += ", ожидалась 0x" + Dav::_hex4(computedCrc);
  segments.push_back({static_cast<int>(frame.size()) - 2, 2, FieldRole::crc, std::move(crcLabel)});

  describeHeadline(f, flagName, cmdLabel, idHex, texts.summary, texts.detail);
  return texts;
}

constexpr const char* kJunkSummary = "НЕ РАЗОБРАНО";
std::string junkDetail(std::size_t n) { return std::to_string(n) + " байт вне кадра"; }

// The run of junk `bytes` as a frame.
ProtocolFrame junkFrame(std::span<const std::uint8_t> bytes) {
  const std::size_t n = bytes.size();
  FrameTexts texts;
  texts.segments.push_back({0, static_cast<int>(n), FieldRole::junk, std::nullopt});
  texts.summary = kJunkSummary;
  texts.detail = junkDetail(n);
  return ProtocolFrame(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), std::move(texts),
                       std::nullopt, "нет валидного кадра");
}

// Copies the bytes, because a candidate from the scanner points into _pending, which later chunks
// move or overwrite.
ProtocolFrame decodedFrame(std::span<const std::uint8_t> frame, std::uint16_t computedCrc,
                           bool crcOk, bool outgoing) {
  std::uint32_t context = computedCrc;
  if (outgoing) context |= kContextOutgoing;
  if (!crcOk) context |= kContextCrcFailed;
  return ProtocolFrame(std::vector<std::uint8_t>(frame.begin(), frame.end()), &describeDavFrame,
                       context, crcOk);
}

}  // namespace

DavLens::DavLens(bool outgoing) : _outgoing(outgoing) {}

// Keeps _junkFrom <= _head <= _pending.size(): bytes between the first two are junk not yet
// reported, and those from _head on are unresolved. The spans given to the callbacks point into
// _pending and hold only during the call.
template <class Frame, class Junk>
void DavLens::_scan(std::span<const std::uint8_t> bytes, Frame&& frame, Junk&& junk) {
  _pending.insert(_pending.end(), bytes.begin(), bytes.end());
  _junkFrom = _head;
  const auto flushJunk = [&] {
    if (_head > _junkFrom) junk(std::span<const std::uint8_t>(_pending).subspan(_junkFrom, _head - _junkFrom));
    _junkFrom = _head;
  };

  while (_available() > 0) {
    const std::uint8_t* head = _pending.data() + _head;
    const auto* start =
        static_cast<const std::uint8_t*>(std::memchr(head, kDavStartByte, _available()));
    if (start == nullptr) {
      _head = _pending.size();
      break;
    }
    _head += static_cast<std::size_t>(start - head);
    // Too short to read the length field. The candidate stays at _head and is examined again when
    // the next chunk arrives.
    if (_available() < kDavHeaderSize) break;

    const std::size_t length = be16(start + kLengthOffset);
    // Moves on by one byte only, since the real start of a frame may lie right behind a false one.
    if (length < kDavMinLength || length > kDavMaxLength) {
      ++_head;  // not a frame start: junk
      continue;
    }
    const std::size_t size = length + kDavFrameOverhead;
    if (_available() < size) break;

    const std::span<const std::uint8_t> candidate(start, size);
    // Covers everything from the version to the last data byte, without the start byte: for length
    // 5, the 13 bytes at offsets 1 to 13.
    const std::uint16_t computed = Dav::crc16(candidate.subspan(1, kDavHeaderSize - 1 + length));
    const std::uint16_t received = static_cast<std::uint16_t>(be16(start + size - 2));
    const bool crcOk = computed == received || received == 0;
    const bool plausible = start[1] == kDavVersion && start[2] <= DavFlag::event;
    // Either test is enough. A matching or zero CRC admits a frame of any version and flag; a
    // known version and flag admit one with a wrong CRC, so that a damaged frame is shown as such
    // instead of as junk.
    if (crcOk || plausible) {
      flushJunk();
      frame(candidate, computed, received, crcOk);
      _head += size;
      // Set after _head has passed the frame, or the next flush would report the frame's bytes as
      // junk too.
      _junkFrom = _head;
      continue;
    }
    ++_head;  // junk
  }
  // Reports junk at the end of the chunk at once; a waiting candidate starts at _head and is not
  // part of it.
  flushJunk();

  // Drop the consumed prefix once it outweighs what is left (at most one incomplete candidate),
  // so every byte is moved a bounded number of times.
  if (_head == _pending.size()) {
    _pending.clear();
    _head = 0;
  } else if (_head >= _available()) {
    _pending.erase(_pending.begin(), _pending.begin() + static_cast<std::ptrdiff_t>(_head));
    _head = 0;
  }
  _junkFrom = _head;
}

std::vector<ProtocolFrame> DavLens::feed(std::span<const std::uint8_t> bytes) {
  std::vector<ProtocolFrame> output;
  _scan(
      bytes,
      [&](std::span<const std::uint8_t> candidate, std::uint16_t computed, std::uint16_t received,
          bool crcOk) { output.push_back(_decode(candidate, computed, received, crcOk)); },
      [&](std::span<const std::uint8_t> junk) { output.push_back(junkFrame(junk)); });
  return output;
}

// The sizes follow each other without gaps, so adding them up locates each piece: 3 junk bytes and
// a 16-byte frame give sizes 3 and 16, the frame starting 3 bytes in. The first piece can include
// bytes from earlier chunks.
void DavLens::cut(std::span<const std::uint8_t> bytes, std::vector<DavCut>& out) {
  _scan(
      bytes,
      [&](std::span<const std::uint8_t> candidate, std::uint16_t, std::uint16_t, bool) {
        out.push_back({static_cast<std::uint32_t>(candidate.size()), false});
      },
      [&](std::span<const std::uint8_t> junk) {
        out.push_back({static_cast<std::uint32_t>(junk.size()), true});
      });
}

ProtocolFrame DavLens::frameOf(std::span<const std::uint8_t> bytes, bool outgoing, bool junk) {
  if (junk || bytes.size() < kDavHeaderSize + 2) return junkFrame(bytes);
  const std::size_t length = be16(bytes.data() + kLengthOffset);
  // Capped to the bytes after the start byte, so the CRC never reads past the span.
  const std::uint16_t computed = Dav::crc16(bytes.subspan(1, std::min(kDavHeaderSize - 1 + length, bytes.size() - 1)));
  const std::uint16_t received = static_cast<std::uint16_t>(be16(bytes.data() + bytes.size() - 2));
  // The same acceptance of a zero CRC as in _scan; the two must agree, or a frame would change its
  // verdict when rebuilt.
  return decodedFrame(bytes, computed, computed == received || received == 0, outgoing);
}

void DavLens::headlineOf(std::span<const std::uint8_t> bytes, bool outgoing, bool junk,
                         std::string& summary, std::optional<std::string>& detail) {
  if (junk || bytes.size() < kDavHeaderSize + 2) {
    summary = kJunkSummary;
    detail = junkDetail(bytes.size());
    return;
  }
  // Needs neither the CRC nor the segments, as the heading and detail depend only on the fields
  // and the direction.
  const DavFields f = readFields(bytes, outgoing);
  describeHeadline(f, Dav::flagName(f.flag), Dav::_cmdLabel(f.command), Bytes::offset(f.id), summary,
                   detail);
}

ProtocolFrame DavLens::_decode(std::span<const std::uint8_t> frame, std::uint16_t computedCrc,
                               std::uint16_t /*receivedCrc: read back from the frame's bytes*/,
                               bool crcOk) const {
  return decodedFrame(frame, computedCrc, crcOk, _outgoing);
}

}  // namespace quorl
