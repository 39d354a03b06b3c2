/*
 * Builds a port's display texts from its stored fields.
 */
#include "transport/serial_port_info.h"

namespace quorl {

namespace {

// Four upper-case hex digits, zero-padded.
QString usbHex(int id) { return QStringLiteral("%1").arg(id, 4, 16, QLatin1Char('0')).toUpper(); }

}  // namespace

QString SerialPortInfo::label() const {
  if (description.isEmpty() || description == name) return name;
  return name + QStringLiteral(" — ") + description;
}

std::optional<QString> SerialPortInfo::usbId() const {
  // Tests presence, not value: an id of 0 still counts as known.
  if (!vendorId || !productId) return std::nullopt;
  // Ids 1027 and 24577 become 0403 and 6001.
  return QStringLiteral("VID:PID ") + usbHex(*vendorId) + QLatin1Char(':') + usbHex(*productId);
}

}  // namespace quorl
