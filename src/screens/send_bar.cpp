/*
 * Connects the input line and its switches to a session. The session holds the settings: clicks
 * write them through _changeSend(), and _follow() brings the widgets in line when the session
 * reports a change. Enter, the send button and frames from the builder meet in _sendCurrent(),
 * which awaits the session and passes the outcome to _setError(). Since the bar or the session may
 * go away during that wait, both are held by guarded pointers and checked afterwards.
 */
#include "screens/send_bar.h"

#include <QActionGroup>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

#include "core/bytes.h"
#include "dialogs/dialog_parts.h"
#include "providers/app_state.h"
#include "screens/bar_icons.h"
#include "screens/key_by_key.h"
#include "screens/send_button.h"
#include "screens/send_input.h"
#include "screens/switch_box.h"
#include "session/session_controller.h"
#include "theme/app_theme.h"
#include "theme/icons.h"
#include "theme/theme_fade.h"
#include "widgets/fade_slide_in.h"
#include "widgets/accessible_faces.h"
#include "widgets/glow_icon_button.h"

namespace quorl {

namespace {
constexpr qreal kHexLetterSpacingPx = 0.6;

// The length is passed along because a string_view need not end in a null character.
QString labelOf(std::string_view label) { return QString::fromUtf8(label.data(), qsizetype(label.size())); }
}  // namespace

QString SendBar::endingWord(LineEnding ending) {
  switch (ending) {
    case LineEnding::none:
      return QStringLiteral("—");
    case LineEnding::cr:
      return QStringLiteral("CR");
    case LineEnding::lf:
      return QStringLiteral("LF");
    case LineEnding::crlf:
      return QStringLiteral("CR+LF");
  }
  return QString();
}

SendBar::SendBar(SessionController* session, AppState& app, QWidget* parent)
    : QWidget(parent), _session(session), _app(app) {
  setObjectName(QStringLiteral("send-") + QString::fromStdString(session->id()));
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(10, 4, 10, 8);
  column->setSpacing(0);

  _errorHolder = new QWidget;
  _errorHolder->setObjectName(QStringLiteral("sendErrorHolder"));
  auto* holderLayout = new QVBoxLayout(_errorHolder);
  holderLayout->setContentsMargins(0, 0, 0, 4);
  holderLayout->setAlignment(Qt::AlignBottom);
  // Closed until there is an error, so the bar reserves no empty space above the input.
  _errorHolder->setFixedHeight(0);
  column->addWidget(_errorHolder);
  _height.setDuration(kHeightChangeMs);
  _height.setEasingCurve(QEasingCurve::OutCubic);
  connect(&_height, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& v) { _errorHolder->setFixedHeight(v.toInt()); });
  // The line is deleted only once the holder has closed. After an opening the same slot returns
  // early, because _error is set.
  connect(&_height, &QVariantAnimation::finished, this, &SendBar::_dropErrorLine);

  auto* row = new QHBoxLayout;
  row->setSpacing(6);
  row->setAlignment(Qt::AlignBottom);
  _mode = new SwitchBox(QStringLiteral("Формат ввода: текст или байты в HEX"), false, false);
  _mode->setObjectName(QStringLiteral("sendModeSwitch"));
  connect(_mode, &QAbstractButton::clicked, this, [this] {
    if (!_session) return;
    const SendMode next = _session->sendSettings().mode == SendMode::text ? SendMode::hex : SendMode::text;
    _changeSend(_session->sendSettings().copyWith({.mode = next}));
  });
  _builder = new GlowIconButton(BarIcons::kConstruction, QStringLiteral("Собрать кадр DAV по командам"),
                                [this] { Q_EMIT builderRequested(); });
  _builder->setObjectName(QStringLiteral("builderButton"));
  _input = new SendInput;
  _input->setObjectName(QStringLiteral("sendInput"));
  // Lets eventFilter() see the arrow keys before the field does.
  _input->installEventFilter(this);
  connect(_input, &QLineEdit::textChanged, this, &SendBar::_refresh);
  // The returned task is dropped: a QCoro task starts at once and runs on without being awaited.
  connect(_input, &QLineEdit::returnPressed, this, [this] { send(); });
  _ending = new SwitchBox(QStringLiteral("Что дописывается в конец посылки"), true, true);
  _ending->setObjectName(QStringLiteral("endingSwitch"));
  connect(_ending, &QAbstractButton::clicked, this, &SendBar::openEndingMenu);
  _send = new SendButton;
  _send->setObjectName(QStringLiteral("sendButton"));
  connect(_send, &QAbstractButton::clicked, this, [this] { send(); });
  row->addWidget(_mode, 0, Qt::AlignBottom);
  row->addWidget(_builder, 0, Qt::AlignBottom);
  row->addWidget(_input, 1, Qt::AlignBottom);
  row->addWidget(_ending, 0, Qt::AlignBottom);
  row->addWidget(new KeyByKeyControls(session, app, _input), 0, Qt::AlignBottom);
  row->addWidget(_send, 0, Qt::AlignBottom);
  column->addLayout(row);

  connect(session, &SessionController::changed, this, &SendBar::_follow);
  connect(&ThemeFade::shared(), &ThemeFade::changed, this, &SendBar::_paintError);
  // Nothing has been shown yet, so this first call cannot return early and sets up all the
  // widgets.
  _follow();
}

void SendBar::_follow() {
  if (!_session) return;
  // Encoding is part of the comparison though no widget shows it: a change of it must still reach
  // _refresh() for a new byte count.
  const Shown now{_session->canSend(), _session->sendSettings(), _session->display().viewMode,
                  _session->display().encoding};
  // The session notifies on every tick while data flow; nothing here changes then.
  if (_shown && *_shown == now) return;
  _shown = now;
  const bool hex = now.send.mode == SendMode::hex;
  _input->setEnabled(now.canSend);
  _input->setPlaceholderText(!now.canSend ? kNoLinkHint : hex ? kHexHint : kTextHint);
  _input->setIconName(hex ? BarIcons::kBrackets : BarIcons::kChevron);
  QFont font = hex ? AppTheme::monospaceFont(14) : QApplication::font();
  if (hex) font.setLetterSpacing(QFont::AbsoluteSpacing, kHexLetterSpacingPx);
  _input->setFont(font);
  _mode->setWord(labelOf(enumLabel(now.send.mode)));
  // Key by key, every key goes out as typed: there is no line to send as text or hex, and Return
  // sends the line ending.
  const bool byKey = now.send.keyByKey;
  _mode->setVisible(!byKey);
  _send->setVisible(!byKey);
  // Hidden for hex lines, but key by key it stays in hex mode too, because Return sends the ending
  // there.
  _ending->setVisible(!hex || byKey);
  _ending->setWord(endingWord(now.send.lineEnding));
  _builder->setVisible(now.view == ViewMode::protocol);
  // The settings can alter the byte count while the text stays the same, so textChanged alone
  // would not be enough.
  _refresh();
}

void SendBar::_refresh() {
  if (!_session) return;
  const QString text = _input->text();
  // No value means that no count is shown, which differs from a count of 0; an empty line and bad
  // input both end up here.
  std::optional<qsizetype> count;
  if (!text.isEmpty()) {
    try {
      count = qsizetype(_session->encodeInput(text).size());
    } catch (const InputFormatError&) {
      // bad input shows no count; sending it shows the error
    }
  }
  _input->setByteCount(count);
  // Malformed input does not disable the button, as pressing it is how the user gets to see the
  // error.
  _send->setEnabled(_session->canSend() && !text.isEmpty());
}

// Touches no widget itself; that is left to _follow(). The session gets the settings before
// persist() is called, so that the new ones can be saved.
void SendBar::_changeSend(const SendSettings& settings) {
  if (!_session) return;
  _session->setSendSettings(settings);
  _app.persist();
}

bool SendBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == _input && event->type() == QEvent::KeyPress && _session) {
    auto* key = static_cast<QKeyEvent*>(event);
    // The keypad flag is ignored because some platforms set it on the ordinary arrow keys. With
    // Shift, Ctrl or Alt held, the key goes on to the field.
    if ((key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) &&
        (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
      // A held key repeats: only the first press steps, the repeats pass to the field.
      if (key->isAutoRepeat()) return false;
      const std::optional<QString> line = _session->historyStep(key->key() == Qt::Key_Up ? -1 : +1);
      // A step without a history line empties the field. Either way textChanged updates the byte
      // count.
      _input->setText(line.value_or(QString()));
      _input->end(false);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

QCoro::Task<> SendBar::send() {
  // The bar may be destroyed while the send is under way, so the input is touched afterwards only
  // if it still exists.
  QPointer<SendBar> self(this);
  co_await _sendCurrent();
  if (self) _input->setFocus();
}

QCoro::Task<std::optional<QString>> SendBar::_sendCurrent() {
  const QString text = _input->text();
  // Returns before _setError(), so Enter on an empty line leaves the error line as it was; only a
  // caller that reads the result learns of it.
  if (text.isEmpty()) co_return kNothingToSend;
  QPointer<SendBar> self(this);
  // A separate guarded copy, since the member cannot be read after the wait if the bar is gone.
  QPointer<SessionController> session(_session);
  if (!session) co_return kNoLinkHint;
  const std::optional<QString> result = co_await session->sendInput(text);
  if (!self) co_return result;
  // A successful send passes no value here, which closes the line of an earlier error.
  _setError(result);
  if (!result && session) {
    // Kept text is selected, so the next typed character replaces it. After a failure the text and
    // the history position stay untouched.
    if (session->sendSettings().keepInput) {
      _input->selectAll();
    } else {
      _input->clear();
    }
    session->resetHistoryCursor();
  }
  co_return result;
}

// The frame is taken by value, because a coroutine's reference parameter could dangle once it is
// suspended.
QCoro::Task<std::optional<QString>> SendBar::takeFrame(DavBuildResult frame) {
  if (!_session) co_return kNoLinkHint;
  // The mode changes before the text, so that the line is counted and sent as hex: "7E FF" is then
  // two bytes, not five characters.
  if (_session->sendSettings().mode != SendMode::hex)
    _changeSend(_session->sendSettings().copyWith({.mode = SendMode::hex}));
  _input->setText(QString::fromStdString(Bytes::toHexString(frame.bytes)));
  _input->end(false);
  if (!frame.send) co_return std::nullopt;
  co_return co_await _sendCurrent();
}

void SendBar::focusInput() { _input->setFocus(); }

// Closes a menu that is still open before building the next one. Returns nullptr when the session
// is gone.
QMenu* SendBar::openEndingMenu() {
  if (QMenu* open = _endingMenu.shown()) open->close();
  if (!_session) return nullptr;
  QMenu* menu = _endingMenu.open(this, QStringLiteral("endingMenu"));
  // An action group is exclusive by default, so one ending is checked at a time. The menu owns it.
  auto* group = new QActionGroup(menu);
  const LineEnding current = _session->sendSettings().lineEnding;
  for (LineEnding ending : enumValues<LineEnding>()) {
    QAction* item = menu->addAction(labelOf(enumLabel(ending)));
    item->setCheckable(true);
    item->setChecked(ending == current);
    group->addAction(item);
    if (ending == current) menu->setActiveAction(item);
    connect(item, &QAction::triggered, this, [this, ending] {
      // Checked again, because the session can end while the menu is open.
      if (_session) _changeSend(_session->sendSettings().copyWith({.lineEnding = ending}));
    });
  }
  const QSize size = menu->sizeHint();
  // Puts the menu above the switch with their right edges aligned. For a switch 60 wide and a menu
  // of 100 by 120 the offset is (-40, -120).
  menu->popup(_ending->mapToGlobal(QPoint(_ending->width() - size.width(), -size.height())));
  return menu;
}

// The line's widgets are built on the first error and reused while they exist. The height moves
// only when an error appears or goes.
void SendBar::_setError(std::optional<QString> text) {
  const bool had = _error.has_value();
  _error = std::move(text);
  if (_error) {
    if (!_errorLine) {
      auto* line = new QWidget;
      line->setObjectName(QStringLiteral("sendError"));
      AccessibleFaces::markAlert(line);
      auto* row = new QHBoxLayout(line);
      row->setContentsMargins(4, 0, 0, 0);
      row->setSpacing(6);
      _errorIcon = new QLabel(BarIcons::kError);
      _errorIcon->setFont(Icons::font(16));
      _errorIcon->setAccessibleName(QStringLiteral("Ошибка"));  // not the icon's ligature
      _errorLabel = new QLabel;
      _errorLabel->setObjectName(QStringLiteral("sendErrorText"));
      _errorLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
      _errorClose = new GlowIconButton(BarIcons::kClose, QStringLiteral("Закрыть"), [this] { clearError(); });
      _errorClose->setObjectName(QStringLiteral("sendErrorClose"));
      _errorClose->setGlyphSize(14);
      _errorClose->setPaddingPx(3);
      row->addWidget(_errorIcon);
      row->addWidget(_errorLabel, 1);
      row->addWidget(_errorClose);
      _errorLine = new FadeSlideIn(line, kErrorFadeMs, kErrorSlidePx, true);
      _errorHolder->layout()->addWidget(_errorLine);
    }
    _errorLabel->setText(*_error);
    _errorLabel->setAccessibleName(*_error);
    // The line as a whole is an alert a reader hears as it appears.
    QWidget* line = _errorLine->findChild<QWidget*>(QStringLiteral("sendError"));
    line->setAccessibleName(*_error);
    AccessibleFaces::announceAlert(line);
    _paintError();
  }
  // One error replacing another changes just the text, and clearing with nothing shown does
  // nothing.
  if (had == _error.has_value()) return;
  const int target = _error ? _errorLine->sizeHint().height() + 4 : 0;
  _height.stop();
  // A hidden bar takes its final height at once. The animation does not run then, so its finished
  // signal cannot drop the line and that is done here.
  if (!isVisible()) {
    _errorHolder->setFixedHeight(target);
    _dropErrorLine();
    return;
  }
  // Starts from the present height, so an error cleared halfway through opening closes from there
  // without a jump.
  _height.setStartValue(_errorHolder->height());
  _height.setEndValue(target);
  _height.start();
}

void SendBar::_dropErrorLine() {
  if (_error || !_errorLine) return;  // still shown, or already gone
  delete _errorLine;
  _errorLine = nullptr;
  // These widgets go with the line that contains them; the null pointers tell _paintError() and
  // the accessors that none is left.
  _errorIcon = _errorLabel = nullptr;
  _errorClose = nullptr;
}

void SendBar::_paintError() {
  if (!_errorLabel) return;
  const QColor error = ThemeFade::shared().theme().palette().error;
  setTextColor(_errorLabel, error);
  setTextColor(_errorIcon, error);
}

}  // namespace quorl
