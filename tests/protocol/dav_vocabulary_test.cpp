// The DAV vocabulary: names, CRC, status and error texts, reply and event sentences, formatters.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/bytes.h"
#include "protocol/dav_vocabulary.h"

namespace quorl {
namespace {

// Turns spaced hex into the bytes the Dav calls take, so the tables below read like frame dumps.
// Runs of spaces are accepted, which the long 0xF5 row uses to set its groups apart.
ByteArray hex(std::string_view text) { return Bytes::parseHexInput(text); }

// The delimiter 0x7E stays outside the CRC: the sum starts at the byte after it and runs up to the
// last data byte. Only the nine bytes 02 to FE count in the UPTIME request.
TEST(DavCrc, MatchesTheCcittFalseCheckValueAndTheUptimeRequest) {
  const std::string digits = "123456789";
  EXPECT_EQ(Dav::crc16({reinterpret_cast<const std::uint8_t*>(digits.data()), digits.size()}), 0x29B1);
  // Bytes 1..9 of the UPTIME GET request with ID 1.
  EXPECT_EQ(Dav::crc16(hex("02 00 00 00 00 01 00 01 FE")), 0x9541);
  // With no input the result is the start value 0xFFFF, so a CRC of 0xFFFF does not by itself show
  // that data was read.
  EXPECT_EQ(Dav::crc16({}), 0xFFFF);
  // Continuing a CRC over a second piece gives the CRC of the whole.
  const auto whole = hex("02 01 00 00 00 07 00 05 05 02 01 00 14");
  // The cut after 5 of 13 bytes falls inside the four-byte ID, so the pieces match no field
  // boundary. Passing the first CRC on as the start value works because crc16 applies no final
  // step that would have to be undone.
  const auto first = std::span(whole).first(5);
  EXPECT_EQ(Dav::crc16Update(Dav::crc16(first), std::span(whole).subspan(5)), Dav::crc16(whole));
  EXPECT_EQ(Dav::crc16(whole), 0x8E1C);
}

// Codes without a name must still give readable text: a flag falls back to FLAG plus hex, a
// command to its bare hex code. Thus 254 gives "0xFE UPTIME", but 42 gives just "0x2A" with no
// trailing space.
TEST(DavNames, FlagsCommandsAndTheirLabels) {
  EXPECT_EQ(Dav::flagName(0), "GET");
  EXPECT_EQ(Dav::flagName(1), "SET");
  EXPECT_EQ(Dav::flagName(2), "EVENT");
  EXPECT_EQ(Dav::flagName(3), "FLAG 0x03");
  EXPECT_EQ(Dav::flagName(0xAB), "FLAG 0xAB");
  EXPECT_EQ(Dav::_cmdLabel(254), "0xFE UPTIME");
  EXPECT_EQ(Dav::_cmdLabel(42), "0x2A");
  EXPECT_EQ(Dav::_cmdLabel(0x0E), "0x0E");
  EXPECT_EQ(Dav::_cmdLabel(0x15), "0x15 SWITCH_DEVICE_REMOVE");
  // The digit counts are minimums, not limits: 5 is padded to "05", while 0x1A2 keeps its third
  // digit instead of being cut to "A2".
  EXPECT_EQ(Dav::_hex2(5), "05");
  EXPECT_EQ(Dav::_hex2(0x1A2), "1A2");
  EXPECT_EQ(Dav::_hex4(0xBEF), "0BEF");
  // Counts the named codes across the whole byte range. Adding or dropping a command name changes
  // the total, so 59 has to be updated together with the table.
  int named = 0;
  for (int code = 0; code < 256; ++code) named += Dav::commandName(code).empty() ? 0 : 1;
  EXPECT_EQ(named, 59);
}

struct ErrorCase {
  int command;
  int error;
  // nullopt means that errorText must report no text for the pair, which differs from returning an
  // empty string.
  std::optional<std::string> text;
};

// The same number can mean different things under different commands, so the lookup needs both.
// 0xF1 is one silent lamp for 0x7D but an empty group for 0x7E, and 0xFF has a text for 0x74 but
// none for 0x75.
TEST(DavErrorText, CommonAndPerCommandNumbers) {
  // The expected guard text is built from the constant, high byte first, so this row follows a
  // changed guard word without being edited.
  const std::string guard = Dav::_hex2(kDavEraseGuardWord >> 8) + " " + Dav::_hex2(kDavEraseGuardWord & 0xFF);
  const ErrorCase cases[] = {
      {0x05, 0xBB, "неизвестная команда"},
      {0x7E, 0xE9, "неверная версия протокола"},
      {0x00, 0xEA, "не сошлась CRC"},
      {0xFE, 0xEB, "len не соответствует длине кадра"},
      {0x34, 0x03, "яркость вне границ или канал вне 1–5"},
      {0x33, 0x03, "канал вне 1–5"},
      {0x7D, 0xF1, "светильник не ответил"},
      {0x7E, 0xF1, "не ответил никто — группа пуста"},
      {0x74, 0xFF, "неверный флаг"},
      {0x75, 0xFF, std::nullopt},
      {0x3A, 0xFE, "пустой код в модуле диммера или ШИМ"},
      {0x18, 0x1B, "команда 0x18 только для чтения"},
      {0x09, 0xA5, "не удалось применить привязку"},
      {0xF3, 0x00, "EEPROM неисправна"},
      {0x16, 0x30, "неверное защитное слово, нужно " + guard},
      {0x0F, 0x30, "слот вне 1–100"},
      {0x05, 0x02, std::nullopt},
      {0x2A, 0x01, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Dav::errorText(c.command, c.error), c.text) << "command " << c.command << " error " << c.error;
  }
  // Two digits, a space and two digits make 5. A guard word wider than 16 bits would print a
  // longer first part, because _hex2 does not cut, and would fail here.
  EXPECT_EQ(guard.size(), 5U);
}

struct TextCase {
  int command;
  const char* data;  // hex, after the command byte
  // nullopt stands for data that yields no sentence, such as a frame too short for its layout.
  std::optional<std::string> text;
};

// The first byte is the status and, after 0xFE, the second is the error number. Its text in
// brackets comes from the same per-command meanings as errorText; an unknown number such as 0x77
// is shown alone, and the byte after it is ignored.
TEST(DavStatusLabel, SuccessErrorAndOtherStatus) {
  const TextCase cases[] = {
      {0x34, "FE 03", "errCode 0xFE — ошибка, errNum 0x03 (яркость вне границ или канал вне 1–5)"},
      {0x05, "FE", "errCode 0xFE — ошибка"},
      {0x05, "FE 77 00", "errCode 0xFE — ошибка, errNum 0x77"},
      {0x05, "FF 02 01", "errCode 0xFF — успех"},
      {0x05, "12", "errCode 0x12"},
  };
  // Each row here must have a text, since the optional is dereferenced without a check.
  for (const auto& c : cases) EXPECT_EQ(Dav::_statusLabel(c.command, hex(c.data)), *c.text) << c.data;
}

// The status is settled before any layout is read: a lone FF gives a plain success, FE gives an
// error, and 00 gives nothing. Only data after FF reaches the layouts, and data that is too short
// gives nullopt rather than a partial sentence.
TEST(DavDescribeReply, StatusStepsAndEveryReplyLayout) {
  // Multi-byte values are mostly high byte first, so 01 F4 is 500, but 0xFB and 0xF5 send the low
  // byte first: 78 56 34 12 becomes 0x12345678. Numbers mostly count from zero, so input byte 02
  // prints as 3, yet 0x0A, 0x0D and the 0x03 reply print theirs unchanged. In group masks bit 0 is
  // group 1, so 80 01 gives groups 1 and 16. In rules 00 19 is 25 tenths, printed as 2.5 s.
  const TextCase cases[] = {
      // status steps
      {0xF3, "FF", "EEPROM исправна"},
      {0x05, "FF", "ок"},
      {0x05, "", std::nullopt},
      {0x34, "FE 03", "ошибка 0x03 — яркость вне границ или канал вне 1–5"},
      {0x12, "FE EA", "ошибка 0xEA — не сошлась CRC"},
      {0x05, "FE", "ошибка без кода"},
      {0x05, "FE 77", "ошибка 0x77"},
      {0x05, "00 01", std::nullopt},
      {0x06, "FF 01", std::nullopt},
      {0xF3, "FF 01", std::nullopt},
      {0x2A, "FF 01", std::nullopt},
      // layouts
      {0x01, "FF 02 05 01 00 32 01 F4 00 00 01 02 01",
       "вход 3 · уровень 1 · счётчик 258 · период 5 с · маска 1 · антидребезг 50 мс · порог нажатия 500 мс"},
      {0x01, "FF 02 05 01 00 32 01 F4 00 00 01 02", std::nullopt},
      {0x02, "FF 16 01 0C E4", "вход 23 · 3300 мВ · события вкл"},
      {0x03, "FF 01 01 0C 08 66", "вход 1 · разрешение 12 · 21.50 °C · события вкл"},
      {0x04, "FF 00 00 11 12 34 FF 38", "вход 1 · влажность 46.60 % · -2.00 °C · события выкл"},
      {0x04, "FF 00 00 00 12 34 FF 38", "вход 1 · датчик не отвечает · события выкл"},
      {0x05, "FF 02 01", "реле 3 → вкл"},
      {0x07, "FF 02 01", "включены реле: 1, 2"},
      {0x07, "FF 00 00 00", "все 3 реле выключены"},
      {0x09, "FF 00 01 02", "вход 1 → ШИМ, канал 3"},
      {0x09, "FF 00 07 02", "вход 1 → объект 0x07, номер 3"},
      {0x0A, "FF 04 00 01 02 03 04 05 06 07 08", "вход 4 · последний ключ 08:07:06:05:04:03:02:01"},
      {0x0D, "FF 03 11 22 33 44 55 66 77 88", "слот 3 · пусто"},
      {0x0D, "FF 03 01 02 03 04 05 06 07 08", "слот 3 · ключ 08:07:06:05:04:03:02:01"},
      {0x0F, "FF 04 02 01 01 F4 06 01 01 00 19 01 00 07",
       "правило 5 · вход 3: ADC меньше 500 → реле 7 = 1, возврат через 2.5 с · включено · метка 7"},
      {0x0F, "FF 00 00 0B 05 1E 00 02 64 00 00 00 00 00",
       "правило 1 · вход 1: удержание от 0.5 до 3 с → диммер вкл/выкл 1 = 100 · выключено · метка 0"},
      {0x0F, "FF 09 00 00 00 00 00 00 00 00 00 00 00 00", "правило 10 · пусто"},
      {0x0F, "FF 00 01 0C FF FE 00 0A 00 00 00 01 00 00",
       "правило 1 · вход 2: причина 0x0C -2 → действие 0x0A 1 = 0 · включено · метка 0"},
      {0x14, "FF 00 00", "Config ID 0x0000 (0) — контроллер перезагружался или не программировался"},
      {0x14, "FF 12 34", "Config ID 0x1234 (4660)"},
      {0x17, "FF 00 02 28 FF 00 11 22 33 44 55", "вход 1 · датчиков 2: 28FF001122334455"},
      {0x17, "FF 00 02 28 FF 00 11 22 33 44 55 28 00 00 00 00 00 00 01",
       "вход 1 · датчиков 2: 28FF001122334455, 2800000000000001"},
      {0x17, "FF 04 00", "вход 5 · датчиков 0"},
      {0x18, "FF 00 01 28 01 02 03 04 05 06 07 01 08 66", "вход 1 · датчиков 1: 2801020304050607 21.50 °C"},
      {0x18, "FF 00 02 28 01 02 03 04 05 06 07 00 08 66 28 01 02 03 04 05 06 08 01 D9 54",
       "вход 1 · датчиков 2: 2801020304050607 нет данных; 2801020304050608 датчика нет"},
      {0x19, "FF 00 00 3C", "вход 1 · период опроса 60 с"},
      {0x32, "FF 00 0A 5A", "канал 1 · границы 10–90 %"},
      {0x33, "FF 04 00", "канал 5 → выкл"},
      {0x42, "FF 00 01", "канал 1 → вкл"},
      {0x34, "FF 01 32", "канал 2 · яркость 50 %"},
      {0x35, "FF 00 19", "канал 1 · разгорание 2.5 с"},
      {0x44, "FF 00 1E", "канал 1 · разгорание 3 с"},
      {0x36, "FF 01 01", "канал 2 · дискретный режим"},
      {0x45, "FF 01 00", "канал 2 · обычный режим"},
      {0x41, "FF 00 0A 80", "канал 1 · границы 10–128"},
      {0x43, "FF 00 FF", "канал 1 · яркость 255"},
      {0x74, "FF 05", "светильников на шине: 5"},
      {0x75, "FF 00 01", "светильник 1 → вкл (кэш ПЛК)"},
      {0x76, "FF 3F FE", "светильник 64 · яркость 254 (кэш ПЛК)"},
      {0x79, "FF 02 80 01", "светильник 3 · группы 1, 16"},
      {0x77, "FF 00 00 00", "светильник 1 · ни в одной группе"},
      {0x7A, "FF 0F 00", "группа 16 → выкл (кэш ПЛК)"},
      {0x7B, "FF 00 10", "группа 1 · яркость 16 (кэш ПЛК)"},
      {0x7C, "FF 00 10", "светильник 1 · яркость 16 (с шины)"},
      {0x7D, "FF 00 01", "светильник 1 → вкл (с шины)"},
      {0x7E, "FF 02 64", "группа 3 · яркость 100 (с шины)"},
      {0x7F, "FF 02 00", "группа 3 → выкл (с шины)"},
      {0xF4, "FF 00 00 00 01 00 00 00 02 00 00 00 03 00 00 00 04 00 00 00 05 00 00 00 06",
       "счётчики задач: 1, 2, 3, 4, 5, 6"},
      {0xF4, "FF 00 00 00 01 00 00 00 02 00 00 00 03 00 00 00 04 00 00 00 05 00 00 00 06 00 00 01 00",
       "счётчики задач: 1, 2, 3, 4, 5, 6 · прерываний диммера 256"},
      {0xF5,
       "FF 05 00 00 00  0A 00 00 00 09 00 00 00 01 00 00 00 00 00 00 00 02 00 00 00"
       "  00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
       "  07 00 00 00 07 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00  01 00",
       "восстановлений I2C 5 · вход 1: всего 10, ок 9, CRC 1, нет ответа 0, повторов 2 · "
       "вход 3: всего 7, ок 7, CRC 0, нет ответа 0, повторов 0"},
      {0xF6, "FF 00 08", "вход 1: режим DALI"},
      {0xF6, "FF 01 07", "вход 2: режим 0x07"},
      {0xFB, "FF 78 56 34 12", "серийный номер 0x12345678"},
      {0xFD, "FF 01 02 03 04 05 06 18 01", "прошивка 1-2-3-4 · сборка 05.06.2024 · тип устройства 0x01 (Morvane)"},
      {0xFD, "FF 01 02 03 04 1F 0C 19 02 09 1E",
       "прошивка 1-2-3-4 · сборка 31.12.2025 09:30 · тип устройства 0x02"},
      {0xFE, "FF 00 01 5F 90", "аптайм 1 д 1 ч 0 мин 0 с (90000 с)"},
      {0xFE, "FF 00 01 5F", std::nullopt},
  };
  for (const auto& c : cases) {
    // The command label and the input hex go into the message because a mismatch in a loop would
    // otherwise not show which row failed.
    EXPECT_EQ(Dav::_describeReply(c.command, hex(c.data)), c.text) << Dav::_cmdLabel(c.command) << ": " << c.data;
  }
}

// Events carry no status byte, so the layout starts at the first data byte. Their layouts are
// separate from the replies even for the same command: 0x77 names one group here, so 03 is group
// 4, where the reply holds a mask. A 0x0A key prints in the order sent, not reversed. 0xFE and
// 0x35 have reply sentences but no event sentence.
TEST(DavDescribeEvent, EveryEventLayout) {
  const TextCase cases[] = {
      {0x01, "00 00 00 00 00 07 02 03 E8 01", "вход 1 · уровень 1 · счётчик 7 · нажатий 2 · удержание 1000 мс"},
      {0x01, "00 00 00 00 00 07 02 03 E8", std::nullopt},
      {0x02, "16 0C E4", "вход 23 · 3300 мВ"},
      {0x03, "00 0C 08 66", "вход 1 · разрешение 12 · 21.50 °C"},
      {0x03, "00 00 D9 54", "вход 1 · разрешение 0 · датчика нет"},
      {0x04, "00 11 12 34 08 66", "вход 1 · влажность 46.60 % · 21.50 °C"},
      {0x05, "15 00", "реле 22 → выкл"},
      {0x05, "15", std::nullopt},
      {0x0A, "04 00 01 02 03 04 05 06 07 08", "вход 4 · ключ 01:02:03:04:05:06:07:08"},
      {0x0F, "00 00 0A 00 03 01 01 00 00 00 01 00 2A",
       "правило 1 · вход 1: число нажатий 3 → реле 2 = 0 · включено · метка 42"},
      {0x18, "00 FF 28 01 02 03 04 05 06 07 00 00 00", "вход 1 · датчик 2801020304050607 пропал с линии"},
      {0x18, "01 00 28 01 02 03 04 05 06 07 0C 08 66",
       "вход 2 · датчик 1 (2801020304050607) · разрешение 12 · 21.50 °C"},
      {0x33, "01 01", "канал 2 → вкл"},
      {0x42, "01 00", "канал 2 → выкл"},
      {0x34, "00 32", "канал 1 · яркость 50 %"},
      {0x36, "00 01", "канал 1 · дискретный режим"},
      {0x45, "00 00", "канал 1 · обычный режим"},
      {0x43, "00 32", "канал 1 · яркость 50"},
      {0x74, "03", "светильников на шине: 3"},
      {0x75, "00 00", "светильник 1 → выкл"},
      {0x76, "00 32", "светильник 1 · яркость 50"},
      {0x77, "00 03", "светильник 1 добавлен в группу 4"},
      {0x78, "01 00", "светильник 2 убран из группы 1"},
      {0x7A, "00 01", "группа 1 → вкл"},
      {0x7B, "00 32", "группа 1 · яркость 50"},
      {0xFE, "00 00 00 10", std::nullopt},
      {0x35, "00 10", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Dav::_describeEvent(c.command, hex(c.data)), c.text) << Dav::_cmdLabel(c.command) << ": " << c.data;
  }
}

// The fault values -9900 and -9800 are tested before the valid flag, so they keep their own texts
// even when the flag is 0. The flag comes next, and 8500 is tested last: with flag 0 it reads as
// no data, with flag 1 as not ready. Swapping these steps changes the texts.
TEST(DavFormatters, TemperatureChecksRunInOrder) {
  struct Case {
    int v;
    int valid;
    const char* text;
  };
  const Case cases[] = {
      {-9900, 1, "датчика нет"},       {-9900, 0, "датчика нет"},    {-9800, 0, "нет связи с датчиком"},
      {2150, 0, "нет данных"},         {8500, 0, "нет данных"},      {8500, 1, "датчик не готов"},
      {-200, 1, "-2.00 °C"},           {-50, 1, "-0.50 °C"},         {2150, 1, "21.50 °C"},
      {5, 1, "0.05 °C"},               {0, 1, "0.00 °C"},
  };
  for (const auto& c : cases) EXPECT_EQ(Dav::_temp(c.v, c.valid), c.text) << c.v << "/" << c.valid;
  // Two bytes, high one first, are read as a signed number at the given offset: D9 54 is 55636,
  // less 65536 gives -9900. Read as unsigned, the fault values would never match.
  EXPECT_EQ(Dav::_i16(hex("D9 54"), 0), -9900);
  EXPECT_EQ(Dav::_i16(hex("00 21 34"), 1), 8500);
  EXPECT_EQ(Dav::_i16(hex("FF 38"), 0), -200);
  // Humidity is in hundredths too, so 4660 is 46.60. The state 0x10 differs from 0x11 only in its
  // low digit, yet it drops both readings.
  EXPECT_EQ(Dav::_dht(0x11, 4660, -5), "влажность 46.60 % · -0.05 °C");
  EXPECT_EQ(Dav::_dht(0x10, 4660, -5), "датчик не отвечает");
}

TEST(DavFormatters, TenthsUptimeKeysAndNames) {
  // A zero fraction is left out, so 30 tenths print as "3"; 65535 is the largest value two bytes
  // can carry.
  EXPECT_EQ(Dav::_tenths(25), "2.5");
  EXPECT_EQ(Dav::_tenths(30), "3");
  EXPECT_EQ(Dav::_tenths(0), "0");
  EXPECT_EQ(Dav::_tenths(5), "0.5");
  EXPECT_EQ(Dav::_tenths(65535), "6553.5");

  // Leading units that are zero are skipped, but once a unit is printed every smaller one follows,
  // even at zero: 3600 gives hours, minutes and seconds.
  EXPECT_EQ(Dav::_uptime(59), "59 с (59 с)");
  EXPECT_EQ(Dav::_uptime(61), "1 мин 1 с (61 с)");
  EXPECT_EQ(Dav::_uptime(3600), "1 ч 0 мин 0 с (3600 с)");
  EXPECT_EQ(Dav::_uptime(86400), "1 д 0 ч 0 мин 0 с (86400 с)");
  EXPECT_EQ(Dav::_uptime(90000), "1 д 1 ч 0 мин 0 с (90000 с)");
  // The largest 32-bit count must not turn negative: 49710 days take 4294944000 s, and the
  // remaining 23295 s are 6 h 28 min 15 s.
  EXPECT_EQ(Dav::_uptime(4294967295U), "49710 д 6 ч 28 мин 15 с (4294967295 с)");

  // The extra leading byte shows that the formatters start at the offset they are given and take
  // eight bytes from there.
  const auto key = hex("00 0A 1B 2C 3D 4E 5F 60 71");
  EXPECT_EQ(Dav::_key(key, 1), "0A:1B:2C:3D:4E:5F:60:71");
  EXPECT_EQ(Dav::_key(key, 1, true), "71:60:5F:4E:3D:2C:1B:0A");
  EXPECT_EQ(Dav::_rom(key, 1), "0A1B2C3D4E5F6071");
  // An empty slot is marked by one exact byte sequence, and order matters: with the last two bytes
  // swapped it counts as a real key. The 0x0D reply prints such a slot as empty.
  EXPECT_TRUE(Dav::_isErasedKey(hex("00 11 22 33 44 55 66 77 88"), 1));
  EXPECT_FALSE(Dav::_isErasedKey(hex("00 11 22 33 44 55 66 88 77"), 1));

  EXPECT_EQ(Dav::_portMode(5), "DS18B20_BUS");
  EXPECT_EQ(Dav::_portMode(6), "0x06");
  EXPECT_EQ(Dav::_ctrlObj(3), "группа DALI");
  // The fallback ends in a word for "number" so that the caller can append the channel, as in the
  // 0x09 reply for object 0x07.
  EXPECT_EQ(Dav::_ctrlObj(4), "объект 0x04, номер");
  EXPECT_EQ(Dav::_reasonName(9), "фронт/спад, маска");
  // Reason 0x0B has no entry in this table although rule sentences do describe it: they format its
  // two hold limits themselves.
  EXPECT_EQ(Dav::_reasonName(11), "причина 0x0B");
  EXPECT_EQ(Dav::_actionName(9), "группа DALI яркость");
  EXPECT_EQ(Dav::_actionName(0), "действие 0x00");
}

}  // namespace
}  // namespace quorl
