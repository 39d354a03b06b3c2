#pragma once
// The serial ports present on the machine, for the connection panel's port list.
//
// A port's description and USB ids are asked of the library only the first time its name is
// seen; while the port stays present the remembered description is re-used, so a refresh costs
// one listing. The memory is module-wide and kept for the whole run; call from one thread.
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
};

}  // namespace quorl
