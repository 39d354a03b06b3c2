/*
 * Runs up to three independent matchers over each chunk: byte strings, regular expressions on
 * decoded text, and checked frames from a DavLens. setPatterns() sorts the patterns into one list
 * per matcher, each keeping its original index for hits and errors, and feed() skips a matcher
 * whose list is empty. Each matcher carries its own remainder between chunks. The doneUpTo marks
 * stop a pattern from reporting overlapping matches; they are stream positions for bytes but
 * offsets into the kept text for expressions.
 */
#include "session/stream_matcher.h"

#include <algorithm>
#include <cstring>

#include "core/cp1251.h"

namespace quorl {

namespace {

QString shownText(const ByteArray& bytes, ByteCodec codec) {
  const std::span<const std::uint8_t> view(bytes);
  if (codec == ByteCodec::cp1251) return QString::fromStdString(Cp1251::decode(view));
  return QString::fromStdString(decodeUtf8(view));
}

}  // namespace

void StreamMatcher::setPatterns(const std::vector<Pattern>& patterns, ByteCodec codec) {
  _codec = codec;
  _errors.assign(patterns.size(), QString());
  _bytePatterns.clear();
  _regexes.clear();
  _framePatterns.clear();
  for (auto& list : _byLastByte) list.clear();
  _isLastByte.fill(false);
  _longest = 0;
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    const Pattern& p = patterns[i];
    if (p.kind == MatchKind::regex) {
      QRegularExpression expression(QString::fromStdString(p.text),
                                    QRegularExpression::MultilineOption);
      // Qt accepts an empty expression as valid, so it needs its own test ahead of isValid().
      if (p.text.empty()) {
        _errors[i] = QStringLiteral("Пустой образец");
      } else if (!expression.isValid()) {
        _errors[i] = QStringLiteral("Ошибка в выражении: ") + expression.errorString();
      } else {
        expression.optimize();
        _regexes.push_back(Regex{i, std::move(expression)});
      }
      continue;
    }
    if (p.kind == MatchKind::dav) {
      const std::size_t slash = p.text.find('/');
      try {
        // Without a slash, find() gives npos and substr() takes the whole text: "05" is command 05
        // with any status, while "05/00" also requires status 00.
        FramePattern frame{i, Bytes::parseHexInput(p.text.substr(0, slash)), std::nullopt};
        if (slash != std::string::npos) frame.status = Bytes::parseHexInput(p.text.substr(slash + 1));
        if (frame.command.empty()) {
          _errors[i] = QStringLiteral("Нужен байт команды, например 05 или 05/00");
        } else {
          _framePatterns.push_back(std::move(frame));
        }
      } catch (const InputFormatError& e) {
        _errors[i] = QString::fromStdString(e.message());
      }
      continue;
    }
    ByteArray bytes;
    try {
      bytes = p.kind == MatchKind::hex ? Bytes::parseHexInput(p.text)
                                       : Bytes::encodeText(p.text, codec, "", true);
    } catch (const InputFormatError& e) {
      _errors[i] = QString::fromStdString(e.message());
      continue;
    }
    if (bytes.empty()) {
      _errors[i] = QStringLiteral("Пустой образец");
      continue;
    }
    if (bytes.size() > kMaxPatternBytes) {
      _errors[i] = QStringLiteral("Образец длиннее %1 байт").arg(kMaxPatternBytes);
      continue;
    }
    const std::uint8_t last = bytes.back();
    // Stores the place in _bytePatterns, read before the push_back below, and not i. For a regex
    // followed by hex 0D 0A, entry 0 with index 1 is listed under 0A.
    _byLastByte[last].push_back(static_cast<std::uint16_t>(_bytePatterns.size()));
    _isLastByte[last] = true;
    _longest = std::max(_longest, bytes.size());
    // Taken before bytes is moved away, and only once, since each hit of the pattern shows the
    // same text.
    QString shown = shownText(bytes, codec);
    _bytePatterns.push_back(BytePattern{i, std::move(bytes), std::move(shown)});
  }
  // Must follow the loop, because reset() creates the lens only if frame patterns were collected.
  reset();
}

void StreamMatcher::reset() {
  _tail.clear();
  _position = 0;
  // The marks return to zero with _position; an old, larger mark would suppress matches in the new
  // stream.
  for (BytePattern& p : _bytePatterns) p.doneUpTo = 0;
  _textTail.clear();
  for (Regex& r : _regexes) r.doneUpTo = 0;
  _utf8.resetState();
  _lens = _framePatterns.empty() ? nullptr : std::make_unique<DavLens>(/*outgoing=*/false);
}

std::vector<StreamMatcher::Hit> StreamMatcher::feed(std::span<const std::uint8_t> chunk) {
  std::vector<Hit> hits;
  if (chunk.empty()) return hits;
  if (!_bytePatterns.empty()) _feedBytes(chunk, hits);
  if (!_regexes.empty()) _feedText(chunk, hits);
  if (_lens) _feedFrames(chunk, hits);
  return hits;
}

void StreamMatcher::_feedBytes(std::span<const std::uint8_t> chunk, std::vector<Hit>& hits) {
  // Matches that end in the first bytes of the chunk may begin in the tail: those are looked for
  // in a small joined copy, the rest in the chunk itself.
  std::size_t head = 0;
  if (!_tail.empty()) {
    // _longest is at least 1 here, as empty patterns are rejected. With _longest 4, a match ending
    // at the chunk's fourth byte or later lies wholly inside the chunk, so only its first 3 bytes
    // need the joined copy. That scan starts after the tail, whose own matches were already found.
    head = std::min(chunk.size(), _longest - 1);
    ByteArray joined = _tail;
    joined.insert(joined.end(), chunk.begin(), chunk.begin() + static_cast<long>(head));
    _scan(joined, _position - _tail.size(), _tail.size(), hits);
  }
  _scan(chunk, _position, head, hits);
  _position += chunk.size();

  const std::size_t keep = _longest - 1;
  if (chunk.size() >= keep) {
    _tail.assign(chunk.end() - static_cast<long>(keep), chunk.end());
  } else {
    _tail.insert(_tail.end(), chunk.begin(), chunk.end());
    // Short chunks add up: with keep 3, a full tail and a one-byte chunk make 4 bytes, and the
    // oldest is dropped.
    if (_tail.size() > keep) _tail.erase(_tail.begin(), _tail.end() - static_cast<long>(keep));
  }
}

void StreamMatcher::_scan(std::span<const std::uint8_t> data, std::uint64_t dataStart,
                          std::size_t from, std::vector<Hit>& hits) {
  const std::uint8_t* bytes = data.data();
  const std::size_t size = data.size();
  for (std::size_t i = from; i < size; ++i) {
    if (!_isLastByte[bytes[i]]) [[likely]] continue;
    for (const std::uint16_t k : _byLastByte[bytes[i]]) {
      BytePattern& p = _bytePatterns[k];
      const std::size_t length = p.bytes.size();
      if (i + 1 < length) continue;
      if (std::memcmp(bytes + i + 1 - length, p.bytes.data(), length) != 0) continue;
      // The position just past the match. For pattern AA AA in AA AA AA AA the first match ends at
      // 2; the one starting at 1 is skipped, and the one starting at 2 is reported.
      const std::uint64_t end = dataStart + i + 1;
      if (end - length < p.doneUpTo) continue;  // overlaps the match reported before
      p.doneUpTo = end;
      hits.push_back(Hit{p.index, QStringList{p.shown}});
    }
  }
}

void StreamMatcher::_feedFrames(std::span<const std::uint8_t> chunk, std::vector<Hit>& hits) {
  for (const ProtocolFrame& frame : _lens->feed(chunk)) {
    if (frame.crcOk() != true) continue;
    const auto field = [&](FieldRole role) {
      for (const FieldSpan& span : frame.segments()) {
        if (span.role == role) {
          return ByteArray(frame.bytes().begin() + span.start, frame.bytes().begin() + span.start + span.length);
        }
      }
      return ByteArray{};
    };
    const ByteArray command = field(FieldRole::command);
    const ByteArray status = field(FieldRole::status);
    for (const FramePattern& p : _framePatterns) {
      // Both fields are compared whole. A frame without a status field yields empty bytes, which
      // still satisfy a pattern that gives no status.
      if (command != p.command || (p.status && status != *p.status)) continue;
      hits.push_back(Hit{p.index, QStringList{QString::fromStdString(frame.summary()),
                                              QString::fromStdString(Bytes::toHexString(command)),
                                              QString::fromStdString(Bytes::toHexString(status))}});
    }
  }
}

QString StreamMatcher::_decode(std::span<const std::uint8_t> chunk) {
  switch (_codec) {
    case ByteCodec::utf8:
      // The decoder keeps the first bytes of a character split between chunks and completes it on
      // the next call; the other codecs map each byte alone.
      return _utf8.decode(QByteArrayView(reinterpret_cast<const char*>(chunk.data()),
                                         static_cast<qsizetype>(chunk.size())));
    case ByteCodec::cp1251: return QString::fromStdString(Cp1251::decode(chunk));
    case ByteCodec::ascii: break;
  }
  return QString::fromLatin1(reinterpret_cast<const char*>(chunk.data()),
                             static_cast<qsizetype>(chunk.size()));
}

void StreamMatcher::_feedText(std::span<const std::uint8_t> chunk, std::vector<Hit>& hits) {
  const qsizetype base = _textTail.size();
  QString window = _textTail + _decode(chunk);
  for (Regex& r : _regexes) {
    QRegularExpressionMatchIterator it = r.expression.globalMatch(window, r.doneUpTo);
    while (it.hasNext()) {
      const QRegularExpressionMatch m = it.next();
      // Matches ending in the old text were handled by an earlier call. A greedy expression does
      // not wait for more text: \d+ over chunks "12" and "34" gives two hits, since the second
      // search starts at offset 2.
      if (m.capturedLength() == 0 || m.capturedEnd() <= base) continue;
      r.doneUpTo = m.capturedEnd();
      hits.push_back(Hit{r.index, m.capturedTexts()});
    }
  }
  const qsizetype cut = std::max<qsizetype>(0, window.size() - kRegexTailChars);
  if (cut > 0) window.remove(0, cut);
  _textTail = std::move(window);
  // The marks shift with the text. A window of 1500 characters loses 476, so a mark at 1200
  // becomes 724 and one at 300 becomes 0.
  for (Regex& r : _regexes) r.doneUpTo = std::max<qsizetype>(0, r.doneUpTo - cut);
}

}  // namespace quorl
