/*
 * Sends each key typed in the input field to the session at once, as bytes, while the session's
 * key-by-key setting is on. An event filter on the field catches the key, keyByKeyBytes translates
 * it, and the session sends the result. The settings live in the session, not in the switches: a
 * click hands the session a changed copy, and _follow sets the switches and the field's hint from
 * what the session then holds.
 */
#include "screens/key_by_key.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>

#include "providers/app_state.h"
#include "screens/switch_box.h"
#include "session/session_controller.h"

namespace quorl {

namespace {
QByteArray escape(const char* tail) { return QByteArray("\x1b") + tail; }
}  // namespace

// Returns the bytes for one key press, or nullopt when the key is not for the device. Named keys
// are settled first, then Ctrl combinations, and what remains goes by its text. Ctrl is the one
// modifier looked at, so Shift+Up sends the same bytes as Up.
std::optional<QByteArray> keyByKeyBytes(int key, Qt::KeyboardModifiers modifiers, const QString& text,
                                        const SendSettings& settings, ByteCodec codec) {
  const bool ctrl = modifiers & Qt::ControlModifier;
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: {
      const std::string_view ending = lineEndingBytes(settings.lineEnding);
      // With no line ending configured Enter still sends a carriage return; otherwise the key
      // would send nothing.
      return ending.empty() ? QByteArray("\r") : QByteArray(ending.data(), qsizetype(ending.size()));
    }
    case Qt::Key_Tab: return ctrl ? std::nullopt : std::optional(QByteArray("\t"));
    case Qt::Key_Backtab: return ctrl ? std::nullopt : std::optional(escape("[Z"));
    case Qt::Key_Backspace: return QByteArray(1, settings.backspace == BackspaceKey::ctrlH ? '\x08' : '\x7f');
    case Qt::Key_Escape: return escape("");
    case Qt::Key_Up: return escape("[A");
    case Qt::Key_Down: return escape("[B");
    case Qt::Key_Right: return escape("[C");
    case Qt::Key_Left: return escape("[D");
    case Qt::Key_Home: return escape("[H");
    case Qt::Key_End: return escape("[F");
    case Qt::Key_Insert: return escape("[2~");
    case Qt::Key_Delete: return escape("[3~");
    case Qt::Key_PageUp: return escape("[5~");
    case Qt::Key_PageDown: return escape("[6~");
    default: break;
  }
  // Ctrl with a letter gives its control code, counted from 1: Ctrl+C is 0x43 - 0x41 + 1 = 3.
  if (ctrl && key >= Qt::Key_A && key <= Qt::Key_Z) return QByteArray(1, char(key - Qt::Key_A + 1));
  if (ctrl && key == Qt::Key_BracketLeft) return escape("");
  // The length is given explicitly because a NUL byte passed as a C string would make an empty
  // array.
  if (ctrl && key == Qt::Key_Space) return QByteArray(1, '\0');
  // A key without text, such as Shift alone, yields nothing. A single control character goes out
  // as that same byte, past the codec; other text is encoded with the session's codec below.
  if (text.isEmpty() || (text.size() == 1 && text.at(0).unicode() < 0x20)) {
    return text.isEmpty() ? std::nullopt : std::optional(text.toLatin1());
  }
  const ByteArray bytes = encodeWith(codec, text.toStdString());
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

KeyByKeyControls::KeyByKeyControls(SessionController* session, AppState& app, QLineEdit* input, QWidget* parent)
    : QWidget(parent), _session(session), _app(app), _input(input) {
  setObjectName(QStringLiteral("keyByKey"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  _mode = new SwitchBox(QStringLiteral("По клавише: каждая клавиша уходит сразу, как набрана"), false, false);
  _mode->setObjectName(QStringLiteral("keyByKeySwitch"));
  _echo = new SwitchBox(QStringLiteral("Местное эхо: показывать набранное в выводе"), false, false);
  _echo->setObjectName(QStringLiteral("localEchoSwitch"));
  _backspace = new SwitchBox(QStringLiteral("Что отправляет Backspace"), true, false);
  _backspace->setObjectName(QStringLiteral("backspaceSwitch"));
  for (SwitchBox* box : {_mode, _echo}) box->setCheckable(true);
  _mode->setWord(QStringLiteral("⌨"));
  _echo->setWord(QStringLiteral("Эхо"));
  row->addWidget(_mode);
  row->addWidget(_echo);
  row->addWidget(_backspace);

  connect(_mode, &QAbstractButton::clicked, this, [this] {
    // The new value is the opposite of the session's setting, not the button's own checked state,
    // which Qt has already flipped by the time clicked arrives.
    if (_session) _change(_session->sendSettings().copyWith({.keyByKey = !_session->sendSettings().keyByKey}));
  });
  connect(_echo, &QAbstractButton::clicked, this, [this] {
    if (_session) _change(_session->sendSettings().copyWith({.localEcho = !_session->sendSettings().localEcho}));
  });
  connect(_backspace, &QAbstractButton::clicked, this, [this] {
    if (!_session) return;
    const bool del = _session->sendSettings().backspace == BackspaceKey::del;
    // This switch has two values rather than on and off, so it is not checkable and shows the
    // current one as its word.
    _change(_session->sendSettings().copyWith({.backspace = del ? BackspaceKey::ctrlH : BackspaceKey::del}));
  });
  // Installed after the send bar's own filter, so it is asked first.
  _input->installEventFilter(this);
  // Followed after the send bar has followed the same change, so that the mode's hint stays.
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (_session) connect(_session, &SessionController::changed, this, &KeyByKeyControls::_follow);
        _follow();
      },
      Qt::QueuedConnection);
  // Sets the switches right away; the queued call above runs only once control is back in the
  // event loop.
  _follow();
}

// The session takes the new settings before persist is called, so the order matters to what can be
// saved.
void KeyByKeyControls::_change(const SendSettings& settings) {
  if (!_session) return;
  _session->setSendSettings(settings);
  _app.persist();
}

void KeyByKeyControls::_follow() {
  if (!_session) return;
  const SendSettings& s = _session->sendSettings();
  // setChecked does not emit clicked, so following the session cannot set off another change.
  _mode->setChecked(s.keyByKey);
  _echo->setChecked(s.localEcho);
  _echo->setVisible(s.keyByKey);
  _backspace->setVisible(s.keyByKey);
  const QString bs = s.backspace == BackspaceKey::del ? QStringLiteral("⌫ DEL") : QStringLiteral("⌫ ^H");
  _backspace->setWord(bs);
  _backspace->setAccessibleName(QStringLiteral("Что отправляет Backspace: ") +
                                QString::fromUtf8(enumLabel(s.backspace).data(), qsizetype(enumLabel(s.backspace).size())));
  if (s.keyByKey && _session->canSend()) _input->setPlaceholderText(kHint);
}

bool KeyByKeyControls::eventFilter(QObject* watched, QEvent* event) {
  if (watched != _input || !_session || !_session->sendSettings().keyByKey) return false;
  // A key in a focused field can arrive twice, first as ShortcutOverride and then as KeyPress.
  // Both are translated, but only KeyPress sends, so the bytes go out once.
  if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  const std::optional<QByteArray> bytes =
      keyByKeyBytes(key->key(), key->modifiers(), key->text(), _session->sendSettings(), _session->codec());
  if (!bytes) return false;  // Ctrl+Tab moves on; lone modifiers do nothing
  if (event->type() == QEvent::ShortcutOverride) {
    // Accepting makes Qt deliver the key as an ordinary KeyPress instead of firing a matching
    // shortcut; that KeyPress then comes back through this filter.
    event->accept();  // the key is the device's, not a window shortcut's
    return true;
  }
  _session->sendKey(*bytes);
  // Returning true keeps the key from the field itself, so what is typed does not also collect
  // there.
  return true;
}

}  // namespace quorl
