/*
 * Shows one session's state in a fixed row of widgets. The constructor builds the row and connects
 * the session, its output pause and the theme to _follow(), which reads everything afresh and
 * hands it to the widgets. Between passes the bar keeps only the last palette and a count of
 * updates. The separator beside the recording indicator is the exception: it follows the recorder
 * directly.
 */
#include "screens/status_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include "dialogs/dialog_parts.h"
#include "screens/bar_separator.h"
#include "screens/elided_label.h"
#include "screens/recording_indicator.h"
#include "screens/traffic_counter.h"
#include "session/output_pause.h"
#include "session/recording_session.h"
#include "session/session_controller.h"
#include "theme/app_theme.h"
#include "theme/theme_fade.h"
#include "widgets/glow_dot.h"
#include "widgets/pulse_glow.h"
#include "widgets/stat_chip.h"

namespace quorl {

namespace {
constexpr int kLampPx = 9;
constexpr int kPulseMarginPx = 4;

// The bar follows every tick of a busy link; a label is touched only when its text changes.
void showText(QLabel* label, const QString& text) {
  if (label->text() != text) label->setText(text);
}
}  // namespace

QString StatusBar::stateText(LinkState state) {
  switch (state) {
    case LinkState::idle:
      return QStringLiteral("Отключено");
    case LinkState::connecting:
      return QStringLiteral("Подключение…");
    case LinkState::connected:
      return QStringLiteral("Подключено");
    case LinkState::listening:
      return QStringLiteral("Ожидание клиента");
    case LinkState::reconnecting:
      return QStringLiteral("Переподключение…");
    case LinkState::error:
      return QStringLiteral("Ошибка");
  }
  // Reached only by a value outside the cases above; with no default label, a compiler can warn
  // when a new state is left out.
  return QString();
}

// `session` must not be null: it is dereferenced throughout the construction, and only later reads
// through _session allow for its absence.
StatusBar::StatusBar(SessionController* session, QWidget* parent) : QWidget(parent), _session(session) {
  setObjectName(QStringLiteral("status-") + QString::fromStdString(session->id()));
  setFixedHeight(kHeightPx);
  auto* row = new QHBoxLayout(this);
  // The top margin of 1 keeps the children off the line that paintEvent() draws at y = 0.
  row->setContentsMargins(10, 1, 14, 0);
  row->setSpacing(8);

  // The lamp and the pulse start with no colour and unlit; the _follow() call at the end of the
  // constructor gives them their real state.
  _lamp = new GlowDot(QColor(), false, kLampPx);
  _pulse = new PulseGlow(_lamp, QColor(), false, kPulseLow, kPulseHigh, 999, kPulseMarginPx);
  row->addWidget(_pulse);
  _state = new QLabel;
  _state->setObjectName(QStringLiteral("linkState"));
  QFont semiBold = _state->font();
  semiBold.setWeight(QFont::DemiBold);
  _state->setFont(semiBold);
  row->addWidget(_state);
  _paused = new QLabel;
  _paused->setObjectName(QStringLiteral("outputPaused"));
  _paused->setFont(semiBold);
  _paused->hide();
  row->addWidget(_paused);
  _message = new ElidedLabel;
  _message->setObjectName(QStringLiteral("linkMessage"));
  // The message shares the spare width equally with the stretch added further on. While it is
  // hidden, that stretch alone pushes the recording, modem and traffic parts to the right edge.
  row->addWidget(_message, 1);
  row->addWidget(new BarSeparator(18));
  _summary = new QLabel;
  _summary->setObjectName(QStringLiteral("connectionSummary"));
  _summary->setFont(AppTheme::monospaceFont(12));
  row->addWidget(_summary);
  _clients = new StatChip(QStringLiteral("КЛИЕНТОВ"), QString(), QColor(), true);
  _clients->setObjectName(QStringLiteral("clientsChip"));
  row->addWidget(_clients);
  row->addStretch(1);
  _recording = new RecordingIndicator(&session->recorder(), this);  // parented before it shows itself
  row->addWidget(_recording);
  _recordingSeparator = new BarSeparator(18);
  row->addWidget(_recordingSeparator);
  connect(&session->recorder(), &SessionRecorder::changed, this,
          [this] { _recordingSeparator->setVisible(_recording->isVisibleTo(this)); });
  // isVisibleTo() tells whether the indicator would show once the bar does; isVisible() would be
  // false here, as the window is not on screen yet.
  _recordingSeparator->setVisible(_recording->isVisibleTo(this));
  // This order is relied on in _follow(): its `lit` array uses the same indexes, and index 3 (RI)
  // gets a colour of its own.
  const char* modemNames[] = {"CTS", "DSR", "DCD", "RI"};
  for (int i = 0; i < 4; ++i) {
    _modem[i] = new StatChip(QLatin1String(modemNames[i]));
    _modem[i]->setObjectName(QStringLiteral("modem-") + QLatin1String(modemNames[i]));
    row->addWidget(_modem[i]);
  }
  _modemSeparator = new BarSeparator(18);
  row->addWidget(_modemSeparator);
  _rx = new TrafficCounter(QStringLiteral("RX"));
  _rx->setObjectName(QStringLiteral("rxCounter"));
  _tx = new TrafficCounter(QStringLiteral("TX"));
  _tx->setObjectName(QStringLiteral("txCounter"));
  row->addWidget(_rx);
  row->addSpacing(6);
  row->addWidget(_tx);

  connect(session, &SessionController::changed, this, &StatusBar::_follow);
  _pause = &OutputPause::of(*session);
  connect(_pause, &OutputPause::changed, this, &StatusBar::_follow);
  // _follow() recolours the children, while update() is needed for the top line, whose colour
  // paintEvent() takes from the theme.
  connect(&ThemeFade::shared(), &ThemeFade::changed, this, [this] {
    _follow();
    update();
  });
  // Must come last: _follow() uses the row's widgets without null checks.
  _follow();
}

void StatusBar::_follow() {
  // The guarded pointer turns null when the session is destroyed, so a later signal from the theme
  // or the pause changes nothing.
  if (!_session) return;
  ++_updates;
  const TerminalPalette& palette = ThemeFade::shared().theme().palette();
  const LinkStatus& status = _session->linkStatus();
  const QColor color = palette.stateColor(status.state);
  if (!(palette == _palette)) {  // the theme moved: the chips take its colours
    _palette = palette;
    _clients->setColor(palette.ok);
    for (int i = 0; i < 4; ++i) _modem[i]->setColor(i == 3 ? palette.warn : palette.ok);
  }

  _lamp->setColor(color);
  // An error keeps the lamp lit but, not being among the pulsing states below, steady; idle is
  // both unlit and still.
  _lamp->setLit(status.state != LinkState::idle);
  _pulse->setColor(color);
  _pulse->setActive(status.state == LinkState::connected || status.state == LinkState::listening ||
                    status.state == LinkState::connecting || status.state == LinkState::reconnecting);
  // A recording has no link: it names itself, says how its reading went, and shows its file.
  const auto* recording = qobject_cast<const RecordingSession*>(_session.data());
  showText(_state, recording ? QStringLiteral("Запись") : stateText(status.state));
  // Coloured through its palette: a sheet of its own would make the label parse it and be
  // polished again on every change of the state.
  if (_state->palette().color(QPalette::WindowText) != color) setTextColor(_state, color);

  const bool paused = _pause && _pause->paused();
  if (paused) {
    const QString text = OutputPause::waitingText(_pause->waiting());
    if (_paused->text() != text) {
      _paused->setText(text);
      _paused->setAccessibleName(text);
    }
    if (_paused->palette().color(QPalette::WindowText) != palette.warn) setTextColor(_paused, palette.warn);
  }
  // When output is not paused the old text simply stays in the hidden label; the next pause
  // replaces it before the label is shown.
  _paused->setVisible(paused);

  const QString message = recording ? recording->statusText() : status.message.value_or(QString());
  _message->setText(message);
  _message->setColor(palette.notice);
  // An empty message hides the label, which also frees its share of the row's width.
  _message->setVisible(!message.isEmpty());

  showText(_summary, recording ? recording->fileName() : QString::fromStdString(_session->connection().summary()));

  const bool server = _session->connection().as<TcpServerConfig>() != nullptr;
  // The chip needs both a TCP server and at least one peer: with 2 clients it shows "2", with none
  // it disappears rather than showing 0.
  const bool clients = server && status.peerCount > 0;
  if (clients) {
    _clients->setValue(QString::number(status.peerCount));
  }
  _clients->setVisible(clients);

  // No value means the link reports no modem lines, and then the four chips and their separator go
  // together. A line that is merely off keeps its chip, unlit.
  const std::optional<ModemSignals> lines = _session->modemSignals();
  for (StatChip* chip : _modem) chip->setVisible(lines.has_value());
  _modemSeparator->setVisible(lines.has_value());
  if (lines) {
    const bool lit[] = {lines->cts, lines->dsr, lines->dcd, lines->ri};
    for (int i = 0; i < 4; ++i) {
      _modem[i]->setLit(lit[i]);
    }
  }

  // The totals come from the terminal buffer, the activity flags from the session; both are passed
  // on at every update, along with the colour, so a theme change reaches the counters too.
  const TerminalBuffer& buffer = _session->buffer();
  _rx->setTraffic(buffer.rxBytes(), _session->rxActive(), palette.rx);
  _tx->setTraffic(buffer.txBytes(), _session->txActive(), palette.tx);
}

void StatusBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(ThemeFade::shared().theme().scheme().outlineVariant);
  painter.drawLine(0, 0, width(), 0);
}

}  // namespace quorl
