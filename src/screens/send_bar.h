#pragma once
// The input line under the output of the active session. The user types text (with byte
// escapes) or hex bytes and sends them to the session's link; while typing, the bar shows how
// many bytes the line will become. Up and Down step through the session's input history (a held
// key steps once). The input format and the appended line ending are switched here, and in the
// DAV view a button asks for the frame builder. A failed send shows its error above the line
// until the next send or until dismissed. Encoding, sending and the history belong to the
// session; the bar only calls it. Named "send-" + the session's id.
//
// Frame builder hand-over: the bar emits `builderRequested()`; whoever opens the builder window
// numbers its frames with `session()->nextFrameId()`, hands every finished frame to `takeFrame`
// (which answers with the error text to show in the builder, or none) and calls `focusInput()`
// once the window has closed.
#include <QCoroTask>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>
#include <optional>

#include "models/enums.h"
#include "models/view_settings.h"
#include "protocol/dav_builder.h"
#include "widgets/popup_menu.h"

class QLabel;
class QMenu;

namespace quorl {

class AppState;
class FadeSlideIn;
class GlowIconButton;
class SendButton;
class SendInput;
class SessionController;
class SwitchBox;

class SendBar : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kErrorFadeMs = 140;
  static constexpr int kErrorSlidePx = 8;
  static constexpr int kHeightChangeMs = 260;

  // Hints of the input line.
  static inline const QString kNoLinkHint = QStringLiteral("Нет соединения");
  static inline const QString kHexHint = QStringLiteral("7E FF 22 44 — байты через пробел, дефис или слитно");
  static inline const QString kTextHint =
      QStringLiteral("Текст · #0D — байт, ## — сам #, \\r \\n тоже работают · ↑↓ история");
  // What an empty line yields instead of being sent.
  static inline const QString kNothingToSend = QStringLiteral("Нечего отправлять");

  SendBar(SessionController* session, AppState& app, QWidget* parent = nullptr);

  SessionController* session() const { return _session; }
  SendInput* input() const { return _input; }
  SwitchBox* modeSwitch() const { return _mode; }
  SwitchBox* endingSwitch() const { return _ending; }
  GlowIconButton* builderButton() const { return _builder; }
  SendButton* sendButton() const { return _send; }
  // The error line's text while it is shown.
  std::optional<QString> errorText() const { return _error; }
  QLabel* errorLabel() const { return _errorLabel; }
  GlowIconButton* errorCloseButton() const { return _errorClose; }
  void clearError() { _setError(std::nullopt); }

  // "—", "CR", "LF", "CR+LF".
  static QString endingWord(LineEnding ending);

  // Sends the line (Enter and the send button), then gives the focus back to the line.
  QCoro::Task<> send();
  // Opens the menu of line endings over the ending switch (what a click on it does).
  QMenu* openEndingMenu();

  // Takes a frame from the builder: switches the input to hex (saved), replaces the line with
  // the frame as spaced upper-case hex pairs with the cursor at its end and, when `frame.send`
  // is set, sends the line as Enter would. Completes with the send's error text, or none.
  QCoro::Task<std::optional<QString>> takeFrame(DavBuildResult frame);
  void focusInput();

 Q_SIGNALS:
  // The builder button was clicked.
  void builderRequested();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Shown {
    bool canSend = false;
    SendSettings send;
    ViewMode view = ViewMode::text;
    TextEncoding encoding = TextEncoding::utf8;
    bool operator==(const Shown&) const = default;
  };

  QCoro::Task<std::optional<QString>> _sendCurrent();
  void _follow();
  void _refresh();
  void _changeSend(const SendSettings& settings);
  void _setError(std::optional<QString> text);
  void _paintError();
  void _dropErrorLine();

  QPointer<SessionController> _session;
  AppState& _app;
  std::optional<Shown> _shown;
  SendInput* _input = nullptr;
  SwitchBox* _mode = nullptr;
  SwitchBox* _ending = nullptr;
  GlowIconButton* _builder = nullptr;
  SendButton* _send = nullptr;
  QWidget* _errorHolder = nullptr;
  FadeSlideIn* _errorLine = nullptr;
  QLabel* _errorIcon = nullptr;
  QLabel* _errorLabel = nullptr;
  GlowIconButton* _errorClose = nullptr;
  std::optional<QString> _error;
  QVariantAnimation _height;
  PopupMenu _endingMenu;
};

}  // namespace quorl
