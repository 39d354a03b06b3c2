#pragma once
// The enumerations of the session records, with their stored names, display labels and the
// further values some of them carry. JSON stores the name; `byNameOr` reads it back.
#include <array>
#include <cstdint>
#include <string_view>

#include "core/enum_table.h"
#include "core/text_encoding.h"
#include "models/json.h"

namespace quorl {

enum class SessionKind { serial, tcpClient, tcpServer, sshTunnel };
enum class ParityMode { none, odd, even, mark, space };
enum class FlowControlMode { none, rtsCts, dtrDsr, xonXoff };
enum class LineEnding { none, cr, lf, crlf };
enum class NewlineMode { lf, cr, crlf, any };
enum class ViewMode { text, hex, protocol };
// TextEncoding and its table come from core/text_encoding.h.
enum class SendMode { text, hex };
// What Backspace sends in key-by-key mode.
enum class BackspaceKey { del, ctrlH };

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
QUORL_ENUM_TABLE(SendMode, 2, {"text", "Текст"}, {"hex", "HEX"})
QUORL_ENUM_TABLE(BackspaceKey, 2, {"del", "DEL (0x7F)"}, {"ctrlH", "Ctrl+H (0x08)"})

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
