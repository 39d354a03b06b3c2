/*
 * Builds the card that edits a session's serial settings and keeps its controls in step with the
 * SerialConfig record. Most controls write through _change, handing it an initializer that names
 * just their own field, while the DTR and RTS switches call the session and then _persist().
 * Values come back through refresh(), which reads the record again, and through _refreshPorts(),
 * which also runs whenever the port notifier signals a change. Both return early when there is no
 * SerialConfig record.
 */
#include "screens/serial_section.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <limits>

#include "providers/app_state.h"
#include "providers/serial_ports_notifier.h"
#include "screens/serial_port_field.h"
#include "theme/app_theme.h"
#include "theme/icons.h"
#include "theme/theme_fade.h"
#include "widgets/glow_icon_button.h"
#include "widgets/labeled.h"
#include "widgets/section_card.h"
#include "widgets/suggest_field.h"
#include "widgets/toggle_row.h"

namespace quorl {

namespace {
// Suggestions, not limits: the speed field's callback takes whole numbers from 1 up to the largest
// int, so 250000 passes though it is not listed.
const QStringList kTypicalBauds = {"1200",   "2400",   "4800",   "9600",    "19200",   "38400",  "57600",
                                   "115200", "230400", "460800", "921600", "1500000", "3000000"};

template <class E>
QString label(E value) {
  const std::string_view text = enumLabel(value);
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QVector<Choice::Item> numberItems(std::initializer_list<int> values) {
  QVector<Choice::Item> items;
  for (int value : values) items.append({value, QString::number(value)});
  return items;
}
}  // namespace

// refresh() uses the widget pointers without checking them, and they have no initial values, so it
// may run only after every control has been built; that is why it is called last.
SerialSection::SerialSection(SessionController& session, AppState& app, QWidget* parent)
    : ConnectionSection(session, app, parent) {
  const SerialConfig record = _record<SerialConfig>() ? *_record<SerialConfig>() : SerialConfig{};

  _refresh = new GlowIconButton(Icons::kRefresh, QStringLiteral("Обновить список портов"),
                                [this] { _app.serialPorts().rescan(); });
  _refresh->setGlyphSize(16);
  _refresh->setPaddingPx(4);
  auto* card = new SectionCard(QStringLiteral("COM-порт"), Icons::kCable, _refresh);

  _port = new SerialPortField([this](const QString& name) {
    _change<SerialConfig>({.portName = name.toStdString()});
  });
  _port->setAccessibleName(QStringLiteral("Порт"));
  _port->lineEdit()->setAccessibleName(QStringLiteral("Порт"));
  card->addWidget(new Labeled(QStringLiteral("Порт"), _port,
                              QStringLiteral("Порт из списка или любое имя устройства: /dev/ttyUSB0, "
                                             "/dev/serial/by-id/…, псевдотерминал /dev/pts/N")));
  _usb = new QLabel;
  _usb->setObjectName(QStringLiteral("usbLine"));
  _usb->setFont(AppTheme::monospaceFont(11));
  _usb->setAccessibleName(QStringLiteral("USB"));
  _usb->hide();
  card->addWidget(_usb);

  // The first callback tells the field whether the text was usable: when readInt() gives no value,
  // the record is left alone and false goes back. The second reads the record at the time of the
  // call, because the copy above holds only the values from construction.
  _baud = _field(
      QString::number(record.baudRate), kTypicalBauds, true,
      [this](const QString& text) {
        const auto baud = readInt(text, 1, std::numeric_limits<int>::max());
        if (baud) _change<SerialConfig>({.baudRate = *baud});
        return baud.has_value();
      },
      [this] { return _record<SerialConfig>() ? QString::number(_record<SerialConfig>()->baudRate) : QString(); });
  card->addWidget(new Labeled(QStringLiteral("Скорость, бод"), _baud));

  _dataBits = new Choice(numberItems({5, 6, 7, 8}), record.dataBits,
                         [this](const QVariant& v) { _change<SerialConfig>({.dataBits = v.toInt()}); });
  _stopBits = new Choice(numberItems({1, 2}), record.stopBits,
                         [this](const QVariant& v) { _change<SerialConfig>({.stopBits = v.toInt()}); });
  card->addWidget(_row(new Labeled(QStringLiteral("Биты"), _dataBits), new Labeled(QStringLiteral("Стоп"), _stopBits), 1, 1));

  QVector<Choice::Item> parities;
  for (ParityMode mode : enumValues<ParityMode>()) {
    parities.append({int(mode), label(mode) + QStringLiteral(" (") + QChar::fromLatin1(parityLetter(mode)) + QLatin1Char(')')});
  }
  _parity = new Choice(parities, int(record.parity), [this](const QVariant& v) {
    _change<SerialConfig>({.parity = ParityMode(v.toInt())});
  });
  card->addWidget(new Labeled(QStringLiteral("Чётность"), _parity));

  QVector<Choice::Item> flows;
  for (FlowControlMode mode : enumValues<FlowControlMode>()) flows.append({int(mode), label(mode)});
  _flow = new Choice(flows, int(record.flowControl), [this](const QVariant& v) {
    _change<SerialConfig>({.flowControl = FlowControlMode(v.toInt())});
  });
  card->addWidget(new Labeled(QStringLiteral("Управление потоком"), _flow,
                              QStringLiteral("RTS/CTS и DTR/DSR отдают линии под аппаратный handshake — "
                                             "переключатели ниже в этом режиме недоступны.")));

  _dtr = new ToggleRow(
      QStringLiteral("DTR"), record.dtr,
      [this](bool on) {
        // Without a session neither the line nor the record is touched. Otherwise the session sets
        // the line first and _persist() follows.
        if (!_session) return;
        _session->setDtr(on);
        _persist();
      },
      QStringLiteral("На платах Arduino/ESP DTR заведён на RESET"));
  _rts = new ToggleRow(QStringLiteral("RTS"), record.rts, [this](bool on) {
    if (!_session) return;
    _session->setRts(on);
    _persist();
  });
  card->addWidget(_dtr);
  card->addWidget(_rts);
  _reconnect = new ToggleRow(
      QStringLiteral("Переподключаться"), record.autoReconnect,
      [this](bool on) { _change<SerialConfig>({.autoReconnect = on}); },
      QStringLiteral("Если порт пропал (адаптер вынули), ждать его возвращения и открыть снова"));
  card->addWidget(_reconnect);

  _break = new QPushButton(QStringLiteral("Отправить BREAK"));
  _break->setObjectName(QStringLiteral("sendBreak"));
  _break->setProperty("outlined", true);
  _break->setAccessibleName(_break->text());
  connect(_break, &QPushButton::clicked, this, [this] {
    if (_session) _session->sendBreak();
  });
  card->addWidget(_break);
  _column->addWidget(card);

  // The icon gets the colour of the moment, so it is made again at each theme change; the direct
  // call covers the time before the first signal.
  const auto paintIcons = [this] {
    _break->setIcon(glyphIcon(Icons::kBolt, ThemeFade::shared().theme().scheme().primary));
  };
  paintIcons();
  connect(&ThemeFade::shared(), &ThemeFade::changed, this, paintIcons);

  // Connected before observe(), so that a change signalled from there on is not missed. The handle
  // is held in a field and released with the card.
  connect(&_app.serialPorts(), &SerialPortsNotifier::changed, this, &SerialSection::_refreshPorts);
  _portWatch = _app.serialPorts().observe();
  refresh();
}

// Rebuilds the port list and the USB line from the notifier's ports and the stored name. It can
// run while the user is typing, since show() then keeps the typed text.
void SerialSection::_refreshPorts() {
  const SerialConfig* record = _record<SerialConfig>();
  if (!record) return;
  const std::vector<SerialPortInfo>& ports = _app.serialPorts().ports();
  const QString stored = QString::fromStdString(record->portName);

  QVector<Choice::Item> items;
  const SerialPortInfo* chosen = nullptr;
  for (const SerialPortInfo& port : ports) {
    items.append({port.stableName(), port.details()});
    // The first match wins. The pointer leads into the notifier's own vector, so it must not
    // outlive this call.
    if (!chosen && port.isNamed(stored)) chosen = &port;
  }
  // A stored port that is absent stays in the list: with /dev/ttyUSB0 stored and no port answering
  // to it, the list starts with that name marked as unavailable, and show() can still find it by
  // value.
  if (!stored.isEmpty() && !chosen) items.prepend({stored, stored + QStringLiteral(" — недоступен")});
  // True only with no ports and nothing stored; the placeholder's value is an empty name, and it
  // keeps front() below valid.
  if (items.isEmpty()) items.append({QString(), QStringLiteral("Порты не найдены")});
  const QString shown = !stored.isEmpty() ? stored : items.front().value.toString();
  _port->show(items, shown);

  // Under a stable name, the port it stands for now; then the USB maker and ids.
  QStringList info;
  if (chosen && chosen->name != stored) info << QStringLiteral("→ ") + chosen->name;
  // No matching port gives nullopt, the same as a port without a USB id. Trimming drops the
  // leading space left by a missing manufacturer.
  if (const std::optional<QString> usb = chosen ? chosen->usbId() : std::nullopt) {
    info << (chosen->manufacturer.value_or(QString()) + QLatin1Char(' ') + *usb).trimmed();
  }
  _usb->setText(info.join(QStringLiteral(" · ")));
  _usb->setAccessibleName(QStringLiteral("USB: ") + _usb->text());
  _usb->setVisible(!info.isEmpty());
}

void SerialSection::refresh() {
  const SerialConfig* record = _record<SerialConfig>();
  if (!record) return;
  _refreshPorts();
  const bool open = _open();
  _port->setEnabled(!open);
  _dataBits->setValue(record->dataBits);
  _stopBits->setValue(record->stopBits);
  _parity->setValue(int(record->parity));
  _flow->setValue(int(record->flowControl));
  // Any mode but none disables both switches, though they go on showing the record's values.
  const bool linesFree = record->flowControl == FlowControlMode::none;
  _dtr->setValue(record->dtr);
  _rts->setValue(record->rts);
  _dtr->setEnabled(linesFree);
  _rts->setEnabled(linesFree);
  _reconnect->setValue(record->autoReconnect);
  const LinkState state = _session->linkStatus().state;
  _break->setVisible(state == LinkState::connected || state == LinkState::listening);
}

}  // namespace quorl
