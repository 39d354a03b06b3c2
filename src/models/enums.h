#pragma once
// The enumerations of the session records, with their stored names, display labels and the
// further values some of them carry. JSON stores the name; `byNameOr` reads it back.
#include <array>
#include <cstdint>
#include <string_view>

#include "models/json.h"

namespace quorl {

enum class SessionKind { serial, tcpClient, tcpServer, sshTunnel };
enum class ParityMode { none, odd, even, mark, space };
enum class FlowControlMode { none, rtsCts, dtrDsr, xonXoff };
enum class LineEnding { none, cr, lf, crlf };
enum class NewlineMode { lf, cr, crlf, any };
enum class ViewMode { text, hex, protocol };
enum class TextEncoding { utf8, ascii, cp1251 };
enum class SendMode { text, hex };

// Name and label of one value; indexed by the value's position.
struct EnumEntry {
  std::string_view name;
  std::string_view label;
};

template <class E>
struct EnumTable;  // specialised below: static constexpr std::array<EnumEntry, N> entries

#define QUORL_ENUM_TABLE(E, N, ...)                                       \
  template <>                                                             \
  struct EnumTable<E> {                                                   \
    static constexpr std::array<EnumEntry, N> entries{{__VA_ARGS__}};     \
  };

QUORL_ENUM_TABLE(SessionKind, 4, {"serial", "COM-порт"}, {"tcpClient", "TCP-клиент"},
                 {"tcpServer", "TCP-сервер"}, {"sshTunnel", "Через SSH"})
QUORL_ENUM_TABLE(ParityMode, 5, {"none", "Нет"}, {"odd", "Нечёт"}, {"even", "Чёт"},
                 {"mark", "Mark"}, {"space", "Space"})
QUORL_ENUM_TABLE(FlowControlMode, 4, {"none", "Нет"}, {"rtsCts", "RTS/CTS"},
                 {"dtrDsr", "DTR/DSR"}, {"xonXoff", "XON/XOFF"})
QUORL_ENUM_TABLE(LineEnding, 4, {"none", "Нет"}, {"cr", "CR (\\r)"}, {"lf", "LF (\\n)"},
                 {"crlf", "CRLF (\\r\\n)"})
QUORL_ENUM_TABLE(NewlineMode, 4, {"lf", "LF"}, {"cr", "CR"}, {"crlf", "CRLF"},
                 {"any", "CR или LF"})
QUORL_ENUM_TABLE(ViewMode, 3, {"text", "Текст"}, {"hex", "HEX"}, {"protocol", "DAV"})
QUORL_ENUM_TABLE(TextEncoding, 3, {"utf8", "UTF-8"}, {"ascii", "ASCII"},
                 {"cp1251", "Windows-1251"})
QUORL_ENUM_TABLE(SendMode, 2, {"text", "Текст"}, {"hex", "HEX"})
#undef QUORL_ENUM_TABLE

// All values of an enumeration, in order.
template <class E>
constexpr std::array<E, EnumTable<E>::entries.size()> enumValues() {
  std::array<E, EnumTable<E>::entries.size()> values{};
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<E>(i);
  return values;
}

template <class E>
constexpr std::string_view enumName(E value) {
  return EnumTable<E>::entries[static_cast<std::size_t>(value)].name;
}

template <class E>
constexpr std::string_view enumLabel(E value) {
  return EnumTable<E>::entries[static_cast<std::size_t>(value)].label;
}

// The value whose name equals `json` exactly; `fallback` when `json` is not a string or names
// no value.
template <class E>
E byNameOr(const Json& json, E fallback) {
  if (!json.is_string()) return fallback;
  const auto& text = json.get_ref<const std::string&>();
  for (E value : enumValues<E>()) {
    if (enumName(value) == text) return value;
  }
  return fallback;
}

// Parity letter of the serial summary (8N1) and the serial library's code.
constexpr char parityLetter(ParityMode p) {
  constexpr char letters[] = {'N', 'O', 'E', 'M', 'S'};
  return letters[static_cast<int>(p)];
}
constexpr int parityCode(ParityMode p) { return static_cast<int>(p); }
// Flow-control codes follow the serial library, not the order of the values.
constexpr int flowControlCode(FlowControlMode f) {
  constexpr int codes[] = {0, 2, 3, 1};
  return codes[static_cast<int>(f)];
}
// The bytes a line ending appends.
constexpr std::string_view lineEndingBytes(LineEnding e) {
  constexpr std::string_view bytes[] = {"", "\r", "\n", "\r\n"};
  return bytes[static_cast<int>(e)];
}

}  // namespace quorl
