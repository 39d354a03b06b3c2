#pragma once
// The serial ports present on the machine, for the connection panel's port list.
//
// A port's description and USB ids are asked of the library only the first time its name is
// seen; while the port stays present the remembered description is re-used, so a refresh costs
// one listing. The memory is module-wide and kept for the whole run; call from one thread.
#include <QString>

#include <vector>

#include "transport/serial_port_info.h"

namespace quorl {

class SerialPortScanner {
 public:
  SerialPortScanner() = delete;

  // The ports present now, in the library's order; empty when the library cannot list them.
  // A port that cannot be described is listed by its name alone.
  static std::vector<SerialPortInfo> list();
  // Empties the memory, so that the next `list` describes every port afresh.
  static void forget();

  // Where udev keeps the stable names ("/dev/serial/by-id"); each symlink there names the port
  // it resolves to. Looked at on every listing (a replug may move a name to another port).
  static void setByIdDirectory(const QString& path);
  static QString byIdDirectory();
};

}  // namespace quorl
