/*
 * Lets the user enter a whole number by pointer or keyboard. Clicks and key presses lead to the
 * same digit, backspace and accept methods, which edit a text and not a number, so the entry may
 * be empty or out of range while it is being typed. After each edit _refresh asks ok() and shows
 * the outcome in the display, the range line and the accept key. showNumberKeypad runs the dialog
 * and returns the number that accept stored.
 */
#include "dialogs/number_keypad.h"

#include <QAbstractButton>
#include <QEnterEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "dialogs/dialog_parts.h"
#include "theme/app_theme.h"
#include "theme/fx.h"
#include "theme/icons.h"
#include "theme/theme_fade.h"
#include "widgets/fade_slide_in.h"
#include "widgets/glow_panel.h"

namespace quorl {

namespace {
constexpr int kEntranceMs = 260;
constexpr int kKeyWidthPx = 64;
constexpr int kKeyHeightPx = 48;
constexpr qreal kKeyCornerPx = 12;
constexpr qreal kHoverGlow = 0.3;
constexpr qreal kDisabledOpacity = 0.3;

// One key: a bold monospace label or an icon sign. Enabled, it takes a tinted background, a
// border and a soft glow under the pointer; disabled, its face is faded and clicks are ignored.
class KeypadKey : public QAbstractButton {
 public:
  KeypadKey(const QString& label, const QString& icon, const QColor& iconColor, const QString& name)
      : _icon(icon), _iconColor(iconColor) {
    setText(label);
    setAccessibleName(name);
    // Without focus of their own, the keys leave it with the dialog, whose keyPressEvent goes on
    // receiving digits after a click.
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(kKeyWidthPx, kKeyHeightPx);
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void enterEvent(QEnterEvent*) override { _hovered = true; update(); }
  void leaveEvent(QEvent*) override { _hovered = false; update(); }
  void changeEvent(QEvent* event) override {
    if (event->type() == QEvent::EnabledChange) setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QAbstractButton::changeEvent(event);
  }

  void paintEvent(QPaintEvent*) override {
    const AppTheme& theme = ThemeFade::shared().theme();
    const ColorScheme& s = theme.scheme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The face is 58 by 42 px inside the 64 by 48 px key; the margin leaves room for the glow, as
    // a widget cannot paint beyond its own edges.
    const QRectF face = QRectF(rect()).adjusted(3, 3, -3, -3);
    const bool lit = isEnabled() && (_hovered || isDown());
    if (lit) Fx::paintGlow(painter, face, kKeyCornerPx, s.primary, kHoverGlow);
    QColor fill = lit ? lerpColor(s.surfaceContainerHigh, s.primary, 0.16) : s.surfaceContainerHigh;
    painter.setPen(QPen(lit ? s.primary : s.outlineVariant, 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(face, kKeyCornerPx, kKeyCornerPx);
    // Set only after the background and border are drawn, so just the label or icon fades on a
    // disabled key.
    painter.setOpacity(isEnabled() ? 1.0 : kDisabledOpacity);
    if (!_icon.isEmpty()) {
      Icons::paint(painter, face, _icon, _iconColor, 22);
    } else {
      QFont font = AppTheme::monospaceFont(20);
      font.setBold(true);
      painter.setFont(font);
      painter.setPen(s.onSurface);
      painter.drawText(face, Qt::AlignCenter, text());
    }
  }

 private:
  QString _icon;
  QColor _iconColor;
  bool _hovered = false;
};

}  // namespace

NumberKeypad::NumberKeypad(QWidget* parent, const QString& title, std::int64_t initial, std::int64_t min,
                           std::int64_t max)
    : ModalFrame(parent), _min(min), _max(max), _text(QString::number(initial)) {
  setObjectName(QStringLiteral("numberKeypad"));
  setWindowTitle(title);
  setFocusPolicy(Qt::StrongFocus);
  const AppTheme& theme = ThemeFade::shared().theme();
  const TerminalPalette& palette = theme.palette();

  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  auto* heading = textLabel(title, 15, true);
  heading->setObjectName(QStringLiteral("keypadTitle"));
  column->addWidget(heading);

  _display = new QLabel;
  _display->setObjectName(QStringLiteral("keypadDisplay"));
  _display->setAccessibleName(QStringLiteral("Значение"));
  _display->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  QFont big = AppTheme::monospaceFont(26);
  big.setBold(true);
  _display->setFont(big);
  _display->setMinimumHeight(52);
  column->addWidget(_display);

  _range = textLabel(QStringLiteral("от %1 до %2").arg(min).arg(max), 12);
  _range->setObjectName(QStringLiteral("keypadRange"));
  _range->setAlignment(Qt::AlignRight);
  column->addWidget(_range);

  auto* grid = new QGridLayout;
  grid->setSpacing(2);
  // Lays 1 to 9 out in rows of three from the top: 6 gives 5 / 3 = 1 and 5 % 3 = 2, the second
  // row's last column. Each key is stored under its own digit, which the loop connecting the
  // clicks relies on.
  for (int d = 1; d <= 9; ++d) {
    auto* key = new KeypadKey(QString::number(d), {}, {}, QString::number(d));
    _digits[d] = key;
    grid->addWidget(key, (d - 1) / 3, (d - 1) % 3);
  }
  _backspaceKey = new KeypadKey({}, QStringLiteral("backspace"), palette.warn, QStringLiteral("Стереть"));
  _digits[0] = new KeypadKey(QStringLiteral("0"), {}, {}, QStringLiteral("0"));
  _acceptKey = new KeypadKey({}, QStringLiteral("check"), palette.ok, QStringLiteral("Готово"));
  grid->addWidget(_backspaceKey, 3, 0);
  grid->addWidget(_digits[0], 3, 1);
  grid->addWidget(_acceptKey, 3, 2);
  column->addLayout(grid);
  for (int d = 0; d <= 9; ++d) connect(_digits[d], &QAbstractButton::clicked, this, [this, d] { digit(d); });
  connect(_backspaceKey, &QAbstractButton::clicked, this, &NumberKeypad::backspace);
  connect(_acceptKey, &QAbstractButton::clicked, this, &NumberKeypad::accept);

  auto* cancelRow = new QHBoxLayout;
  cancelRow->addStretch(1);
  auto* cancel = new QPushButton(QStringLiteral("Отмена"));
  cancel->setObjectName(QStringLiteral("keypadCancel"));
  cancel->setProperty("outlined", true);
  cancel->setAutoDefault(false);
  cancel->setFocusPolicy(Qt::NoFocus);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  cancelRow->addWidget(cancel);
  column->addLayout(cancelRow);

  auto* panel = new GlowPanel(body, palette.accent, 0.4, 18);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(new FadeSlideIn(panel, kEntranceMs));
  // Comes last because it uses the display, the range line and the accept key. An initial number
  // outside the range therefore opens already marked as an error.
  _refresh();
}

// Gives none for an empty text and also for one that is no 64-bit number, such as a lone minus
// sign or too many digits, as toLongLong then reports failure.
std::optional<std::int64_t> NumberKeypad::value() const {
  if (_text.isEmpty()) return std::nullopt;
  bool parsed = false;
  const qlonglong number = _text.toLongLong(&parsed);
  return parsed ? std::optional<std::int64_t>(number) : std::nullopt;
}

// Both limits are allowed values; an entry that does not parse is refused like one out of range.
bool NumberKeypad::ok() const {
  const auto number = value();
  return number && *number >= _min && *number <= _max;
}

// While _replace is set, the digit overwrites the whole text: over 25, typing 7 and then 3 gives
// 73, not 2573. A lone 0 is overwritten too, so no leading zeros build up. Once the text has
// kMaxDigits characters, a minus sign included, further digits are dropped.
void NumberKeypad::digit(int d) {
  const QString typed = QString::number(d);
  if (_replace) {
    _text = typed;
    _replace = false;
  } else if (_text == QLatin1String("0")) {
    _text = typed;
  } else if (_text.size() < kMaxDigits) {
    _text += typed;
  }
  _refresh();
}

// Clearing _replace makes the next digit extend what is left: 120 becomes 12, and a 5 then gives
// 125. No key types a minus sign, so it can only come from the initial number; -5 shrinks to a
// lone minus, which ok() refuses, and then to nothing.
void NumberKeypad::backspace() {
  _replace = false;
  if (_text.size() > 1) {
    _text.chop(1);
  } else {
    _text.clear();
  }
  _refresh();
}

// The check is needed although the accept key is disabled for a bad number, because Enter arrives
// here directly. The result is stored first, since the base accept() finishes the dialog and wakes
// the coroutine waiting for it.
void NumberKeypad::accept() {
  if (!ok()) return;
  _result = value();
  ModalFrame::accept();
}

// QDialog's own key handling is not called, so Enter and Escape are dealt with here. Other keys
// are ignored, which lets Qt pass them on.
void NumberKeypad::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  if (key >= Qt::Key_0 && key <= Qt::Key_9) {
    digit(key - Qt::Key_0);
  } else if (key == Qt::Key_Backspace || key == Qt::Key_Delete) {
    backspace();
  } else if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    accept();
  } else if (key == Qt::Key_Escape) {
    reject();
  } else {
    event->ignore();
    return;
  }
  event->accept();
}

void NumberKeypad::_refresh() {
  const AppTheme& theme = ThemeFade::shared().theme();
  const bool good = ok();
  const QColor error = theme.palette().error;
  // The dash is only shown: _text stays empty, so the next digit does not join it.
  _display->setText(_text.isEmpty() ? QStringLiteral("—") : _text);
  // The name repeats the shown text so that screen readers get the current value; it has to be
  // renewed after each edit.
  _display->setAccessibleName(QStringLiteral("Значение ") + _display->text());
  _display->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border: %3px solid %4; "
                                         "border-radius: 12px; padding: 4px 14px; }")
                              .arg(theme.palette().background.name(), good ? theme.scheme().onSurface.name() : error.name(),
                                   good ? QStringLiteral("1") : QStringLiteral("2"),
                                   good ? theme.scheme().outline.name() : error.name()));
  setTextColor(_range, good ? theme.scheme().onSurfaceVariant : error);
  _acceptKey->setEnabled(good);
}

QCoro::Task<std::optional<std::int64_t>> showNumberKeypad(QWidget* parent, const QString& title, std::int64_t initial,
                                                          std::int64_t min, std::int64_t max) {
  auto* keypad = new NumberKeypad(parent, title, initial, min, max);
  // The dialog itself takes the focus, so digits can be typed at once without clicking a key.
  keypad->setFocus();
  // Becomes null if the dialog is destroyed while the coroutine waits; the outcome is then none,
  // as for a cancelled entry.
  QPointer<NumberKeypad> guard(keypad);
  const int code = co_await keypad->run();
  // run() deletes the window later, on the next turn of the loop: its fields are still readable.
  if (code != QDialog::Accepted || !guard) co_return std::nullopt;
  co_return guard->result();
}

}  // namespace quorl
