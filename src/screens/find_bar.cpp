/*
 * Runs a text search over a session's output buffer and steps through the matches. Typing, opening
 * the bar or switching case leads to `_restart`, which sets the query; `_continue` then advances
 * the count slice by slice through a zero-delay timer. When the count is complete, `_continue`
 * selects a match, takes any step that was waiting and scrolls the view to the result. Enter and
 * the arrow buttons go through `_step`, which moves at once or leaves its direction for
 * `_continue`. `_showCount` brings the label, the buttons and the accessible texts in line with
 * the search.
 */
#include "screens/find_bar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QShortcut>

#include "screens/row_layout.h"
#include "screens/send_input.h"
#include "screens/terminal_view.h"
#include "session/session_controller.h"
#include "theme/app_theme.h"
#include "theme/theme_fade.h"
#include "widgets/glow_icon_button.h"

namespace quorl {

namespace {
constexpr int kInsetPx = 6;  // around the rounded bar, as the display bar
constexpr qreal kCornerPx = 12;
constexpr qreal kFillOpacity = 0.55;
constexpr int kFieldHeightPx = 32;
constexpr int kFieldMinWidthPx = 160;

const QString kSearchIcon = QStringLiteral("search");
const QString kCaseIcon = QStringLiteral("text_fields");  // "Tt"
const QString kUpIcon = QStringLiteral("keyboard_arrow_up");
const QString kDownIcon = QStringLiteral("keyboard_arrow_down");
const QString kCloseIcon = QStringLiteral("close");

// Focus by Tab only: a click on a button leaves the caret in the search field, so typing can go
// on.
GlowIconButton* barButton(const QString& icon, const QString& tooltip, const char* name,
                          std::function<void()> action) {
  auto* button = new GlowIconButton(icon, tooltip, std::move(action));
  button->setObjectName(QLatin1String(name));
  button->setGlyphSize(18);
  button->setPaddingPx(5);
  button->setFocusPolicy(Qt::TabFocus);
  return button;
}
}  // namespace

// The view may be null or have no session. No search is created then, and `open` does nothing.
FindBar::FindBar(TerminalView* view, QWidget* parent)
    : QWidget(parent), _view(view), _session(view ? view->session() : nullptr) {
  setObjectName(QStringLiteral("findBar"));
  setAccessibleName(QStringLiteral("Поиск в выводе"));
  setFixedHeight(kHeightPx);
  if (_session) _search = std::make_unique<OutputSearch>(_session->buffer());

  _field = new SendInput;
  _field->setObjectName(QStringLiteral("findField"));
  _field->setIconName(kSearchIcon);
  _field->setAccessibleName(QStringLiteral("Найти в выводе"));
  _field->setPlaceholderText(QStringLiteral("Найти в выводе"));
  _field->setMinimumHeight(kFieldHeightPx);
  _field->setFixedHeight(kFieldHeightPx);
  _field->setMinimumWidth(kFieldMinWidthPx);
  // Lets `eventFilter` see Enter and Escape before the field handles them.
  _field->installEventFilter(this);

  _count = new QLabel;
  _count->setObjectName(QStringLiteral("findCount"));
  _count->setFont(AppTheme::monospaceFont(12));
  _count->setAlignment(Qt::AlignVCenter | Qt::AlignRight);
  // Room for the "no matches" text, so the field does not change width as the label switches
  // between its usual messages.
  _count->setMinimumWidth(QFontMetrics(_count->font()).horizontalAdvance(QStringLiteral("Нет совпадений")));

  _case = barButton(kCaseIcon, QStringLiteral("Учитывать регистр"), "findCaseButton",
                    [this] { setCaseSensitive(_case->isChecked()); });
  _case->setCheckable(true);
  _previous = barButton(kUpIcon, QStringLiteral("Предыдущее совпадение"), "findPreviousButton", [this] { findPrevious(); });
  _next = barButton(kDownIcon, QStringLiteral("Следующее совпадение"), "findNextButton", [this] { findNext(); });
  _close = barButton(kCloseIcon, QStringLiteral("Закрыть поиск"), "findCloseButton", [this] { close(); });

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(kInsetPx + 6, kInsetPx, kInsetPx + 6, kInsetPx);
  row->setSpacing(4);
  row->addWidget(_field, 1);
  row->addSpacing(4);
  row->addWidget(_count);
  row->addSpacing(4);
  row->addWidget(_case);
  row->addWidget(_previous);
  row->addWidget(_next);
  row->addWidget(_close);

  // Single shot with no delay: each unfinished slice arms the next one, and waiting input gets its
  // turn in between.
  _slice.setSingleShot(true);
  _slice.setInterval(0);
  connect(&_slice, &QTimer::timeout, this, &FindBar::_continue);
  // `textEdited` reports the user's typing only; text set from code does not start a search.
  connect(_field, &QLineEdit::textEdited, this, &FindBar::_restart);
  if (_session) {
    connect(_session, &SessionController::changed, this, [this] {
      // With a slice already queued there is nothing to do, since that slice will go on with the
      // count anyway.
      if (_open && _search && _search->isActive() && !_slice.isActive()) _continue();
    });
  }
  connect(&ThemeFade::shared(), &ThemeFade::changed, this, [this] {
    _showCount();
    update();
  });

  _showCount();
  hide();
  // Called directly because the virtual `event` of this class is not reached while the base
  // constructor sets the parent.
  _bindShortcut();
}

FindBar::~FindBar() {
  // The view holds a plain pointer to the search, so it must be cleared before the search is
  // destroyed, but only if it still points to this one.
  if (_view && _view->search() == _search.get()) _view->setSearch(nullptr);
  // The shortcut belongs to the surrounding widget and would outlive the bar. If that widget has
  // already deleted it, the guarded pointer is null.
  delete _shortcut;
}

bool FindBar::event(QEvent* event) {
  // Placing the bar in a layout can change its parent, and the shortcut has to move to the new
  // one.
  if (event->type() == QEvent::ParentChange) _bindShortcut();
  return QWidget::event(event);
}

void FindBar::_bindShortcut() {
  // Ctrl+F anywhere in the widget that holds the bar: the output column with the view in it.
  QWidget* scope = parentWidget() ? parentWidget() : _view.data();
  // The old shortcut is removed before a new one is made: two with the same keys in overlapping
  // scopes would be ambiguous, and Qt would activate neither.
  if (!scope || (_shortcut && _shortcut->parent() == scope)) return;
  delete _shortcut;
  _shortcut = new QShortcut(QKeySequence::Find, scope, this, &FindBar::open, Qt::WidgetWithChildrenShortcut);
}

// ---- opening and closing ----

void FindBar::open() {
  if (!_search) return;
  const bool wasOpen = _open;
  _open = true;
  show();
  _field->setFocus(Qt::ShortcutFocusReason);
  _field->selectAll();
  if (_view) _view->setSearch(_search.get());
  // Ctrl+F in an open bar only selects the text again; the count and the current match stay.
  if (!wasOpen) _restart();
}

void FindBar::close() {
  // Cleared first, so a session change from here on no longer continues the count. The field keeps
  // its text, which the next `open` searches for again.
  _open = false;
  _slice.stop();
  _pendingStep = 0;
  _revealed.reset();
  if (_search && _session) {
    _search->setQuery(QString());
    _search->release();
  }
  if (_view) {
    _view->setSearch(nullptr);
    _view->setFocus(Qt::OtherFocusReason);
  }
  hide();
}

// ---- searching ----

void FindBar::setCaseSensitive(bool on) {
  _case->setChecked(on);
  _case->setActive(on);
  // In a closed bar the switch is only remembered; `_restart` reads it on the next opening.
  if (_open) _restart();
}

void FindBar::_restart() {
  if (!_search || !_session) return;
  // A step asked for under the old query must not move the new one. Forgetting the revealed
  // position makes the view scroll to the first selected match even if it lies where the old one
  // did.
  _pendingStep = 0;
  _revealed.reset();
  _search->setQuery(_field->text(), _case->isChecked());
  _continue();
}

// Does one slice and returns. It also runs for session changes after a finished count, so
// everything below the early return must bear being repeated.
void FindBar::_continue() {
  if (!_search || !_session) return;
  if (!_search->advance()) {
    _slice.start();  // the next slice on the next turn of the event loop
    _showCount();
    if (_view) _view->viewport()->update();
    return;
  }
  // Counted: the match nearest to what the user is reading becomes current, unless one is.
  if (!_search->current() && _search->total() > 0 && _view) _search->selectNear(std::size_t(_view->topRow()));
  // Applied after the nearest match was selected: if that is match 3 of 17, an Enter pressed
  // during the count ends on 4.
  if (_pendingStep > 0) _search->next();
  if (_pendingStep < 0) _search->previous();
  _pendingStep = 0;
  // Scrolls only when the current match has changed; otherwise each arriving row would pull the
  // reader back to it.
  if (_search->current() != _revealed) _reveal();
  _showCount();
  if (_view) _view->viewport()->update();
}

void FindBar::findNext() { _step(+1); }

void FindBar::findPrevious() { _step(-1); }

void FindBar::_step(int direction) {
  if (!_search || !_search->isActive()) return;
  if (!_search->isComplete() || _slice.isActive()) {
    // One direction is kept, not a number of steps: three presses during a count move by one
    // match, and the last direction wins.
    _pendingStep = direction;  // taken once the count is done
    return;
  }
  if (direction > 0) _search->next();
  else _search->previous();
  // Reveals without comparing, unlike `_continue`, so a step also brings back a match the user has
  // scrolled away from.
  _reveal();
  _showCount();
  if (_view) _view->viewport()->update();
}

void FindBar::_reveal() {
  _revealed = _search->current();
  if (!_view) return;
  if (const auto row = _search->currentRow()) _view->revealRow(int(*row));
}

// The label is empty without a query, shows a progress text during the count, and then "3 из 17"
// or the "no matches" text.
void FindBar::_showCount() {
  QString text;
  if (_search && _search->isActive()) {
    if (!_search->isComplete()) {
      text = QStringLiteral("Поиск…");
    } else if (_search->total() == 0) {
      text = QStringLiteral("Нет совпадений");
    } else {
      text = QStringLiteral("%1 из %2").arg(_search->currentNumber()).arg(_search->total());
    }
  }
  _count->setText(text);
  // A reader hears the row of the current match with its number: "1 из 3: Relay 1 ON".
  QString spoken = text;
  const auto row = _search && _search->isComplete() ? _search->currentRow() : std::nullopt;
  SessionController* session = _view ? _view->session() : nullptr;
  // The row is checked against the buffer's present size before its text is read.
  if (row && session && *row < session->buffer().rowCount())
    spoken += QStringLiteral(": ") + rowSelectableText(session->buffer().rowAt(*row), session->display());
  _count->setAccessibleName(spoken.isEmpty() ? QStringLiteral("Совпадения") : spoken);
  if (_field->accessibleDescription() != spoken) _field->setAccessibleDescription(spoken);
  // Matches found so far are enough to enable the buttons; a step taken before the count ends
  // waits in `_pendingStep`.
  const bool any = _search && _search->total() > 0;
  _previous->setEnabled(any);
  _next->setEnabled(any);
  const AppTheme& theme = ThemeFade::shared().theme();
  QPalette palette = _count->palette();
  // The error colour needs a finished count with a query and no match, so it does not flash while
  // the search is still running.
  palette.setColor(QPalette::WindowText, _search && _search->isComplete() && _search->isActive() && !any
                                             ? theme.palette().error
                                             : theme.scheme().onSurfaceVariant);
  _count->setPalette(palette);
}

// ---- keys and looks ----

bool FindBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == _field && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      // Returning true keeps the key from the field, so Enter here only moves between matches.
      _step(key->modifiers() & Qt::ShiftModifier ? -1 : +1);
      return true;
    }
    if (key->key() == Qt::Key_Escape) {
      close();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// Catches Escape when the focus is on one of the buttons and the key is passed up to the bar.
void FindBar::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

void FindBar::paintEvent(QPaintEvent*) {
  const ColorScheme& scheme = ThemeFade::shared().theme().scheme();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QColor fill = scheme.surfaceContainerLow;
  fill.setAlphaF(float(kFillOpacity));
  painter.setPen(QPen(scheme.outlineVariant, 1));
  painter.setBrush(fill);
  // In a bar 48 high the outline runs from 6.5 to 41.5, on pixel centres, which keeps it sharp.
  painter.drawRoundedRect(QRectF(rect()).adjusted(kInsetPx + 0.5, kInsetPx + 0.5, -kInsetPx - 0.5, -kInsetPx - 0.5),
                          kCornerPx, kCornerPx);
}

}  // namespace quorl
