/*
 * Composes a port's display texts from its fields; details() builds on label() and usbId(), and an
 * unknown field leaves no stray separator behind.
 */
#include "transport/serial_port_info.h"

#include <QStringList>

namespace quorl {

namespace {

// Four upper-case hex digits, zero-padded.
QString usbHex(int id) { return QStringLiteral("%1").arg(id, 4, 16, QLatin1Char('0')).toUpper(); }

}  // namespace

QString SerialPortInfo::label() const {
  if (description.isEmpty() || description == name) return name;
  return name + QStringLiteral(" — ") + description;
}

QString SerialPortInfo::details() const {
  QStringList parts{label()};
  if (byId) parts << *byId;
  // With one half missing, trimming removes the joining space; with both missing the text is empty
  // and no part is added.
  const QString usb = (manufacturer.value_or(QString()) + QLatin1Char(' ') + usbId().value_or(QString())).trimmed();
  if (!usb.isEmpty()) parts << usb;
  return parts.join(QStringLiteral(" · "));
}

std::optional<QString> SerialPortInfo::usbId() const {
  if (!vendorId || !productId) return std::nullopt;
  return QStringLiteral("VID:PID ") + usbHex(*vendorId) + QLatin1Char(':') + usbHex(*productId);
}

}  // namespace quorl
