/*
 * Lists the serial ports through libserialport and joins two sources for each: a description
 * remembered by port name and a by-id link looked up anew. list() collects the current names,
 * drops remembered ports that are gone, then describes the unknown ones and fills in the link. The
 * memory and the by-id directory are function-local statics used without a lock.
 */
#include "transport/serial_port_scanner.h"

#include <libserialport.h>

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <map>
#include <memory>

namespace quorl {

namespace {

// Port name → its description, for the whole run.
std::map<QString, SerialPortInfo>& memory() {
  static std::map<QString, SerialPortInfo> described;
  return described;
}

QString& byIdPath() {
  static QString path = QStringLiteral("/dev/serial/by-id");
  return path;
}

// Device node → the by-id symlink that resolves to it.
std::map<QString, QString> stableNames() {
  std::map<QString, QString> names;
  const QDir dir(byIdPath());
  // System is needed because the links lead to device nodes, which Files alone would leave out.
  for (const QFileInfo& link : dir.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name)) {
    if (!link.isSymLink()) continue;
    const QString target = link.canonicalFilePath();
    // A dangling link resolves to an empty path and is skipped; when two links lead to one node,
    // emplace keeps the first in name order.
    if (!target.isEmpty()) names.emplace(target, link.absoluteFilePath());
  }
  return names;
}

struct PortListDeleter {
  void operator()(sp_port** list) const { sp_free_port_list(list); }
};
struct PortDeleter {
  void operator()(sp_port* port) const { sp_free_port(port); }
};

std::optional<QString> textOrNone(const char* text) {
  if (!text) return std::nullopt;
  return QString::fromUtf8(text);
}

// Asks the library about one port; a port it cannot find is described by its name only.
SerialPortInfo describe(const QString& name) {
  SerialPortInfo info{name, QString(), std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  sp_port* raw = nullptr;
  if (sp_get_port_by_name(name.toUtf8().constData(), &raw) != SP_OK || !raw) return info;
  const std::unique_ptr<sp_port, PortDeleter> port(raw);
  info.description = textOrNone(sp_get_port_description(port.get())).value_or(QString());
  info.manufacturer = textOrNone(sp_get_port_usb_manufacturer(port.get()));
  int vendor = 0;
  int product = 0;
  if (sp_get_port_usb_vid_pid(port.get(), &vendor, &product) == SP_OK) {
    info.vendorId = vendor;
    info.productId = product;
  }
  return info;
}

}  // namespace

std::vector<SerialPortInfo> SerialPortScanner::list() {
  sp_port** raw = nullptr;
  if (sp_list_ports(&raw) != SP_OK || !raw) return {};
  const std::unique_ptr<sp_port*, PortListDeleter> ports(raw);

  std::vector<QString> names;
  for (sp_port** port = ports.get(); *port; ++port) {
    if (const char* name = sp_get_port_name(*port)) names.push_back(QString::fromUtf8(name));
  }

  auto& described = memory();
  // Lets a device replugged under the same name be described again, provided a listing ran while
  // it was gone.
  std::erase_if(described, [&](const auto& entry) {
    return std::find(names.begin(), names.end(), entry.first) == names.end();
  });

  const std::map<QString, QString> stable = stableNames();
  std::vector<SerialPortInfo> result;
  result.reserve(names.size());
  for (const QString& name : names) {
    auto known = described.find(name);
    if (known == described.end()) known = described.emplace(name, describe(name)).first;
    // A copy, so that byId is set on the result alone and the remembered entry never holds a link
    // that may go stale.
    SerialPortInfo info = known->second;
    // The map's keys are resolved paths, so the name is resolved too; one that resolves to nothing
    // is looked up as it stands.
    const QString node = QFileInfo(name).canonicalFilePath();
    const auto link = stable.find(node.isEmpty() ? name : node);
    info.byId = link == stable.end() ? std::nullopt : std::optional<QString>(link->second);
    result.push_back(std::move(info));
  }
  return result;
}

void SerialPortScanner::forget() { memory().clear(); }

void SerialPortScanner::setByIdDirectory(const QString& path) { byIdPath() = path; }

QString SerialPortScanner::byIdDirectory() { return byIdPath(); }

}  // namespace quorl
