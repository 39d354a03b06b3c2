#include "dialogs/speed_test_window.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "dialogs/dialog_parts.h"
#include "dialogs/speed_chart.h"
#include "session/session_controller.h"
#include "session/speed_test.h"
#include "theme/app_theme.h"
#include "theme/fx.h"
#include "theme/icons.h"
#include "theme/theme_fade.h"
#include "widgets/fade_slide_in.h"
#include "widgets/glow_dot.h"
#include "widgets/glow_panel.h"
#include "widgets/pulse_glow.h"

namespace quorl {

namespace {
constexpr int kEntranceMs = 260;
constexpr int kBodyWidthPx = 720;

// These captions are both visible text and lookup keys: BigFigure puts them into object names and
// _refresh() searches by them, so both sides must use the same constant.
const QString kFigureLast = QStringLiteral("последняя секунда");
const QString kFigureAverage = QStringLiteral("в среднем");
const QString kFigureBest = QStringLiteral("лучшая секунда");
const QString kFigureRound = QStringLiteral("круг");

// A large figure: a small caption, the value in large bold monospace with a soft glow in its
// colour, and a small unit line.
class BigFigure : public QWidget {
 public:
  BigFigure(const QString& caption, const QColor& color) : _caption(caption), _color(color) {
    setObjectName(QStringLiteral("figure-") + caption);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 8, 12, 8);
    column->setSpacing(0);
    auto* title = textLabel(caption, 11);
    setTextColor(title, ThemeFade::shared().theme().scheme().onSurfaceVariant);
    _value = new QLabel(QStringLiteral("—"));
    _value->setObjectName(QStringLiteral("value-") + caption);
    _value->setAccessibleName(caption);
    QFont big = AppTheme::monospaceFont(28);
    big.setBold(true);
    _value->setFont(big);
    _value->setMinimumHeight(42);
    setTextColor(_value, color);
    _unit = textLabel(QString(), 11);
    _unit->setObjectName(QStringLiteral("unit-") + caption);
    setTextColor(_unit, ThemeFade::shared().theme().scheme().onSurfaceVariant);
    column->addWidget(title);
    column->addWidget(_value);
    column->addWidget(_unit);
  }

  QLabel* value() const { return _value; }
  QLabel* unit() const { return _unit; }

  void present(const QString& value, const QString& unit) {
    if (_value->text() != value) {
      _value->setText(value);
      update();
    }
    _unit->setText(unit);
    // A reader hears the figure with its caption and unit: "Среднее 41.5 пак/с".
    QString spoken = _caption + QLatin1Char(' ') + value;
    if (!unit.isEmpty() && value != QStringLiteral("—")) spoken += QLatin1Char(' ') + unit;
    _value->setAccessibleName(spoken);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    // A parent paints before its children, so the glow lies under the label's own text. It reads
    // the label's current geometry, font and text to line up with it.
    QPainter painter(this);
    const QRect at = _value->geometry();
    if (_value->text() != QStringLiteral("—"))
      Fx::paintTextGlow(painter, QRectF(at), int(_value->alignment()), _value->text(), _value->font(), _color, 0.6);
  }

 private:
  QString _caption;
  QColor _color;
  QLabel* _value;
  QLabel* _unit;
};

// A counter line: a small coloured square, the caption and the number at the right.
QWidget* counterLine(const QString& caption, const QColor& color, const QString& tooltip, QLabel** number) {
  auto* line = new QWidget;
  line->setObjectName(QStringLiteral("counter-") + caption);
  if (!tooltip.isEmpty()) line->setToolTip(tooltip);
  auto* row = new QHBoxLayout(line);
  row->setContentsMargins(10, 2, 10, 2);
  row->setSpacing(8);
  auto* square = new QLabel;
  square->setFixedSize(9, 9);
  square->setStyleSheet(QStringLiteral("background: %1; border-radius: 2px;").arg(color.name()));
  auto* name = textLabel(caption, 12);
  if (!tooltip.isEmpty()) name->setToolTip(tooltip);
  *number = new QLabel(QStringLiteral("0"));
  (*number)->setObjectName(QStringLiteral("value-") + caption);
  (*number)->setAccessibleName(caption + QStringLiteral(" 0"));
  if (!tooltip.isEmpty()) (*number)->setAccessibleDescription(tooltip);
  QFont font = AppTheme::monospaceFont(13);
  font.setBold(true);
  (*number)->setFont(font);
  (*number)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  row->addWidget(square);
  row->addWidget(name, 1);
  row->addWidget(*number);
  return line;
}

}  // namespace

// The test is a child of the window, while the session is only watched through a QPointer and may
// be gone before the window is.
SpeedTestWindow::SpeedTestWindow(QWidget* parent, SessionController& session)
    : ModalFrame(parent), _session(&session), _test(new SpeedTest(&session, this)) {
  setObjectName(QStringLiteral("speedTestWindow"));
  setWindowTitle(QStringLiteral("Speed Test"));
  const AppTheme& theme = ThemeFade::shared().theme();
  const ColorScheme& s = theme.scheme();
  const TerminalPalette& p = theme.palette();

  auto* body = new QWidget;
  body->setFixedWidth(kBodyWidthPx);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);

  // Header.
  auto* header = new QHBoxLayout;
  header->setSpacing(10);
  QLabel* headerIcon = glyphLabel(Icons::kSpeed, s.primary, 26);
  headerIcon->setAccessibleName(QStringLiteral("Speed Test"));  // not the icon's ligature
  header->addWidget(headerIcon);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(2);
  titles->addWidget(textLabel(QStringLiteral("Speed Test"), 17, true));
  auto* subtitle = textLabel(QStringLiteral("Кадр DAV UPTIME по кругу: следующий уходит, как только пришёл ответ"), 12);
  setTextColor(subtitle, s.onSurfaceVariant);
  titles->addWidget(subtitle);
  header->addLayout(titles, 1);
  _pulse = new PulseGlow(new GlowDot(p.ok, true, 8), p.ok, false, 0.2, 0.8, 999, 4);
  header->addWidget(_pulse);
  _state = textLabel(QString(), 12, true);
  _state->setObjectName(QStringLiteral("speedState"));
  _state->setAccessibleName(QStringLiteral("Состояние замера"));
  header->addWidget(_state);
  column->addLayout(header);

  _chart = new SpeedChart;
  column->addWidget(_chart);

  // Figures.
  auto* figures = new QHBoxLayout;
  figures->setSpacing(8);
  figures->addWidget(new BigFigure(kFigureLast, p.rx), 1);
  figures->addWidget(new BigFigure(kFigureAverage, s.primary), 1);
  figures->addWidget(new BigFigure(kFigureBest, p.ok), 1);
  figures->addWidget(new BigFigure(kFigureRound, p.notice), 1);
  column->addLayout(figures);
  auto* counters = new QGridLayout;
  counters->setHorizontalSpacing(16);
  counters->setVerticalSpacing(2);
  // counterLine() hands its number label out, but nothing keeps it here: _refresh() finds it by
  // name.
  QLabel* ignored = nullptr;
  counters->addWidget(counterLine(QStringLiteral("Отправлено"), s.onSurface, {}, &ignored), 0, 0);
  counters->addWidget(counterLine(QStringLiteral("Принято"), p.ok, QStringLiteral("включая запоздавшие"), &ignored), 0, 1);
  counters->addWidget(counterLine(QStringLiteral("Запоздало"), p.warn,
                                  QStringLiteral("ответ пришёл, но позже указанного ожидания"), &ignored), 1, 0);
  counters->addWidget(counterLine(QStringLiteral("Без ответа"), p.error,
                                  QStringLiteral("так и не ответили — запоздавшие сюда не попадают"), &ignored), 1, 1);
  column->addLayout(counters);

  // Controls.
  auto* controls = new QHBoxLayout;
  controls->setSpacing(8);
  controls->addWidget(textLabel(QStringLiteral("Ждать ответа, мс"), 12));
  // The text is set before textChanged is connected, so showing the current time-out does not set
  // it again.
  _timeout = new QLineEdit(QString::number(_test->timeoutMs()));
  _timeout->setObjectName(QStringLiteral("speedTimeout"));
  _timeout->setAccessibleName(QStringLiteral("Ждать ответа, мс"));
  _timeout->setFixedWidth(80);
  // Lets digits and an empty field through; the range is checked in _commitTimeout(), so that a
  // number can be typed digit by digit.
  _timeout->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), _timeout));
  _timeout->setInputMethodHints(Qt::ImhDigitsOnly);
  connect(_timeout, &QLineEdit::textChanged, this, &SpeedTestWindow::_commitTimeout);
  controls->addWidget(_timeout);
  controls->addStretch(1);
  _error = textLabel(QString(), 12);
  _error->setObjectName(QStringLiteral("speedError"));
  _error->setWordWrap(true);
  _error->setMaximumWidth(260);
  setTextColor(_error, p.error);
  controls->addWidget(_error);
  auto* close = new QPushButton(QStringLiteral("Закрыть"));
  close->setObjectName(QStringLiteral("speedClose"));
  close->setAccessibleName(QStringLiteral("Закрыть"));
  close->setProperty("outlined", true);
  // Keeps Enter in the time-out field from pressing this button and closing the window.
  close->setAutoDefault(false);
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  controls->addWidget(close);
  _startStop = new QPushButton;
  _startStop->setObjectName(QStringLiteral("speedStartStop"));
  _startStop->setAutoDefault(false);
  _startStop->setMinimumWidth(110);
  connect(_startStop, &QPushButton::clicked, this, &SpeedTestWindow::_startOrStop);
  controls->addWidget(_startStop);
  column->addLayout(controls);

  auto* panel = new GlowPanel(body, p.accent, 0.4);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(new FadeSlideIn(panel, kEntranceMs));

  connect(_test, &SpeedTest::changed, this, &SpeedTestWindow::_refresh);
  connect(&session, &SessionController::changed, this, &SpeedTestWindow::_refresh);
  // Comes last: _refresh() uses the members set above and finds the figures among this window's
  // descendants, so the panel has to be in the layout already.
  _refresh();
}

SpeedTestWindow::~SpeedTestWindow() {
  if (_test) _test->dispose();
}

void SpeedTestWindow::done(int result) {
  // Closing in any way stops a running test and gives the output back to the session. A reply
  // still on its way is waited for by the test after the window has gone: the session keeps it.
  if (_test) _test->dispose();
  if (_test && _test->draining() && _session) {
    _test->setParent(_session.data());
    connect(_test, &SpeedTest::outputReturned, _test, &QObject::deleteLater);
  }
  ModalFrame::done(result);
}

QLabel* SpeedTestWindow::figure(const QString& caption) const {
  // Searches all levels below the window and gives null for an unknown caption; _refresh() relies
  // on a match, so its captions must equal the constructor's.
  return findChild<QLabel*>(QStringLiteral("value-") + caption);
}

QLabel* SpeedTestWindow::unitLine(const QString& caption) const {
  return findChild<QLabel*>(QStringLiteral("unit-") + caption);
}

SpeedTestWindow::Duration SpeedTestWindow::roundTrip(std::optional<std::chrono::microseconds> duration) {
  if (!duration) return {QStringLiteral("—"), QStringLiteral("мс")};
  if (duration->count() < 1000) return {QString::number(duration->count()), QStringLiteral("мкс")};
  return {QString::number(double(duration->count()) / 1000.0, 'f', 1), QStringLiteral("мс")};
}

QString SpeedTestWindow::roundTripUnitLine(std::optional<std::chrono::microseconds> last,
                                           std::optional<std::chrono::microseconds> best) {
  const Duration shown = roundTrip(last);
  if (!best) return shown.unit;
  const Duration fastest = roundTrip(best);
  QString line = shown.unit + QStringLiteral(", лучший ") + fastest.value;
  if (fastest.unit != shown.unit) line += QLatin1Char(' ') + fastest.unit;
  return line;
}

void SpeedTestWindow::_commitTimeout(const QString& text) {
  bool parsed = false;
  const int value = text.toInt(&parsed);
  // Runs on each change of the text. Typing 250 passes through 2, which is below the minimum and
  // ignored, then sets 25 and then 250. An empty or overflowing field fails to parse, and the test
  // keeps the last accepted value.
  if (parsed && value >= kMinTimeoutMs && value <= kMaxTimeoutMs) _test->setTimeoutMs(value);
}

void SpeedTestWindow::_startOrStop() {
  if (_test->running()) {
    _test->stop();
  } else {
    _test->start();
  }
}

void SpeedTestWindow::_refresh() {
  if (!_test || _test->parent() != this) return;
  const AppTheme& theme = ThemeFade::shared().theme();
  const SpeedTest& t = *_test;
  const bool running = t.running();

  _pulse->setVisible(running);
  _pulse->setActive(running);
  if (running) {
    _state->setText(QStringLiteral("идёт"));
    setTextColor(_state, theme.palette().ok);
  } else {
    _state->setText(t.sent() > 0 ? QStringLiteral("остановлен") : QString());
    setTextColor(_state, theme.scheme().onSurfaceVariant);
  }
  _chart->setValues(t.perSecond(), running);

  const std::vector<int> seconds = t.perSecond();
  auto* last = static_cast<BigFigure*>(figure(kFigureLast)->parentWidget());
  last->present(seconds.empty() ? QStringLiteral("—") : QString::number(seconds.back()), QStringLiteral("пак/с"));
  auto* average = static_cast<BigFigure*>(figure(kFigureAverage)->parentWidget());
  average->present(t.elapsed() < std::chrono::milliseconds(1) ? QStringLiteral("—") : QString::number(t.average(), 'f', 1),
                QStringLiteral("пак/с"));
  auto* best = static_cast<BigFigure*>(figure(kFigureBest)->parentWidget());
  best->present(t.bestPerSecond() == 0 ? QStringLiteral("—") : QString::number(t.bestPerSecond()), QStringLiteral("пак/с"));
  auto* round = static_cast<BigFigure*>(figure(kFigureRound)->parentWidget());
  round->present(roundTrip(t.lastRoundTrip()).value, roundTripUnitLine(t.lastRoundTrip(), t.bestRoundTrip()));
  const auto count = [this](const QString& caption, int value) {
    QLabel* number = figure(caption);
    number->setText(QString::number(value));
    number->setAccessibleName(caption + QLatin1Char(' ') + number->text());
  };
  count(QStringLiteral("Отправлено"), t.sent());
  count(QStringLiteral("Принято"), t.received());
  count(QStringLiteral("Запоздало"), t.late());
  count(QStringLiteral("Без ответа"), t.timedOut());

  _timeout->setEnabled(!running);
  _error->setText(t.lastError().value_or(QString()));
  _error->setVisible(t.lastError().has_value());
  const QColor onPrimary = theme.scheme().onPrimary;
  if (running) {
    _startStop->setText(QStringLiteral("Стоп"));
    _startStop->setIcon(glyphIcon(QStringLiteral("stop"), onPrimary));
    _startStop->setEnabled(true);
  } else {
    _startStop->setText(QStringLiteral("Старт"));
    _startStop->setIcon(glyphIcon(QStringLiteral("play_arrow"), onPrimary));
    _startStop->setEnabled(_session && _session->canSend());
  }
  _startStop->setAccessibleName(_startStop->text());
}

QCoro::Task<> showSpeedTestWindow(QWidget* parent, SessionController& session) {
  // Parent and session are used only to build the window; nothing here touches them after the
  // wait.
  auto* window = new SpeedTestWindow(parent, session);
  co_await window->run();
}

}  // namespace quorl
