#include "core/byte_codec.h"

#include <cstring>

#include "core/cp1251.h"

namespace quorl {

namespace {

// ---- UTF-8 sequences ----

struct Step {
  char32_t codePoint;   // kReplacementCharacter when !valid
  std::uint8_t length;  // bytes taken: the sequence, or the maximal ill-formed subsequence
  bool valid;
};

constexpr bool isContinuation(std::uint8_t b) { return (b & 0xC0) == 0x80; }

// Reads one sequence starting with a lead byte >= 0x80. An ill-formed sequence takes the longest
// prefix that could still have begun a well-formed one (at least one byte), which then reads as one
// U+FFFD. `surrogates`: accept ED A0..BF xx, the three-byte form of a surrogate.
Step readSequence(const std::uint8_t* p, std::size_t n, bool surrogates) {
  const std::uint8_t lead = p[0];
  std::size_t need;
  std::uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  char32_t cp;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    cp = lead & 0x0F;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED && !surrogates) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    cp = lead & 0x07;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return {kReplacementCharacter, 1, false};
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (k >= n) return {kReplacementCharacter, static_cast<std::uint8_t>(k), false};
    const std::uint8_t b = p[k];
    const bool ok = k == 1 ? (b >= lo && b <= hi) : isContinuation(b);
    if (!ok) return {kReplacementCharacter, static_cast<std::uint8_t>(k), false};
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, static_cast<std::uint8_t>(need + 1), true};
}

constexpr bool isHighSurrogate(char32_t cp) { return cp >= 0xD800 && cp <= 0xDBFF; }
constexpr bool isLowSurrogate(char32_t cp) { return cp >= 0xDC00 && cp <= 0xDFFF; }
constexpr bool isSurrogate(char32_t cp) { return cp >= 0xD800 && cp <= 0xDFFF; }

// ---- eight bytes at a time ----

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

inline std::uint64_t load8(const std::uint8_t* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// True when each of the eight bytes is in 0x20..0x7F (so is shown as itself by UTF-8/CP1251).
inline bool allPrintableOrDel(std::uint64_t w) {
  const std::uint64_t belowSpace = (w - kOnes * 0x20) & ~w & kHighBits;
  return ((w & kHighBits) | belowSpace) == 0;
}

// True when each of the eight bytes is in 0x20..0x7E.
inline bool allPrintable(std::uint64_t w) {
  const std::uint64_t x = w ^ (kOnes * 0x7F);
  const std::uint64_t isDel = (x - kOnes) & ~x & kHighBits;
  return allPrintableOrDel(w) && isDel == 0;
}

inline bool isShownControl(std::uint8_t b) { return b == 0x09; }

}  // namespace

// ---- reading and writing UTF-8 ----

TextChar readTextChar(std::string_view text, std::size_t pos) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data()) + pos;
  const std::size_t n = text.size() - pos;
  if (p[0] < 0x80) return {p[0], 1};
  const Step s = readSequence(p, n, true);
  if (s.valid && isHighSurrogate(s.codePoint) && n >= 6 && p[3] == 0xED) {
    const Step low = readSequence(p + 3, n - 3, true);
    if (low.valid && isLowSurrogate(low.codePoint)) {
      const char32_t cp = 0x10000 + ((s.codePoint - 0xD800) << 10) + (low.codePoint - 0xDC00);
      return {cp, 6};
    }
  }
  return {s.codePoint, s.length};
}

namespace {

template <class Out>
void appendUtf8To(char32_t cp, Out& out) {
  using C = typename Out::value_type;
  if (isSurrogate(cp) || cp > 0x10FFFF) cp = kReplacementCharacter;
  if (cp < 0x80) {
    out.push_back(static_cast<C>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<C>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<C>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<C>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<C>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<C>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<C>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<C>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<C>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<C>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

void appendUtf8(char32_t cp, std::string& out) { appendUtf8To(cp, out); }
void appendUtf8(char32_t cp, ByteArray& out) { appendUtf8To(cp, out); }

// ---- encoders ----

void appendUtf8Encoded(std::string_view text, ByteArray& out) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::size_t n = text.size();
  out.reserve(out.size() + n);
  std::size_t runStart = 0;
  std::size_t i = 0;
  while (i < n) {
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    const Step s = readSequence(p + i, n - i, false);
    if (s.valid) {
      i += s.length;
      continue;
    }
    out.insert(out.end(), p + runStart, p + i);
    // A three-byte surrogate is one character, replaced once.
    const TextChar ch = readTextChar(text, i);
    appendUtf8(ch.codePoint, out);  // U+FFFD for a lone surrogate; a CESU pair comes out whole
    i += ch.length;
    runStart = i;
  }
  out.insert(out.end(), p + runStart, p + n);
}

void appendAsciiEncoded(std::string_view text, ByteArray& out) {
  out.reserve(out.size() + text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<std::uint8_t>(text[i]);
    if (c < 0x80) {
      out.push_back(c);
      ++i;
    } else {
      out.push_back(kUnencodableByte);
      i += readTextChar(text, i).length;
    }
  }
}

void appendEncoded(ByteCodec codec, std::string_view text, ByteArray& out) {
  switch (codec) {
    case ByteCodec::ascii: appendAsciiEncoded(text, out); return;
    case ByteCodec::cp1251: Cp1251::appendEncoded(text, out); return;
    case ByteCodec::utf8: break;
  }
  appendUtf8Encoded(text, out);
}

ByteArray encodeWith(ByteCodec codec, std::string_view text) {
  ByteArray out;
  appendEncoded(codec, text, out);
  return out;
}

// ---- display decoders ----

namespace {

// Output of a display decoder. Bytes that stay as they are form runs [runStart, i) of the input;
// while nothing has been replaced they are not copied at all, so clean input costs one append.
// The first replacement grows `out` once by the worst case (`maxGrowth` bytes per input byte),
// after which runs and replacements are written through a pointer and `out` is trimmed at the end.
class DisplayWriter {
 public:
  DisplayWriter(const std::uint8_t* input, std::size_t n, std::size_t maxGrowth, std::string& out)
      : _in(input), _n(n), _maxGrowth(maxGrowth), _out(out), _base(out.size()) {}

  // Replaces the input [runEnd, …) by `text`, after copying the run that precedes it.
  void replace(std::size_t runEnd, std::string_view text, std::size_t resumeAt) {
    if (_d == nullptr) {
      _out.resize(_base + _maxGrowth * _n);
      _d = _out.data() + _base;
    }
    copyRun(runEnd);
    std::memcpy(_d, text.data(), text.size());
    _d += text.size();
    _runStart = resumeAt;
  }

  void finish() {
    if (_d == nullptr) {
      _out.append(reinterpret_cast<const char*>(_in), _n);
      return;
    }
    copyRun(_n);
    _out.resize(static_cast<std::size_t>(_d - _out.data()));
  }

 private:
  void copyRun(std::size_t runEnd) {
    std::memcpy(_d, _in + _runStart, runEnd - _runStart);
    _d += runEnd - _runStart;
  }

  const std::uint8_t* _in;
  std::size_t _n;
  std::size_t _maxGrowth;
  std::string& _out;
  std::size_t _base;
  std::size_t _runStart = 0;
  char* _d = nullptr;
};

constexpr std::string_view kReplacementUtf8 = "\uFFFD";

}  // namespace

void appendAsciiForDisplay(std::span<const std::uint8_t> bytes, std::string& out) {
  const auto* p = bytes.data();
  const std::size_t n = bytes.size();
  DisplayWriter w(p, n, kDisplayReplacement.size(), out);
  std::size_t i = 0;
  while (i < n) {
    while (i + 8 <= n && allPrintable(load8(p + i))) i += 8;
    if (i >= n) break;
    const std::uint8_t b = p[i];
    if ((b >= 0x20 && b < 0x7F) || isShownControl(b)) {
      ++i;
      continue;
    }
    w.replace(i, kDisplayReplacement, i + 1);
    ++i;
  }
  w.finish();
}

namespace {

// `sanitised`: C0 controls other than tab become "·".
void appendUtf8Decoded(std::span<const std::uint8_t> bytes, bool sanitised, std::string& out) {
  const auto* p = bytes.data();
  const std::size_t n = bytes.size();
  // Per input byte at most three output bytes: U+FFFD for a single bad byte.
  DisplayWriter w(p, n, kReplacementUtf8.size(), out);
  std::size_t i = 0;
  while (i < n) {
    while (i + 8 <= n && allPrintableOrDel(load8(p + i))) i += 8;
    if (i >= n) break;
    const std::uint8_t b = p[i];
    if (b < 0x80) {
      if (!sanitised || b >= 0x20 || isShownControl(b)) {
        ++i;
        continue;
      }
      w.replace(i, kDisplayReplacement, i + 1);
      ++i;
      continue;
    }
    const Step s = readSequence(p + i, n - i, false);
    if (!s.valid) w.replace(i, kReplacementUtf8, i + s.length);
    i += s.length;
  }
  w.finish();
}

}  // namespace

void appendUtf8ForDisplay(std::span<const std::uint8_t> bytes, std::string& out) {
  appendUtf8Decoded(bytes, true, out);
}

void appendCp1251ForDisplay(std::span<const std::uint8_t> bytes, std::string& out) {
  Cp1251::appendDecodedForDisplay(bytes, out);
}

void appendForDisplay(TextEncoding encoding, std::span<const std::uint8_t> bytes, std::string& out) {
  switch (encoding) {
    case TextEncoding::ascii: appendAsciiForDisplay(bytes, out); return;
    case TextEncoding::cp1251: appendCp1251ForDisplay(bytes, out); return;
    case TextEncoding::utf8: break;
  }
  appendUtf8ForDisplay(bytes, out);
}

std::string decodeForDisplay(TextEncoding encoding, std::span<const std::uint8_t> bytes) {
  std::string out;
  appendForDisplay(encoding, bytes, out);
  return out;
}

std::string decodeUtf8(std::span<const std::uint8_t> bytes) {
  std::string out;
  appendUtf8Decoded(bytes, false, out);
  return out;
}

// ---- sanitising ----

namespace {

// Index of the first byte below 0x20 other than tab, or text.size(). In UTF-8 such a byte is always
// a character of its own, never part of a longer sequence.
std::size_t findControl(std::string_view text) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    if (i + 8 <= n) {
      const std::uint64_t w = load8(p + i);
      if (((w - kOnes * 0x20) & ~w & kHighBits) == 0) {  // no byte below 0x20
        i += 8;
        continue;
      }
    }
    if (p[i] < 0x20 && p[i] != 0x09) return i;
    ++i;
  }
  return n;
}

}  // namespace

bool needsSanitising(std::string_view text) { return findControl(text) != text.size(); }

std::string sanitise(std::string text) {
  std::size_t i = findControl(text);
  if (i == text.size()) return text;
  std::string out;
  out.reserve(text.size() + 8);
  std::size_t runStart = 0;
  const std::string_view view = text;
  while (i < view.size()) {
    out.append(view.substr(runStart, i - runStart));
    out.append(kDisplayReplacement);
    runStart = i + 1;
    i = runStart + findControl(view.substr(runStart));
  }
  out.append(view.substr(runStart));
  return out;
}

}  // namespace quorl
