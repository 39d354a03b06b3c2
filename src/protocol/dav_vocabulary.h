#pragma once
// The vocabulary of the DAV protocol: frame constants, command codes and names, the CRC, the
// status and error texts, and the Russian sentences that explain replies and events.
// Everything here is a stateless function of (command code, data bytes).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quorl {

// Frame layout: 7E | version | flag | ID(4) | length(2) | command | data | CRC(2).
inline constexpr std::uint8_t kDavStartByte = 0x7E;
inline constexpr std::uint8_t kDavVersion = 2;     // every frame this program builds
inline constexpr std::size_t kDavHeaderSize = 9;   // start byte to length field, inclusive
inline constexpr std::size_t kDavMinLength = 1;    // length field: command byte + data bytes
inline constexpr std::size_t kDavMaxLength = 512;
inline constexpr std::size_t kDavFrameOverhead = 11;  // frame size = length + 11
inline constexpr std::uint8_t kDavStatusOk = 0xFF;
inline constexpr std::uint8_t kDavStatusError = 0xFE;

// The controller's 16-bit erase guard word, sent big-endian with EEPROM_ERASE and named in the
// text of its error 0x30. The firmware fixes the value; change it here and only here.
// 0xA55A: alternating bit halves that neither an idle line (00/FF) nor a stuck bit produces.
inline constexpr std::uint16_t kDavEraseGuardWord = 0xA55A;

// The flag byte.
struct DavFlag {
  static constexpr std::uint8_t get = 0;    // read request or its reply
  static constexpr std::uint8_t set = 1;    // write request or its reply
  static constexpr std::uint8_t event = 2;  // unsolicited report of the controller
};

// Command codes, named after the controller's command names (UPTIME → uptime).
struct DavCommand {
  static constexpr std::uint8_t discrete = 0x01;
  static constexpr std::uint8_t adc = 0x02;
  static constexpr std::uint8_t ds18b20 = 0x03;
  static constexpr std::uint8_t dht = 0x04;
  static constexpr std::uint8_t relay = 0x05;
  static constexpr std::uint8_t relayTest = 0x06;
  static constexpr std::uint8_t relayReadAll = 0x07;
  static constexpr std::uint8_t daliMode = 0x08;
  static constexpr std::uint8_t switchDevice = 0x09;
  static constexpr std::uint8_t ibutton = 0x0A;
  static constexpr std::uint8_t ibuttonLearn = 0x0B;
  static constexpr std::uint8_t ibuttonErase = 0x0C;
  static constexpr std::uint8_t ibuttonKey = 0x0D;
  static constexpr std::uint8_t depSet = 0x0F;
  static constexpr std::uint8_t depEnable = 0x10;
  static constexpr std::uint8_t depDisableAll = 0x11;
  static constexpr std::uint8_t allDiscrete = 0x12;
  static constexpr std::uint8_t discreteCntSet = 0x13;
  static constexpr std::uint8_t configId = 0x14;
  static constexpr std::uint8_t switchDeviceRemove = 0x15;
  static constexpr std::uint8_t eepromErase = 0x16;
  static constexpr std::uint8_t ds18b20Bus = 0x17;
  static constexpr std::uint8_t ds18b20BusTemp = 0x18;
  static constexpr std::uint8_t ds18b20Period = 0x19;
  static constexpr std::uint8_t dimmerSave = 0x30;
  static constexpr std::uint8_t dimmerMinMax = 0x32;
  static constexpr std::uint8_t dimmerEnable = 0x33;
  static constexpr std::uint8_t dimmerLevel = 0x34;
  static constexpr std::uint8_t dimmerUptime = 0x35;
  static constexpr std::uint8_t dimmerDiscret = 0x36;
  static constexpr std::uint8_t pwmLevelRaw = 0x3D;
  static constexpr std::uint8_t pwmSave = 0x3F;
  static constexpr std::uint8_t pwmMinMax = 0x41;
  static constexpr std::uint8_t pwmEnable = 0x42;
  static constexpr std::uint8_t pwmLevel = 0x43;
  static constexpr std::uint8_t pwmUptime = 0x44;
  static constexpr std::uint8_t pwmDiscret = 0x45;
  static constexpr std::uint8_t daliInit = 0x74;
  static constexpr std::uint8_t daliUnitEna = 0x75;
  static constexpr std::uint8_t daliUnitLevel = 0x76;
  static constexpr std::uint8_t daliUnitAddGrp = 0x77;
  static constexpr std::uint8_t daliUnitDelGrp = 0x78;
  static constexpr std::uint8_t daliUnitQryGrp = 0x79;
  static constexpr std::uint8_t daliGroupEna = 0x7A;
  static constexpr std::uint8_t daliGroupLevel = 0x7B;
  static constexpr std::uint8_t daliUnitRealLevel = 0x7C;
  static constexpr std::uint8_t daliUnitRealEna = 0x7D;
  static constexpr std::uint8_t daliGroupRealLevel = 0x7E;
  static constexpr std::uint8_t daliGroupRealEna = 0x7F;
  static constexpr std::uint8_t testEeprom = 0xF3;
  static constexpr std::uint8_t taskStats = 0xF4;
  static constexpr std::uint8_t portStats = 0xF5;
  static constexpr std::uint8_t portMode = 0xF6;
  static constexpr std::uint8_t factory = 0xF7;
  static constexpr std::uint8_t serial = 0xFB;
  static constexpr std::uint8_t rtc = 0xFC;
  static constexpr std::uint8_t fwVersion = 0xFD;
  static constexpr std::uint8_t uptime = 0xFE;
  static constexpr std::uint8_t reboot = 0xFF;
};

// Stateless protocol helpers; no instances. Data spans are the frame's bytes after the command
// byte unless a function says otherwise.
class Dav {
 public:
  Dav() = delete;

  // CRC-16/CCITT-FALSE (poly 0x1021, init 0xFFFF, no reflection, no final XOR) of `bytes`.
  // A frame's CRC covers its bytes from the version byte through the last data byte.
  static std::uint16_t crc16(std::span<const std::uint8_t> bytes);
  // Continues a CRC over further bytes (start with 0xFFFF).
  static std::uint16_t crc16Update(std::uint16_t crc, std::span<const std::uint8_t> bytes);

  // "GET", "SET", "EVENT", or "FLAG 0x" + two hex digits.
  static std::string flagName(int flag);
  // The controller's name of a command code ("UPTIME"), empty when the code has none.
  static std::string_view commandName(int command);
  // Text of an error number for a command, none when the pair has no text.
  static std::optional<std::string> errorText(int command, int errorNumber);

  // Upper-case hex, left-padded with "0" to at least 2 (4) digits.
  static std::string _hex2(std::uint64_t value);
  static std::string _hex4(std::uint64_t value);

  // "0x" + hex2, then " " + name when the code has one: "0xFE UPTIME", "0x2A".
  static std::string _cmdLabel(int command);
  // Label of the status field of a reply; `data` starts with the status byte.
  static std::string _statusLabel(int command, std::span<const std::uint8_t> data);
  // Interpretation of a reply (`data` starts with the status byte) or of an event; none when
  // the command or the data length has no text.
  static std::optional<std::string> _describeReply(int command, std::span<const std::uint8_t> data);
  static std::optional<std::string> _describeEvent(int command, std::span<const std::uint8_t> data);

  // Formatters of the interpretation texts.
  static std::string _portMode(int mode);
  static std::string _ctrlObj(int kind);
  static std::string _reasonName(int code);
  static std::string _actionName(int code);
  // Signed big-endian 16-bit number at `i`.
  static int _i16(std::span<const std::uint8_t> data, std::size_t i);
  // v / 10: one decimal unless v is a multiple of 10 ("2.5", "3", "0").
  static std::string _tenths(long long v);
  // Temperature in hundredths of a degree with its valid flag ("21.50 °C", "датчика нет", …).
  static std::string _temp(int v, int valid);
  // DHT reading: status 0x11 is a good one.
  static std::string _dht(int status, unsigned humidity, int temperature);
  // The 8 bytes from `i` as hex pairs without separators (a 1-Wire ROM code).
  static std::string _rom(std::span<const std::uint8_t> data, std::size_t i);
  // The 8 bytes from `i` as hex pairs joined with ":", in reverse order when `reversed`.
  static std::string _key(std::span<const std::uint8_t> data, std::size_t i, bool reversed = false);
  // The 8 bytes from `i` read 11 22 33 44 55 66 77 88: an erased key slot.
  static bool _isErasedKey(std::span<const std::uint8_t> data, std::size_t i);
  // "1 д 1 ч 0 мин 0 с (90000 с)".
  static std::string _uptime(std::uint32_t seconds);
  // A rule of the dependency module (13 bytes).
  static std::string _dependency(std::span<const std::uint8_t> data);
};

}  // namespace quorl
