#pragma once
// The send card of the connection panel: text or hex, the line ending and escapes of text mode
// (shown only in text mode), and keeping the input after a send. It edits the session's send
// settings, as the send bar does; both follow the session, so each shows the other's change.
#include <QPointer>
#include <QWidget>

class QPushButton;

namespace quorl {

class AppState;
class Choice;
class SessionController;
class SlideReveal;
class ToggleRow;
struct SendSettings;

class SendSection : public QWidget {
  Q_OBJECT

 public:
  SendSection(SessionController& session, AppState& app, QWidget* parent = nullptr);

  void refresh();

  QPushButton* textButton() const { return _text; }
  QPushButton* hexButton() const { return _hex; }
  SlideReveal* textBlock() const { return _textBlock; }
  Choice* endingChoice() const { return _ending; }
  ToggleRow* escapesRow() const { return _escapes; }
  ToggleRow* keepInputRow() const { return _keep; }

 private:
  // The settings replaced by a copy with the change, the session's observers told, then saved.
  void _updateSend(const SendSettings& settings);
  void _paint();

  QPointer<SessionController> _session;
  AppState& _app;
  QPushButton* _text;
  QPushButton* _hex;
  SlideReveal* _textBlock;
  Choice* _ending;
  ToggleRow* _escapes;
  ToggleRow* _keep;
};

}  // namespace quorl
