#pragma once
// Finds patterns in a stream of received bytes that arrives in chunks of any size: a match split
// over two or more chunks is found once, when its last byte arrives, and never again. Text and
// hex patterns are byte strings; a regular expression runs over the stream decoded as the
// display decodes it. Only a bounded tail of the stream is kept between chunks (the longest byte
// pattern less one byte, and at most kRegexTailChars of decoded text), so a regular expression
// does not match across more than that.
#include <QRegularExpression>
#include <QString>
#include <QStringDecoder>
#include <QStringList>

#include <array>
#include <memory>
#include <optional>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/byte_codec.h"
#include "core/bytes.h"
#include "models/automation.h"
#include "protocol/dav_lens.h"

namespace quorl {

class StreamMatcher {
 public:
  static constexpr qsizetype kRegexTailChars = 1024;
  static constexpr std::size_t kMaxPatternBytes = 4096;

  struct Pattern {
    MatchKind kind = MatchKind::text;
    std::string text;  // text with the send escapes, hex digits, or the expression
  };
  struct Hit {
    std::size_t index = 0;  // of the pattern, in the order given
    // [0] the whole match as text, then a regex's groups; for a DAV frame its summary, the
    // command and the status as hex
    QStringList groups;
  };

  StreamMatcher() = default;
  // Compiles the patterns (text and hex with `codec`), forgetting the stream so far. A pattern
  // that is empty or does not compile never matches; its reason is in errors()[index].
  void setPatterns(const std::vector<Pattern>& patterns, ByteCodec codec);
  const std::vector<QString>& errors() const { return _errors; }
  bool empty() const { return _bytePatterns.empty() && _regexes.empty() && _framePatterns.empty(); }

  // The matches that end in `chunk`, in the order they end (per pattern kind: bytes first).
  std::vector<Hit> feed(std::span<const std::uint8_t> chunk);
  void reset();

 private:
  struct BytePattern {
    std::size_t index;
    ByteArray bytes;
    QString shown;
    std::size_t doneUpTo = 0;  // stream position up to which a match was already reported
  };
  struct Regex {
    std::size_t index;
    QRegularExpression expression;
    qsizetype doneUpTo = 0;  // in the decoded tail: text before it was taken by a match
  };

  void _feedBytes(std::span<const std::uint8_t> chunk, std::vector<Hit>& hits);
  void _scan(std::span<const std::uint8_t> data, std::uint64_t dataStart, std::size_t from,
             std::vector<Hit>& hits);
  void _feedText(std::span<const std::uint8_t> chunk, std::vector<Hit>& hits);
  void _feedFrames(std::span<const std::uint8_t> chunk, std::vector<Hit>& hits);
  QString _decode(std::span<const std::uint8_t> chunk);

  ByteCodec _codec = ByteCodec::utf8;
  std::vector<QString> _errors;
  std::vector<BytePattern> _bytePatterns;
  // Patterns by their last byte: the one pass over a chunk looks each byte up here.
  std::array<std::vector<std::uint16_t>, 256> _byLastByte{};
  std::array<bool, 256> _isLastByte{};
  std::size_t _longest = 0;
  ByteArray _tail;              // the last (_longest − 1) bytes of the stream, at most
  std::uint64_t _position = 0;  // bytes of the stream so far
  std::vector<Regex> _regexes;
  struct FramePattern {
    std::size_t index;
    ByteArray command;
    std::optional<ByteArray> status;  // none: any status
  };
  std::vector<FramePattern> _framePatterns;
  std::unique_ptr<DavLens> _lens;  // received frames, while there are frame patterns
  QString _textTail;
  QStringDecoder _utf8{QStringDecoder::Utf8};
};

}  // namespace quorl
