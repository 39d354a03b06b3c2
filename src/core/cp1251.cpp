#include "core/cp1251.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "core/byte_codec.h"

namespace quorl {

namespace {

constexpr char32_t kUnassigned = 0;  // marks 0x98, the one byte with no character

// Code points of the bytes 0x80..0xFF (Windows-1251 as published, 0x98 unassigned).
constexpr std::array<char32_t, 128> kHighTable = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  // C0
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  // C8
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  // D0
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  // D8
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  // E0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  // E8
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  // F0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,  // F8
};

// The UTF-8 form of every byte's character, so decoding is one table look-up per byte.
struct Utf8Form {
  char bytes[3];
  std::uint8_t length;
};

constexpr Utf8Form utf8Form(char32_t cp) {
  if (cp < 0x80) return {{static_cast<char>(cp), 0, 0}, 1};
  if (cp < 0x800) {
    return {{static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F)), 0}, 2};
  }
  return {{static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
           static_cast<char>(0x80 | (cp & 0x3F))},
          3};
}

// `sanitised`: C0 controls other than tab shown as "·", as the display does.
constexpr std::array<Utf8Form, 256> makeForms(bool sanitised) {
  std::array<Utf8Form, 256> forms{};
  constexpr Utf8Form dot = utf8Form(0x00B7);
  for (int b = 0; b < 256; ++b) {
    if (b < 0x80) {
      forms[b] = (sanitised && b < 0x20 && b != 0x09) ? dot : utf8Form(static_cast<char32_t>(b));
    } else {
      const char32_t cp = kHighTable[b - 0x80];
      forms[b] = cp == kUnassigned ? dot : utf8Form(cp);
    }
  }
  return forms;
}

constexpr std::array<Utf8Form, 256> kForms = makeForms(false);
constexpr std::array<Utf8Form, 256> kDisplayForms = makeForms(true);

// Code point → byte for the 127 assigned high bytes, sorted by code point; built on first use.
using ReverseTable = std::array<std::pair<char32_t, std::uint8_t>, 127>;

const ReverseTable& reverseTable() {
  static const ReverseTable table = [] {
    ReverseTable t{};
    std::size_t n = 0;
    for (int i = 0; i < 128; ++i) {
      if (kHighTable[i] != kUnassigned) t[n++] = {kHighTable[i], static_cast<std::uint8_t>(0x80 + i)};
    }
    std::sort(t.begin(), t.end());
    return t;
  }();
  return table;
}

static_assert(sizeof(Utf8Form) == 4, "a form is copied as one 4-byte word");

constexpr bool keepsItself(const Utf8Form& f, std::uint8_t b) {
  return f.length == 1 && static_cast<std::uint8_t>(f.bytes[0]) == b;
}

// The leading bytes that `forms` leaves as they are are appended in one piece; from the first
// byte that changes on, `out` is grown once by the worst case (three bytes per input byte) and
// every byte's form is written through a pointer, then `out` is trimmed.
void appendThroughForms(std::span<const std::uint8_t> bytes, const std::array<Utf8Form, 256>& forms,
                        std::string& out) {
  const auto* p = bytes.data();
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n && keepsItself(forms[p[i]], p[i])) ++i;
  out.append(reinterpret_cast<const char*>(p), i);
  if (i == n) return;
  const std::size_t base = out.size();
  out.resize(base + 3 * (n - i) + 1);  // +1: each form is copied as four bytes
  char* d = out.data() + base;
  for (; i < n; ++i) {
    const Utf8Form& f = forms[p[i]];
    std::memcpy(d, &f, sizeof f);
    d += f.length;
  }
  out.resize(static_cast<std::size_t>(d - out.data()));
}

}  // namespace

std::optional<char32_t> Cp1251::codePoint(std::uint8_t byte) {
  if (byte < 0x80) return byte;
  const char32_t cp = kHighTable[byte - 0x80];
  if (cp == kUnassigned) return std::nullopt;
  return cp;
}

std::optional<std::uint8_t> Cp1251::byteFor(char32_t cp) {
  if (cp < 0x80) return static_cast<std::uint8_t>(cp);
  const auto& table = reverseTable();
  const auto it = std::lower_bound(table.begin(), table.end(), cp,
                                   [](const auto& entry, char32_t key) { return entry.first < key; });
  if (it == table.end() || it->first != cp) return std::nullopt;
  return it->second;
}

std::string Cp1251::decode(std::span<const std::uint8_t> bytes) {
  std::string out;
  appendDecoded(bytes, out);
  return out;
}

void Cp1251::appendDecoded(std::span<const std::uint8_t> bytes, std::string& out) {
  appendThroughForms(bytes, kForms, out);
}

ByteArray Cp1251::encode(std::string_view text) {
  ByteArray out;
  appendEncoded(text, out);
  return out;
}

void Cp1251::appendEncoded(std::string_view text, ByteArray& out) {
  out.reserve(out.size() + text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<std::uint8_t>(text[i]);
    if (c < 0x80) {
      out.push_back(c);
      ++i;
      continue;
    }
    const TextChar ch = readTextChar(text, i);
    out.push_back(byteFor(ch.codePoint).value_or(kUnencodableByte));
    i += ch.length;
  }
}

void Cp1251::appendDecodedForDisplay(std::span<const std::uint8_t> bytes, std::string& out) {
  appendThroughForms(bytes, kDisplayForms, out);
}

}  // namespace quorl
