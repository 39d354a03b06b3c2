/*
 * Builds the card's controls from the session's TCP client record and wires each one back to it.
 * An edit passes a config with just the edited member named to _change, while the last callback of
 * each text field gives the record's current value as text. refresh carries the record into the
 * two switches and the sliding pause block.
 */
#include "screens/tcp_client_section.h"

#include <QVBoxLayout>

#include <cmath>
#include <limits>

#include "screens/slide_reveal.h"
#include "theme/icons.h"
#include "widgets/labeled.h"
#include "widgets/section_card.h"
#include "widgets/suggest_field.h"
#include "widgets/toggle_row.h"

namespace quorl {

TcpClientSection::TcpClientSection(SessionController& session, AppState& app, QWidget* parent)
    : ConnectionSection(session, app, parent) {
  // A copy, with defaults standing in when the session holds no record of this type, so that the
  // controls can be built either way.
  const TcpClientConfig record = _record<TcpClientConfig>() ? *_record<TcpClientConfig>() : TcpClientConfig{};
  auto* card = new SectionCard(QStringLiteral("TCP-клиент"), Icons::kLan);

  _host = _field(
      QString::fromStdString(record.host), {QStringLiteral("127.0.0.1"), QStringLiteral("localhost")}, false,
      [this](const QString& text) {
        _change<TcpClientConfig>({.host = text.trimmed().toStdString()});
        return true;
      },
      [this] { return _record<TcpClientConfig>() ? QString::fromStdString(_record<TcpClientConfig>()->host) : QString(); });
  card->addWidget(new Labeled(QStringLiteral("Хост"), _host));

  _port = _field(
      QString::number(record.port), {"23", "502", "1883", "4001", "5000", "8080"}, true,
      [this](const QString& text) {
        const auto port = readInt(text, 1, 65535);
        if (port) _change<TcpClientConfig>({.port = *port});
        // The result tells the field whether the text was accepted; a refused port leaves the
        // record as it was.
        return port.has_value();
      },
      [this] { return _record<TcpClientConfig>() ? QString::number(_record<TcpClientConfig>()->port) : QString(); });
  card->addWidget(new Labeled(QStringLiteral("Порт"), _port));

  _noDelay = new ToggleRow(
      QStringLiteral("Без задержки (TCP_NODELAY)"), record.noDelay,
      [this](bool on) { _change<TcpClientConfig>({.noDelay = on}); },
      QStringLiteral("Отключает алгоритм Нейгла: короткие запросы уходят сразу, не дожидаясь попутных данных."));
  card->addWidget(_noDelay);
  _reconnect = new ToggleRow(QStringLiteral("Переподключаться"), record.autoReconnect,
                             [this](bool on) { _change<TcpClientConfig>({.autoReconnect = on}); });
  card->addWidget(_reconnect);

  _pause = _field(
      pauseText(record.reconnectDelayMs), {"1", "3", "5", "10"}, false,
      [this](const QString& text) {
        const auto delay = readPause(text);
        if (delay) _change<TcpClientConfig>({.reconnectDelayMs = *delay});
        return delay.has_value();
      },
      [this] { return _record<TcpClientConfig>() ? pauseText(_record<TcpClientConfig>()->reconnectDelayMs) : QString(); });
  _pauseBlock = new SlideReveal(new Labeled(QStringLiteral("Пауза перед попыткой, с"), _pause), record.autoReconnect);
  card->addWidget(_pauseBlock);
  _column->addWidget(card);
  refresh();
}

// The result has a point whatever the locale, and hundredths are rounded off: 1500 gives "1.5",
// 1240 gives "1.2".
QString TcpClientSection::pauseText(int delayMs) { return QString::number(delayMs / 1000.0, 'f', 1); }

std::optional<int> TcpClientSection::readPause(const QString& text) {
  QString written = text.trimmed();
  written.replace(QLatin1Char(','), QLatin1Char('.'));
  bool ok = false;
  const double seconds = written.toDouble(&ok);
  if (!ok || !std::isfinite(seconds) || seconds <= 0) return std::nullopt;
  const double ms = std::round(seconds * 1000);
  // Checked after rounding and before the cast: 0.0004 s rounds to 0 ms and is refused, and
  // 3000000 s would be 3000000000 ms, more than an int holds. Casting such a double to int is
  // undefined.
  if (ms < 1 || ms > std::numeric_limits<int>::max()) return std::nullopt;
  return int(ms);
}

void TcpClientSection::refresh() {
  const TcpClientConfig* record = _record<TcpClientConfig>();
  // Without a record of this type the controls keep what they last showed.
  if (!record) return;
  _noDelay->setValue(record->noDelay);
  _reconnect->setValue(record->autoReconnect);
  _pauseBlock->setOpen(record->autoReconnect);
}

}  // namespace quorl
