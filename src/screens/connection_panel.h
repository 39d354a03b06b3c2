#pragma once
// The left side panel of the active session: the connection cards of its kind, the connect
// button, connecting at start-up, the speed test button and the send card, in one vertically
// scrolling column. It holds no settings of its own: every change goes to the session at once
// and is saved; what it shows follows the session whenever the session notifies. Only the text
// fields keep the user's working copy until it is committed.
#include <QPointer>
#include <QScrollArea>

#include "models/session_config.h"
#include "models/view_settings.h"
#include "transport/transport.h"

class QPushButton;
class QVBoxLayout;

namespace quorl {

class AppState;
class ConnectButton;
class ConnectionSection;
class SendSection;
class SessionController;
class ToggleRow;

class ConnectionPanel : public QScrollArea {
  Q_OBJECT

 public:
  // Named "settings-" + the session's id.
  ConnectionPanel(SessionController& session, AppState& app, QWidget* parent = nullptr);

  SessionController* session() const { return _session; }
  ConnectionSection* section() const { return _section; }
  ConnectButton* connectButton() const { return _connect; }
  ToggleRow* autoConnectRow() const { return _autoConnect; }
  QPushButton* speedTestButton() const { return _speedTest; }
  SendSection* sendSection() const { return _send; }

  static QString speedTestHint(bool live);

 Q_SIGNALS:
  // The speed test window was asked for this panel's session.
  void speedTestRequested();

 private:
  void _follow();
  void _buildSection();
  void _paint();

  QPointer<SessionController> _session;
  AppState& _app;
  QVBoxLayout* _column;
  ConnectionSection* _section = nullptr;
  SessionKind _sectionKind = SessionKind::serial;
  ConnectButton* _connect;
  ToggleRow* _autoConnect;
  QPushButton* _speedTest;
  SendSection* _send;

  // What the panel showed last: a notification that changes none of it (the output ticking)
  // costs nothing.
  struct Shown {
    ConnectionConfig connection;
    LinkStatus status;
    QStringList peers;
    bool autoConnect = false;
    bool canSend = false;
    SendSettings send;
    bool operator==(const Shown&) const = default;
  };
  std::optional<Shown> _shown;
};

}  // namespace quorl
