/*
 * Turns DAV command codes and raw data bytes into Russian text, and computes the CRC that guards a
 * frame. A reply enters through _describeReply, which reads the status byte first: a failure goes
 * to errorText, and a success with data goes to replyText with the status byte cut off. Events
 * carry no status byte, so _describeEvent reads its fields from the first byte. Both sides share
 * the small formatters and number readers, which do no bounds checks, so a length check has to
 * come before any of them touches the data. Nothing is kept between calls: the only data with
 * static lifetime are constant tables and string literals.
 */
#include "protocol/dav_vocabulary.h"

#include <array>
#include <charconv>

namespace quorl {

namespace {

using Data = std::span<const std::uint8_t>;

// Entry i is the CRC of the single byte i from a zero start, worked out bit by bit from the top.
// For i = 1 the value starts at 0x0100, reaches 0x8000 after seven shifts, and the eighth shifts
// the bit out and XORs the polynomial, giving 0x1021.
constexpr std::array<std::uint16_t, 256> makeCrcTable() {
  std::array<std::uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned crc = i << 8;
    // Bits pushed above bit 15 stay in `crc` during the loop; they do no harm because only bit 15
    // is tested and the store below masks to 16 bits.
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) ? ((crc << 1) ^ 0x1021) : (crc << 1);
    table[i] = static_cast<std::uint16_t>(crc & 0xFFFF);
  }
  return table;
}
// Built at compile time, so a CRC can be computed even during static initialisation of another
// unit.
constexpr std::array<std::uint16_t, 256> kCrcTable = makeCrcTable();

// 24 characters hold the longest 64-bit value (20 with its sign), so to_chars cannot run out of
// room and its error code is not checked.
void appendDec(std::string& out, long long value) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, res.ptr);
}

// Digits are collected lowest first and then popped in reverse. `minDigits` only pads and never
// cuts: 0x1A5 with a minimum of 2 gives "1A5". The 16-byte buffer is exactly the digit count of a
// full 64-bit value.
void appendHex(std::string& out, std::uint64_t value, int minDigits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  char buf[16];
  int n = 0;
  // A do-while, so that zero still yields one digit.
  do {
    buf[n++] = kDigits[value & 0xF];
    value >>= 4;
  } while (value != 0);
  for (int i = n; i < minDigits; ++i) out.push_back('0');
  while (n > 0) out.push_back(buf[--n]);
}

std::string dec(long long value) {
  std::string out;
  appendDec(out, value);
  return out;
}

std::string hex2(std::uint64_t value) {
  std::string out;
  appendHex(out, value, 2);
  return out;
}

// Two decimal digits with a leading zero.
std::string dd(unsigned value) {
  // Values of 100 and above keep all their digits, so a byte out of range for a date or time stays
  // visible instead of being cut to two digits.
  std::string out;
  if (value < 10) out.push_back('0');
  appendDec(out, value);
  return out;
}

// value / 10^decimals with exactly `decimals` digits after the point.
std::string fixedPoint(long long value, int decimals) {
  // Works on the magnitude and writes the sign separately, since integer division would lose it:
  // -5 with two decimals splits into 0 and 5, and must read "-0.05".
  long long scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  std::string out;
  // The negation is done in unsigned arithmetic because negating the smallest long long directly
  // would overflow.
  unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                           : static_cast<unsigned long long>(value);
  if (value < 0) out.push_back('-');
  appendDec(out, static_cast<long long>(magnitude / scale));
  if (decimals > 0) {
    out.push_back('.');
    std::string frac = dec(static_cast<long long>(magnitude % scale));
    // Restores zeros that the remainder lost: 2105 with two decimals leaves 5, which becomes "05"
    // and gives "21.05". The remainder is below `scale`, so it never has more than `decimals`
    // digits and the subtraction cannot wrap.
    out.append(static_cast<std::size_t>(decimals) - frac.size(), '0');
    out += frac;
  }
  return out;
}

// The multi-byte readers index the span directly; the caller must already know that the last byte
// they touch exists, otherwise the access is undefined behaviour.
unsigned be16(Data d, std::size_t i) { return (unsigned{d[i]} << 8) | d[i + 1]; }
std::uint32_t be32(Data d, std::size_t i) {
  return (std::uint32_t{d[i]} << 24) | (std::uint32_t{d[i + 1]} << 16) |
         (std::uint32_t{d[i + 2]} << 8) | d[i + 3];
}
// Low byte first. Only the PORT_STATS and SERIAL replies use this order here; the other multi-byte
// fields are read high byte first, so the two readers must not be swapped.
std::uint32_t le32(Data d, std::size_t i) {
  return (std::uint32_t{d[i + 3]} << 24) | (std::uint32_t{d[i + 2]} << 16) |
         (std::uint32_t{d[i + 1]} << 8) | d[i];
}

const char* onOff(unsigned x) { return x != 0 ? "вкл" : "выкл"; }

// Numbers that count from zero on the wire are shown counting from one. The sum is done in a wider
// type, so byte 255 prints as 256 rather than wrapping.
std::string plus1(unsigned value) { return dec(static_cast<long long>(value) + 1); }

// The error texts that one command (or a range of commands) gives its error numbers.
const char* commandErrorText(int command, int error) {
  // The same error number means different things under different commands (0x03 is a channel error
  // for 0x35 but may be a brightness error for 0x34), so the command is chosen first. Each inner
  // switch is followed by its own return; without it an unlisted number would fall through into
  // the next command's texts. Null means that the pair has no text.
  switch (command) {
    case 0x01:
      switch (error) {
        case 0x07: return "вход вне диапазона";
        case 0x08: return "вход не в дискретном режиме";
        case 0x09: return "не удалось задать режим";
        case 0x10: return "неверная длина";
      }
      return nullptr;
    case 0x02:
      if (error == 0x17) return "вход не 23, 24 или 25";
      if (error == 0x18) return "неверная длина: SET ждёт вход и флаг событий";
      return nullptr;
    case 0x03:
      if (error == 0x15) return "вход не в режиме DS18B20";
      if (error == 0x18) return "неверная длина: SET ждёт вход и флаг событий";
      return nullptr;
    case 0x04:
      if (error == 0x16) return "вход не в режиме DHT";
      if (error == 0x18) return "неверная длина: SET ждёт вход и флаг событий";
      return nullptr;
    case 0x05:
      if (error == 0x01) return "номер реле больше 22";
      if (error == 0x11) return "не удалось установить состояние";
      if (error == 0x12) return "не удалось запустить импульс";
      return nullptr;
    case 0x06: return error == 0x14 ? "команда только SET" : nullptr;
    case 0x07: return error == 0x15 ? "команда только GET" : nullptr;
    case 0x08: return error == 0x18 ? "неверная длина: SET ждёт вход и флаг событий" : nullptr;
    case 0x09:
      switch (error) {
        case 0xA1: return "вход вне диапазона";
        case 0xA2: return "неверный объект или вход не в режиме switch device";
        case 0xA3: return "номер канала вне диапазона";
        case 0xA4:
        case 0xA5:
        case 0xA6: return "не удалось применить привязку";
        case 0xA7: return "вход уже читается нажатым — кнопка не подключена или залипла";
      }
      return nullptr;
    case 0x0A: return error == 0x21 ? "вход вне 1–11" : nullptr;
    case 0x0B: return error == 0x23 ? "вход или слот вне диапазона" : nullptr;
    case 0x0D: return error == 0x20 ? "слот вне 1–10" : nullptr;
    case 0x0F:
      switch (error) {
        case 0x24: return "неверный флаг";
        case 0x27: return "чужая команда в модуле зависимостей";
        case 0x30: return "слот вне 1–100";
        case 0x31: return "вход-причина вне диапазона";
        case 0x32: return "код причины вне 1–11";
        case 0x33: return "номер приёмника больше 22";
        case 0x34: return "код действия вне 1–9";
      }
      return nullptr;
    case 0x10: return error == 0x25 ? "команда только SET" : nullptr;
    case 0x11: return error == 0x26 ? "команда только SET" : nullptr;
    case 0x12: return error == 0x05 ? "команда только SET" : nullptr;
    case 0x13: return error == 0x07 ? "вход вне диапазона" : nullptr;
    case 0x15:
      if (error == 0xA1) return "вход вне диапазона";
      if (error == 0x25) return "команда только SET";
      return nullptr;
    case 0x16:  // 0x30 carries the guard word: handled by the caller
      if (error == 0x25) return "команда только SET";
      if (error == 0x31) return "неверная длина";
      if (error == 0x32) return "ошибка записи в EEPROM";
      return nullptr;
    case 0x17:
    case 0x18:
      switch (error) {
        case 0x18: return "неверная длина пакета";
        case 0x19: return "вход вне 1–11";
        case 0x1A: return "вход не в режиме шины DS18B20";
        case 0x1B: return "команда 0x18 только для чтения";
        case 0xFE: return "неверный флаг";
      }
      return nullptr;
    case 0x19:
      switch (error) {
        case 0x18: return "неверная длина пакета";
        case 0x19: return "вход вне 1–11";
        case 0x1C: return "период вне 1–3600 с";
        case 0xFE: return "неверный флаг";
      }
      return nullptr;
    case 0x2E:
    case 0x2F:
    case 0x31:
    case 0x37:
    case 0x38:
    case 0x39:
    case 0x3A:
    case 0x3B:
    case 0x3C:
    case 0x3E:
    // None of these codes has an entry in commandName, so their label is bare hex, yet their error
    // 0xFE can still be explained.
    case 0x40: return error == 0xFE ? "пустой код в модуле диммера или ШИМ" : nullptr;
    case 0x32: return error == 0x02 ? "нарушено min ≤ 50, 51 ≤ max ≤ 100 или канал" : nullptr;
    case 0x33: return (error == 0x02 || error == 0x03) ? "канал вне 1–5" : nullptr;
    case 0x34:
      if (error == 0x02) return "канал вне 1–5";
      if (error == 0x03) return "яркость вне границ или канал вне 1–5";
      return nullptr;
    case 0x35: return error == 0x03 ? "канал вне 1–5" : nullptr;
    case 0x36: return error == 0x04 ? "канал вне 1–5" : nullptr;
    case 0x41: return error == 0x02 ? "min > 127, max < 128 или канал вне 1–5" : nullptr;
    case 0x42:
      if (error == 0x02 || error == 0x03) return "канал вне 1–5";
      if (error == 0x44) return "канал 1 занят под линию TX шины DALI";
      return nullptr;
    case 0x43:
      if (error == 0x02) return "канал вне 1–5";
      if (error == 0x03) return "яркость вне границ";
      if (error == 0x45) return "канал 1 занят под линию TX шины DALI";
      return nullptr;
    case 0x44: return error == 0x03 ? "канал вне 1–5" : nullptr;
    case 0x45: return error == 0x04 ? "канал вне 1–5" : nullptr;
    case 0xF3: return error == 0x00 ? "EEPROM неисправна" : nullptr;
    case 0xF6:
      if (error == 0x11) return "команда только GET";
      if (error == 0x12) return "вход вне 1–35";
      return nullptr;
    case 0xFB: return error == 0x04 ? "команда только GET" : nullptr;
    case 0xFC: return error == 0xFE ? "чтение RTC не реализовано" : nullptr;
    case 0xFD: return error == 0x03 ? "команда только GET" : nullptr;
  }
  // The whole DALI range shares one set of error numbers, so it is tested as a range after the
  // switch. Two texts still depend on the command: 0xF1 names a lamp up to 0x7D and a group for
  // 0x7E and 0x7F, and 0xFF has a text only for 0x74. A number not listed drops to the final null.
  if (command >= 0x74 && command <= 0x7F) {
    switch (error) {
      case 0x46: return "шина не поднята — вход 16 не в режиме DALI";
      case 0xF0: return "светильник вне 1–64 или группа вне 1–16";
      case 0xF1: return command <= 0x7D ? "светильник не ответил" : "не ответил никто — группа пуста";
      case 0xF2: return "лампы группы ответили разными значениями";
      case 0xFE: return "неизвестная команда в диапазоне DALI";
      case 0xFF: return command == 0x74 ? "неверный флаг" : nullptr;
    }
  }
  return nullptr;
}

// "канал N → вкл"-style texts shared by replies and events.
std::string numberedOnOff(const char* noun, Data b, const char* suffix = "") {
  // `noun` must bring its own trailing space, and `b` must hold at least two bytes: the zero-based
  // number and the state. With "реле " and bytes 4, 1 the result is "реле 5 → вкл".
  std::string out = noun;
  out += plus1(b[0]);
  out += " → ";
  out += onOff(b[1]);
  out += suffix;
  return out;
}

std::string numberedLevel(const char* noun, Data b, const char* suffix = "") {
  // Has the same byte layout as numberedOnOff, but the second byte is printed as a number. The
  // suffix carries the unit or the source: bytes 2, 50 with " %" give "канал 3 · яркость 50 %".
  std::string out = noun;
  out += plus1(b[0]);
  out += " · яркость ";
  appendDec(out, b[1]);
  out += suffix;
  return out;
}

std::string discretMode(Data b) {
  return "канал " + plus1(b[0]) + " · " + (b[1] != 0 ? "дискретный режим" : "обычный режим");
}

std::string groupMembership(Data b) {
  // Needs three bytes: the lamp number and a 16-bit mask, high byte first, in which bit k stands
  // for group k + 1. A mask of 0x0005 has bits 0 and 2 set and reads "группы 1, 3"; a zero mask
  // gets its own wording instead of an empty list.
  std::string out = "светильник " + plus1(b[0]) + " · ";
  const unsigned mask = be16(b, 1);
  std::string groups;
  for (int k = 0; k < 16; ++k) {
    if ((mask >> k) & 1U) {
      if (!groups.empty()) groups += ", ";
      appendDec(groups, k + 1);
    }
  }
  out += groups.empty() ? std::string("ни в одной группе") : "группы " + groups;
  return out;
}

std::string romHex(Data d, std::size_t i) {
  std::string out;
  out.reserve(16);
  for (std::size_t k = 0; k < 8; ++k) appendHex(out, d[i + k], 2);
  return out;
}

// Reply texts of the commands that carry data after a success status; `b` are the bytes after
// the status.
std::optional<std::string> replyText(int command, Data b) {
  // `b` starts after the status byte, so its indices are one lower than in the frame's data. Each
  // case first checks that its fixed fields are present; data that is too short gives the same
  // empty result as an unknown command. Longer data is accepted, and most cases ignore the
  // surplus, so a reply that gains trailing fields keeps its text.
  const std::size_t n = b.size();
  auto need = [n](std::size_t min) { return n >= min; };
  switch (command) {
    case 0x01:
      if (!need(12)) return std::nullopt;
      // The text order is not the wire order: input, period, mask, debounce (3–4), press threshold
      // (5–6), counter (7–10), level (11). The level is last on the wire, which is why 12 bytes
      // are required.
      return "вход " + plus1(b[0]) + " · уровень " + dec(b[11]) + " · счётчик " + dec(be32(b, 7)) +
             " · период " + dec(b[1]) + " с · маска " + dec(b[2]) + " · антидребезг " +
             dec(be16(b, 3)) + " мс · порог нажатия " + dec(be16(b, 5)) + " мс";
    case 0x02:
      if (!need(4)) return std::nullopt;
      return "вход " + plus1(b[0]) + " · " + dec(be16(b, 2)) + " мВ · события " + onOff(b[1]);
    case 0x03:
      if (!need(5)) return std::nullopt;
      // Byte 2 serves twice: it is printed as the resolution and passed to _temp as the valid
      // flag, so a resolution of 0 makes the temperature read as having no data.
      return "вход " + dec(b[0]) + " · разрешение " + dec(b[2]) + " · " +
             Dav::_temp(Dav::_i16(b, 3), b[2]) + " · события " + onOff(b[1]);
    case 0x04:
      if (!need(7)) return std::nullopt;
      return "вход " + plus1(b[0]) + " · " + Dav::_dht(b[2], be16(b, 3), Dav::_i16(b, 5)) +
             " · события " + onOff(b[1]);
    case 0x05:
      if (!need(2)) return std::nullopt;
      return numberedOnOff("реле ", b);
    case 0x07: {
      if (!need(1)) return std::nullopt;
      std::string on;
      // There is one byte per relay and the count is taken from the data length, not from a fixed
      // number. Bytes 0, 1, 0, 1 give "включены реле: 2, 4".
      for (std::size_t i = 0; i < n; ++i) {
        if (b[i] == 0) continue;
        if (!on.empty()) on += ", ";
        appendDec(on, static_cast<long long>(i) + 1);
      }
      if (on.empty()) return "все " + dec(static_cast<long long>(n)) + " реле выключены";
      return "включены реле: " + on;
    }
    case 0x09:
      if (!need(3)) return std::nullopt;
      // _ctrlObj ends with the noun that the number belongs to, so the number must follow it
      // directly: bytes 2, 0, 0 give "вход 3 → диммер, канал 1".
      return "вход " + plus1(b[0]) + " → " + Dav::_ctrlObj(b[1]) + " " + plus1(b[2]);
    case 0x0A:
      if (!need(10)) return std::nullopt;
      // The key occupies bytes 2–9 and is printed last byte first; byte 1 is not shown. The input
      // number is printed as received, without adding one.
      return "вход " + dec(b[0]) + " · последний ключ " + Dav::_key(b, 2, true);
    case 0x0D:
      if (!need(9)) return std::nullopt;
      // The erased pattern must be tested before formatting, otherwise an empty slot would be
      // shown as if it held a real key.
      return "слот " + dec(b[0]) + " · " +
             (Dav::_isErasedKey(b, 1) ? std::string("пусто") : "ключ " + Dav::_key(b, 1, true));
    case 0x0F:
      if (!need(13)) return std::nullopt;
      return Dav::_dependency(b);
    case 0x14: {
      if (!need(2)) return std::nullopt;
      // The value is given in both bases, so 12 34 on the wire reads "0x1234 (4660)". Zero gets an
      // extra remark because it is a state of the controller rather than an ordinary ID.
      const unsigned v = be16(b, 0);
      std::string out = "Config ID 0x" + Dav::_hex4(v) + " (" + dec(v) + ")";
      if (v == 0) out += " — контроллер перезагружался или не программировался";
      return out;
    }
    case 0x17: {
      if (!need(2)) return std::nullopt;
      std::string out = "вход " + plus1(b[0]) + " · датчиков " + dec(b[1]);
      std::string list;
      // The declared count is not trusted to match the data: address i ends at byte 9 + 8·i, so it
      // is read only if n is at least 10 + 8·i. With a count of 3 and 18 bytes, two addresses are
      // listed while the text still says 3 sensors.
      for (std::size_t i = 0; i < b[1] && n >= 10 + 8 * i; ++i) {
        if (i > 0) list += ", ";
        list += romHex(b, 2 + 8 * i);
      }
      if (!list.empty()) out += ": " + list;
      return out;
    }
    case 0x18: {
      if (!need(2)) return std::nullopt;
      std::string out = "вход " + plus1(b[0]) + " · датчиков " + dec(b[1]);
      std::string list;
      // A record is 11 bytes: address (8), resolution (1), temperature (2). Record i ends at byte
      // 12 + 11·i, hence the limit of 13 + 11·i; the second record needs 24 bytes. An incomplete
      // last record is left out.
      for (std::size_t i = 0; i < b[1] && n >= 13 + 11 * i; ++i) {
        const std::size_t at = 2 + 11 * i;
        if (i > 0) list += "; ";
        list += romHex(b, at) + " " + Dav::_temp(Dav::_i16(b, at + 9), b[at + 8]);
      }
      if (!list.empty()) out += ": " + list;
      return out;
    }
    case 0x19:
      if (!need(3)) return std::nullopt;
      return "вход " + plus1(b[0]) + " · период опроса " + dec(be16(b, 1)) + " с";
    case 0x32:
      if (!need(3)) return std::nullopt;
      return "канал " + plus1(b[0]) + " · границы " + dec(b[1]) + "–" + dec(b[2]) + " %";
    case 0x33:
    case 0x42:
      if (!need(2)) return std::nullopt;
      return numberedOnOff("канал ", b);
    case 0x34:
      if (!need(2)) return std::nullopt;
      return numberedLevel("канал ", b, " %");
    case 0x35:
    case 0x44:
      if (!need(2)) return std::nullopt;
      // The byte counts tenths of a second: 25 reads "2.5 с" and 30 reads "3 с".
      return "канал " + plus1(b[0]) + " · разгорание " + Dav::_tenths(b[1]) + " с";
    case 0x36:
    case 0x45:
      if (!need(2)) return std::nullopt;
      return discretMode(b);
    case 0x41:
      if (!need(3)) return std::nullopt;
      // No percent sign here, unlike the limits of 0x32: the error text of this command places the
      // limits around 127 and 128, not 50.
      return "канал " + plus1(b[0]) + " · границы " + dec(b[1]) + "–" + dec(b[2]);
    case 0x43:
      if (!need(2)) return std::nullopt;
      return numberedLevel("канал ", b);
    case 0x74:
      if (!need(1)) return std::nullopt;
      return "светильников на шине: " + dec(b[0]);
    case 0x75:
      if (!need(2)) return std::nullopt;
      // The suffix tells where the value comes from: 0x75, 0x76, 0x7A and 0x7B report what the PLC
      // remembers, while 0x7C–0x7F report what was read from the bus. The byte layouts are the
      // same, so the suffix is the only visible difference.
      return numberedOnOff("светильник ", b, " (кэш ПЛК)");
    case 0x76:
      if (!need(2)) return std::nullopt;
      return numberedLevel("светильник ", b, " (кэш ПЛК)");
    case 0x77:
    case 0x78:
    case 0x79:
      if (!need(3)) return std::nullopt;
      // The replies for adding, removing and querying share one layout, the lamp's full group
      // mask. The events of 0x77 and 0x78 name a single group instead.
      return groupMembership(b);
    case 0x7A:
      if (!need(2)) return std::nullopt;
      return numberedOnOff("группа ", b, " (кэш ПЛК)");
    case 0x7B:
      if (!need(2)) return std::nullopt;
      return numberedLevel("группа ", b, " (кэш ПЛК)");
    case 0x7C:
      if (!need(2)) return std::nullopt;
      return numberedLevel("светильник ", b, " (с шины)");
    case 0x7D:
      if (!need(2)) return std::nullopt;
      return numberedOnOff("светильник ", b, " (с шины)");
    case 0x7E:
      if (!need(2)) return std::nullopt;
      return numberedLevel("группа ", b, " (с шины)");
    case 0x7F:
      if (!need(2)) return std::nullopt;
      return numberedOnOff("группа ", b, " (с шины)");
    case 0xF4: {
      if (!need(24)) return std::nullopt;
      std::string out = "счётчики задач: ";
      for (std::size_t i = 0; i < 6; ++i) {
        if (i > 0) out += ", ";
        appendDec(out, be32(b, 4 * i));
      }
      // The seventh counter is optional: 24 bytes are enough for the six task counters, and this
      // one is added only if its four bytes are present too.
      if (n >= 28) out += " · прерываний диммера " + dec(be32(b, 24));
      return out;
    }
    case 0xF5: {
      if (!need(4)) return std::nullopt;
      std::string out = "восстановлений I2C " + dec(le32(b, 0));
      for (std::size_t input = 1; input <= 11; ++input) {
        // After the 4-byte recovery counter comes one 20-byte block of five counters per input.
        // Input 2 starts at byte 24 and needs 44 bytes in all; input 11 ends at 224.
        const std::size_t at = 4 + 20 * (input - 1);
        // A missing block ends the loop because the later ones lie further on, whereas a zero
        // total only skips its own input and keeps the text short.
        if (n < at + 20) break;
        const std::uint32_t total = le32(b, at);
        if (total == 0) continue;
        out += " · вход " + dec(static_cast<long long>(input)) + ": всего " + dec(total) + ", ок " +
               dec(le32(b, at + 4)) + ", CRC " + dec(le32(b, at + 8)) + ", нет ответа " +
               dec(le32(b, at + 12)) + ", повторов " + dec(le32(b, at + 16));
      }
      return out;
    }
    case 0xF6:
      if (!need(2)) return std::nullopt;
      return "вход " + plus1(b[0]) + ": режим " + Dav::_portMode(b[1]);
    case 0xFB: {
      if (!need(4)) return std::nullopt;
      std::string out = "серийный номер 0x";
      // Read low byte first and padded to 8 digits: 78 56 34 12 becomes 0x12345678, and leading
      // zeros of the number stay visible.
      appendHex(out, le32(b, 0), 8);
      return out;
    }
    case 0xFD: {
      if (!need(8)) return std::nullopt;
      // Bytes 0–3 are the version, 4–6 the build day, month and two-digit year, completed with a
      // fixed "20" so that 9 reads as 2009. Byte 7, the device type, sits between the date and the
      // time on the wire but is printed after both.
      std::string out = "прошивка " + dec(b[0]) + "-" + dec(b[1]) + "-" + dec(b[2]) + "-" +
                        dec(b[3]) + " · сборка " + dd(b[4]) + "." + dd(b[5]) + ".20" + dd(b[6]);
      // The build time is optional; an 8-byte or 9-byte reply is still described, only without it.
      if (n >= 10) out += " " + dd(b[8]) + ":" + dd(b[9]);
      out += " · тип устройства 0x" + hex2(b[7]);
      if (b[7] == 1) out += " (Morvane)";
      return out;
    }
    case 0xFE:
      if (!need(4)) return std::nullopt;
      return "аптайм " + Dav::_uptime(be32(b, 0));
  }
  return std::nullopt;
}

}  // namespace

std::uint16_t Dav::crc16Update(std::uint16_t crc, std::span<const std::uint8_t> bytes) {
  // Each step uses the CRC's high byte XORed with the new byte as the table index, and the cast
  // drops what the shift pushed out. From 0xFFFF a byte FF gives index 0 and the result 0xFF00.
  // Feeding the bytes in several pieces equals one pass as long as each result is handed to the
  // next call; an empty span returns `crc` unchanged.
  for (std::uint8_t byte : bytes) {
    crc = static_cast<std::uint16_t>((crc << 8) ^ kCrcTable[((crc >> 8) ^ byte) & 0xFF]);
  }
  return crc;
}

std::uint16_t Dav::crc16(std::span<const std::uint8_t> bytes) { return crc16Update(0xFFFF, bytes); }

std::string Dav::flagName(int flag) {
  switch (flag) {
    case DavFlag::get: return "GET";
    case DavFlag::set: return "SET";
    case DavFlag::event: return "EVENT";
  }
  return "FLAG 0x" + _hex2(static_cast<std::uint64_t>(flag & 0xFF));
}

std::string_view Dav::commandName(int command) {
  // The returned views point at string literals, so callers may keep them. A name built at run
  // time could not be returned this way without dangling.
  switch (command) {
    case 0x01: return "DISCRETE";
    case 0x02: return "ADC";
    case 0x03: return "DS18B20";
    case 0x04: return "DHT";
    case 0x05: return "RELAY";
    case 0x06: return "RELAY_TEST";
    case 0x07: return "RELAY_READ_ALL";
    case 0x08: return "DALI_MODE";
    case 0x09: return "SWITCH_DEVICE";
    case 0x0A: return "IBUTTON";
    case 0x0B: return "IBUTTON_LEARN";
    case 0x0C: return "IBUTTON_ERASE";
    case 0x0D: return "IBUTTON_KEY";
    case 0x0F: return "DEP_SET";
    case 0x10: return "DEP_ENABLE";
    case 0x11: return "DEP_DISABLE_ALL";
    case 0x12: return "ALL_DISCRETE";
    case 0x13: return "DISCRETE_CNT_SET";
    case 0x14: return "CONFIG_ID";
    case 0x15: return "SWITCH_DEVICE_REMOVE";
    case 0x16: return "EEPROM_ERASE";
    case 0x17: return "DS18B20_BUS";
    case 0x18: return "DS18B20_BUS_TEMP";
    case 0x19: return "DS18B20_PERIOD";
    case 0x30: return "DIMMER_SAVE";
    case 0x32: return "DIMMER_MINMAX";
    case 0x33: return "DIMMER_ENABLE";
    case 0x34: return "DIMMER_LEVEL";
    case 0x35: return "DIMMER_UPTIME";
    case 0x36: return "DIMMER_DISCRET";
    case 0x3D: return "PWM_LEVEL_RAW";
    case 0x3F: return "PWM_SAVE";
    case 0x41: return "PWM_MINMAX";
    case 0x42: return "PWM_ENABLE";
    case 0x43: return "PWM_LEVEL";
    case 0x44: return "PWM_UPTIME";
    case 0x45: return "PWM_DISCRET";
    case 0x74: return "DALI_INIT";
    case 0x75: return "DALI_UNIT_ENA";
    case 0x76: return "DALI_UNIT_LEVEL";
    case 0x77: return "DALI_UNIT_ADD_GRP";
    case 0x78: return "DALI_UNIT_DEL_GRP";
    case 0x79: return "DALI_UNIT_QRY_GRP";
    case 0x7A: return "DALI_GROUP_ENA";
    case 0x7B: return "DALI_GROUP_LEVEL";
    case 0x7C: return "DALI_UNIT_REAL_LEVEL";
    case 0x7D: return "DALI_UNIT_REAL_ENA";
    case 0x7E: return "DALI_GROUP_REAL_LEVEL";
    case 0x7F: return "DALI_GROUP_REAL_ENA";
    case 0xF3: return "TEST_EEPROM";
    case 0xF4: return "TASK_STATS";
    case 0xF5: return "PORT_STATS";
    case 0xF6: return "PORT_MODE";
    case 0xF7: return "FACTORY";
    case 0xFB: return "SERIAL";
    case 0xFC: return "RTC";
    case 0xFD: return "FW_VERSION";
    case 0xFE: return "UPTIME";
    case 0xFF: return "REBOOT";
  }
  return {};
}

std::optional<std::string> Dav::errorText(int command, int errorNumber) {
  // These numbers are checked before the command, so they read the same for every command,
  // including codes with no name. An entry for one of them in commandErrorText would never be
  // reached.
  switch (errorNumber) {
    case 0xBB: return "неизвестная команда";
    case 0xE9: return "неверная версия протокола";
    case 0xEA: return "не сошлась CRC";
    case 0xEB: return "len не соответствует длине кадра";
  }
  // Handled here because the text is assembled from the guard constant, while commandErrorText can
  // only return literals. The two bytes are shown high byte first, the order in which they are
  // sent.
  if (command == DavCommand::eepromErase && errorNumber == 0x30) {
    return "неверное защитное слово, нужно " + _hex2(kDavEraseGuardWord >> 8) + " " +
           _hex2(kDavEraseGuardWord & 0xFF);
  }
  if (const char* text = commandErrorText(command, errorNumber)) return std::string(text);
  return std::nullopt;
}

std::string Dav::_hex2(std::uint64_t value) {
  std::string out;
  appendHex(out, value, 2);
  return out;
}

std::string Dav::_hex4(std::uint64_t value) {
  std::string out;
  appendHex(out, value, 4);
  return out;
}

std::string Dav::_cmdLabel(int command) {
  std::string out = "0x";
  // Only the low byte is printed, but the name is looked up with the full value, so a code above
  // 0xFF gets no name.
  appendHex(out, static_cast<std::uint64_t>(command & 0xFF), 2);
  const std::string_view name = commandName(command);
  if (!name.empty()) {
    out.push_back(' ');
    out += name;
  }
  return out;
}

// Unlike _describeReply, this gives text for any non-empty data: an unknown status appears as
// plain hex. The error number and its text are added only when present, so a failure for 0x05 with
// number 0x01 ends in "errNum 0x01 (номер реле больше 22)".
std::string Dav::_statusLabel(int command, std::span<const std::uint8_t> data) {
  if (data.empty()) return {};
  const std::uint8_t status = data[0];
  if (status == kDavStatusOk) return "errCode 0xFF — успех";
  if (status == kDavStatusError) {
    std::string out = "errCode 0xFE — ошибка";
    if (data.size() >= 2) {
      out += ", errNum 0x";
      appendHex(out, data[1], 2);
      if (auto text = errorText(command, data[1])) out += " (" + *text + ")";
    }
    return out;
  }
  std::string out = "errCode 0x";
  appendHex(out, status, 2);
  return out;
}

// The order of the checks matters: an error is explained whatever the command, a status that is
// neither error nor success gives nothing, and only a success goes on to the data.
std::optional<std::string> Dav::_describeReply(int command, std::span<const std::uint8_t> data) {
  if (data.empty()) return std::nullopt;
  const std::uint8_t status = data[0];
  if (status == kDavStatusError) {
    if (data.size() < 2) return "ошибка без кода";
    std::string out = "ошибка 0x";
    appendHex(out, data[1], 2);
    if (auto text = errorText(command, data[1])) out += " — " + *text;
    return out;
  }
  if (status != kDavStatusOk) return std::nullopt;
  // A lone success status is a plain confirmation. It must be caught here, because replyText would
  // get an empty span and return nothing.
  if (data.size() == 1) {
    return std::string(command == DavCommand::testEeprom ? "EEPROM исправна" : "ок");
  }
  return replyText(command, data.subspan(1));
}

// An event has no status byte, and its layout differs from the reply to the same command: ADC
// millivolts are at bytes 1–2 here but 2–3 in a reply. Lengths and indices therefore cannot be
// copied between the two functions.
std::optional<std::string> Dav::_describeEvent(int command, std::span<const std::uint8_t> b) {
  const std::size_t n = b.size();
  auto need = [n](std::size_t min) { return n >= min; };
  switch (command) {
    case 0x01:
      if (!need(10)) return std::nullopt;
      // The counter is at bytes 2–5, the presses at 6, the hold time at 7–8 and the level at 9.
      // Byte 1 is not shown.
      return "вход " + plus1(b[0]) + " · уровень " + dec(b[9]) + " · счётчик " + dec(be32(b, 2)) +
             " · нажатий " + dec(b[6]) + " · удержание " + dec(be16(b, 7)) + " мс";
    case 0x02:
      if (!need(3)) return std::nullopt;
      return "вход " + plus1(b[0]) + " · " + dec(be16(b, 1)) + " мВ";
    case 0x03:
      if (!need(4)) return std::nullopt;
      return "вход " + plus1(b[0]) + " · разрешение " + dec(b[1]) + " · " + _temp(_i16(b, 2), b[1]);
    case 0x04:
      if (!need(6)) return std::nullopt;
      return "вход " + plus1(b[0]) + " · " + _dht(b[1], be16(b, 2), _i16(b, 4));
    case 0x05:
      if (!need(2)) return std::nullopt;
      return numberedOnOff("реле ", b);
    case 0x0A:
      if (!need(10)) return std::nullopt;
      return "вход " + dec(b[0]) + " · ключ " + _key(b, 2);
    case 0x0F:
      if (!need(13)) return std::nullopt;
      return _dependency(b);
    case 0x18: {
      if (!need(13)) return std::nullopt;
      const std::string address = _rom(b, 2);
      // 0xFF in the sensor index marks a sensor that has disappeared. It must be tested before
      // plus1, which would otherwise print it as sensor 256 along with a temperature.
      if (b[1] == 0xFF) return "вход " + plus1(b[0]) + " · датчик " + address + " пропал с линии";
      return "вход " + plus1(b[0]) + " · датчик " + plus1(b[1]) + " (" + address +
             ") · разрешение " + dec(b[10]) + " · " + _temp(_i16(b, 11), b[10]);
    }
    case 0x33:
    case 0x42:
      if (!need(2)) return std::nullopt;
      return numberedOnOff("канал ", b);
    case 0x34:
      if (!need(2)) return std::nullopt;
      return numberedLevel("канал ", b, " %");
    case 0x36:
    case 0x45:
      if (!need(2)) return std::nullopt;
      return discretMode(b);
    case 0x43:
      if (!need(2)) return std::nullopt;
      return numberedLevel("канал ", b);
    case 0x74:
      if (!need(1)) return std::nullopt;
      return "светильников на шине: " + dec(b[0]);
    case 0x75:
      if (!need(2)) return std::nullopt;
      return numberedOnOff("светильник ", b);
    case 0x76:
      if (!need(2)) return std::nullopt;
      return numberedLevel("светильник ", b);
    case 0x77:
      if (!need(2)) return std::nullopt;
      return "светильник " + plus1(b[0]) + " добавлен в группу " + plus1(b[1]);
    case 0x78:
      if (!need(2)) return std::nullopt;
      return "светильник " + plus1(b[0]) + " убран из группы " + plus1(b[1]);
    case 0x7A:
      if (!need(2)) return std::nullopt;
      return numberedOnOff("группа ", b);
    case 0x7B:
      if (!need(2)) return std::nullopt;
      return numberedLevel("группа ", b);
  }
  return std::nullopt;
}

std::string Dav::_portMode(int mode) {
  switch (mode) {
    case 0: return "DISCRETE";
    case 1: return "DS18B20";
    case 2: return "IBUTTON";
    case 3: return "DHT";
    case 4: return "ADC";
    case 5: return "DS18B20_BUS";
    case 8: return "DALI";
    case 9: return "SWITCH";
  }
  // Modes without a name, such as 6 and 7, appear as hex so that an unknown value stays visible.
  return "0x" + _hex2(static_cast<std::uint64_t>(mode & 0xFF));
}

std::string Dav::_ctrlObj(int kind) {
  switch (kind) {
    case 0: return "диммер, канал";
    case 1: return "ШИМ, канал";
    case 2: return "светильник DALI";
    case 3: return "группа DALI";
  }
  // The fallback also ends in a noun, because callers append a number straight after it.
  return "объект 0x" + _hex2(static_cast<std::uint64_t>(kind & 0xFF)) + ", номер";
}

std::string Dav::_reasonName(int code) {
  switch (code) {
    case 1: return "ADC меньше";
    case 2: return "ADC больше";
    case 3: return "DS18B20 меньше";
    case 4: return "DS18B20 больше";
    case 5: return "DHT температура меньше";
    case 6: return "DHT температура больше";
    case 7: return "DHT влажность меньше";
    case 8: return "DHT влажность больше";
    case 9: return "фронт/спад, маска";
    case 10: return "число нажатий";
  }
  // Code 11 also ends up here, but _dependency handles that reason itself and does not ask for its
  // name.
  return "причина 0x" + _hex2(static_cast<std::uint64_t>(code & 0xFF));
}

std::string Dav::_actionName(int code) {
  switch (code) {
    case 1: return "реле";
    case 2: return "диммер вкл/выкл";
    case 3: return "диммер яркость";
    case 4: return "ШИМ вкл/выкл";
    case 5: return "ШИМ яркость";
    case 6: return "светильник DALI вкл/выкл";
    case 7: return "светильник DALI яркость";
    case 8: return "группа DALI вкл/выкл";
    case 9: return "группа DALI яркость";
  }
  return "действие 0x" + _hex2(static_cast<std::uint64_t>(code & 0xFF));
}

int Dav::_i16(std::span<const std::uint8_t> data, std::size_t i) {
  // The cast through int16_t restores the sign: FF 38 is 0xFF38 and becomes -200, which _temp
  // shows as "-2.00 °C".
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(be16(data, i)));
}

std::string Dav::_tenths(long long v) {
  if (v % 10 == 0) return dec(v / 10);
  return fixedPoint(v, 1);
}

std::string Dav::_temp(int v, int valid) {
  // The two sentinels are tested before the valid flag, so a missing sensor or a lost link is
  // named as such even when the flag is 0. Both lie far below the -55 °C a DS18B20 can measure, so
  // no real reading is hidden.
  if (v == -9900) return "датчика нет";
  if (v == -9800) return "нет связи с датчиком";
  if (valid == 0) return "нет данных";
  // 85.00 °C is the DS18B20's power-on value, shown before a first conversion. A true reading of
  // exactly 85.00 therefore gets this text as well.
  if (v == 8500) return "датчик не готов";
  return fixedPoint(v, 2) + " °C";
}

std::string Dav::_dht(int status, unsigned humidity, int temperature) {
  // With any other status neither number is printed, so stale or empty readings are not mistaken
  // for measurements. Both values are in hundredths: a humidity of 4550 reads "45.50 %".
  if (status != 0x11) return "датчик не отвечает";
  return "влажность " + fixedPoint(humidity, 2) + " % · " + fixedPoint(temperature, 2) + " °C";
}

std::string Dav::_rom(std::span<const std::uint8_t> data, std::size_t i) { return romHex(data, i); }

std::string Dav::_key(std::span<const std::uint8_t> data, std::size_t i, bool reversed) {
  std::string out;
  // 23 characters are eight hex pairs and seven colons.
  out.reserve(23);
  for (std::size_t k = 0; k < 8; ++k) {
    if (k > 0) out.push_back(':');
    appendHex(out, data[i + (reversed ? 7 - k : k)], 2);
  }
  return out;
}

// All eight bytes must match; a key that differs in a single byte counts as a real one.
bool Dav::_isErasedKey(std::span<const std::uint8_t> data, std::size_t i) {
  static constexpr std::uint8_t kErased[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  for (std::size_t k = 0; k < 8; ++k) {
    if (data[i + k] != kErased[k]) return false;
  }
  return true;
}

std::string Dav::_uptime(std::uint32_t s) {
  const std::uint32_t d = s / 86400;
  const std::uint32_t h = (s % 86400) / 3600;
  const std::uint32_t m = (s % 3600) / 60;
  const std::uint32_t r = s % 60;
  std::string out;
  out.reserve(48);
  // Once a larger unit is printed, the smaller ones follow even when they are zero, and seconds
  // always appear: 3605 reads "1 ч 0 мин 5 с (3605 с)". Dropping `d > 0` from the later conditions
  // would leave gaps, such as days followed directly by minutes.
  if (d > 0) {
    appendDec(out, d);
    out += " д ";
  }
  if (d > 0 || h > 0) {
    appendDec(out, h);
    out += " ч ";
  }
  if (d > 0 || h > 0 || m > 0) {
    appendDec(out, m);
    out += " мин ";
  }
  appendDec(out, r);
  out += " с (";
  appendDec(out, s);
  out += " с)";
  return out;
}

// Needs 13 bytes; both callers check this. The layout is rule, input, reason, threshold (3–4),
// target, action, value, return delay (8–9), enabled flag, label (11–12). The target precedes the
// action on the wire but follows it in the text.
std::string Dav::_dependency(std::span<const std::uint8_t> b) {
  std::string out = "правило " + plus1(b[0]);
  // A slot counts as empty when input, reason, target and action are all zero. The named reason
  // and action codes start at 1, so a rule that uses them never matches, even for the first input
  // and first target.
  if (b[1] == 0 && b[2] == 0 && b[5] == 0 && b[6] == 0) return out + " · пусто";
  std::string reason;
  // For reason 11 the two threshold bytes are separate durations in tenths of a second: 5 and 20
  // read "от 0.5 до 2 с". For other reasons they form one signed number, printed unscaled.
  if (b[2] == 11) {
    reason = "удержание от " + _tenths(b[3]) + " до " + _tenths(b[4]) + " с";
  } else {
    reason = _reasonName(b[2]) + " " + dec(_i16(b, 3));
  }
  const unsigned back = be16(b, 8);
  out += " · вход " + plus1(b[1]) + ": " + reason + " → " + _actionName(b[6]) + " " + plus1(b[5]) +
         " = " + dec(b[7]);
  // A zero delay means there is no return step, so the phrase is left out; 50 reads "возврат через
  // 5 с".
  if (back != 0) out += ", возврат через " + _tenths(back) + " с";
  out += " · ";
  out += b[10] != 0 ? "включено" : "выключено";
  out += " · метка " + dec(be16(b, 11));
  return out;
}

}  // namespace quorl
