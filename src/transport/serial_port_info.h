#pragma once
// One serial port as the system lists it, with the texts the connection panel shows for it.
#include <QString>

#include <optional>

namespace quorl {

struct SerialPortInfo {
  QString name;                         // the system's name of the port, e.g. COM3 or /dev/ttyUSB0
  QString description;                  // the library's description; empty when it has none
  std::optional<QString> manufacturer;  // USB manufacturer string
  std::optional<int> vendorId;          // USB vendor id
  std::optional<int> productId;         // USB product id
  std::optional<QString> byId;          // the stable udev name, /dev/serial/by-id/…, when it has one

  // The name to keep in a record: the stable by-id name when there is one, else the name.
  QString stableName() const { return byId.value_or(name); }
  // True when `portName` (as a record keeps it) is this port.
  bool isNamed(const QString& portName) const { return portName == name || (byId && portName == *byId); }
  // Everything known of the port on one line, for the port list: the label, then the by-id name,
  // then the manufacturer and the USB ids, joined by " · ".
  QString details() const;

  // "COM3 — USB Serial Port (COM3)"; the name alone when the description is empty or repeats it.
  QString label() const;
  // "VID:PID 0403:6001" when both USB ids are known; none otherwise.
  std::optional<QString> usbId() const;

  bool operator==(const SerialPortInfo&) const = default;
};

}  // namespace quorl
