#pragma once
// Key-by-key mode of the send bar, for the command lines of devices: while it is on, every key
// pressed in the input line goes out at once as a terminal sends it (text in the session's
// encoding, Enter as the line ending, Tab, Escape, Ctrl+letter as its control byte, the arrows
// and the editing keys as the usual escape sequences, Backspace as DEL or Ctrl+H), and nothing
// is kept in the line. Ctrl+Tab and Ctrl+Shift+Tab still move the focus out of the line. A local
// echo switch shows the typed bytes in the output for devices that do not echo.
//
// Three small switches of the send bar: the mode, the echo and the Backspace byte (the last two
// only while the mode is on). The mode and echo switches are checkable buttons, so their state
// reaches screen readers. Settings go to the session and are saved.
#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

#include "core/byte_codec.h"
#include "models/view_settings.h"

class QLineEdit;

namespace quorl {

class AppState;
class SessionController;
class SwitchBox;

// The bytes a key sends in key-by-key mode, or none for a key that sends nothing (a lone
// modifier, Ctrl+Tab).
std::optional<QByteArray> keyByKeyBytes(int key, Qt::KeyboardModifiers modifiers, const QString& text,
                                        const SendSettings& settings, ByteCodec codec);

class KeyByKeyControls : public QWidget {
  Q_OBJECT

 public:
  static inline const QString kHint =
      QStringLiteral("По клавише: каждая клавиша уходит сразу · Ctrl+Tab — выйти из строки");

  KeyByKeyControls(SessionController* session, AppState& app, QLineEdit* input, QWidget* parent = nullptr);

  SwitchBox* modeSwitch() const { return _mode; }
  SwitchBox* echoSwitch() const { return _echo; }
  SwitchBox* backspaceSwitch() const { return _backspace; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void _follow();
  void _change(const SendSettings& settings);

  QPointer<SessionController> _session;
  AppState& _app;
  QLineEdit* _input;
  SwitchBox* _mode;
  SwitchBox* _echo;
  SwitchBox* _backspace;
};

}  // namespace quorl
