// `quorl ports`: the serial ports present, as the connection panel lists them.
#include "command.h"
#include "command_line.h"
#include "models/json.h"
#include "transport/serial_port_scanner.h"

namespace quorl::cli {

namespace {

// Scans the serial ports once and prints them as a JSON array or as one text line per port.
// runPorts parses the arguments, takes the list from SerialPortScanner::list(), and either passes
// it through portsJson or prints each port's details() directly. The registration at the end ties
// the command name to runPorts.
const QString kDescription = QStringLiteral(
    "Перечисляет последовательные порты машины, как их показывает панель подключения: имя,\n"
    "описание, постоянное имя из /dev/serial/by-id, производитель и USB-идентификаторы.\n"
    "В «portName» для «quorl monitor» годится любое из имён, а также путь к любому\n"
    "терминальному устройству (псевдотерминал /dev/pts/N, символическая ссылка на порт).");

// An absent text becomes JSON null instead of a dropped key, so each port object carries the same
// eight keys.
Json optionalText(const std::optional<QString>& text) {
  return text ? Json(text->toStdString()) : Json(nullptr);
}

// The test is for presence, not for a non-zero value: an id of 0 is printed as 0.
Json optionalNumber(const std::optional<int>& number) { return number ? Json(*number) : Json(nullptr); }

Json portsJson(const std::vector<SerialPortInfo>& ports) {
  // Made an array up front, so that an empty list still prints as [].
  Json all = Json::array();
  for (const SerialPortInfo& port : ports) {
    all.push_back({{"name", port.name.toStdString()},
                   {"byId", optionalText(port.byId)},
                   {"description", port.description.toStdString()},
                   {"manufacturer", optionalText(port.manufacturer)},
                   {"vendorId", optionalNumber(port.vendorId)},
                   {"productId", optionalNumber(port.productId)},
                   {"usbId", optionalText(port.usbId())},
                   {"label", port.details().toStdString()}});
  }
  return all;
}

int runPorts(const QStringList& args) {
  CommandLine cli(QStringLiteral("ports"), kDescription);
  const QCommandLineOption jsonOption(
      QStringLiteral("json"),
      QStringLiteral("массив JSON, по объекту на порт: name, byId, description, manufacturer, "
                     "vendorId, productId, usbId, label"));
  cli.addOption(jsonOption);
  if (const auto status = cli.parse(args)) return *status;
  if (!cli.positionals().isEmpty()) {
    return cli.usageError(QStringLiteral("лишний аргумент «%1»").arg(cli.positionals().first()));
  }
  const std::vector<SerialPortInfo> ports = SerialPortScanner::list();
  if (cli.isSet(jsonOption)) {
    print(stdout, portsJson(ports).dump(2, ' ', false) + "\n");
    return kExitOk;
  }
  if (ports.empty()) {
    print(stdout, QStringLiteral("Порты не найдены\n"));
    return kExitOk;
  }
  for (const SerialPortInfo& port : ports) print(stdout, port.details() + QLatin1Char('\n'));
  return kExitOk;
}

const Registration registration{{"ports", "последовательные порты машины", runPorts}};

}  // namespace

}  // namespace quorl::cli
