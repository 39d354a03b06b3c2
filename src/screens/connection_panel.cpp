/*
 * Builds the column of connection cards once and then keeps it in step with the session. User
 * actions go to the session directly; its changed() signal leads to _follow, which compares a
 * snapshot with the last one and refreshes the widgets only if something differs. _buildSection
 * fills the top place in the column and is called again when the kind of connection changes.
 * _paint renews what depends on the theme.
 */
#include "screens/connection_panel.h"

#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "providers/app_state.h"
#include "screens/connect_button.h"
#include "screens/send_section.h"
#include "screens/serial_section.h"
#include "screens/ssh_section.h"
#include "screens/tcp_client_section.h"
#include "screens/tcp_server_section.h"
#include "session/session_controller.h"
#include "theme/icons.h"
#include "theme/theme_fade.h"
#include "widgets/toggle_row.h"

namespace quorl {

namespace {
constexpr int kMarginPx = 12;
constexpr int kGapPx = 12;
}  // namespace

ConnectionPanel::ConnectionPanel(SessionController& session, AppState& app, QWidget* parent)
    : QScrollArea(parent), _session(&session), _app(app) {
  setObjectName(QStringLiteral("settings-") + QString::fromStdString(session.id()));
  setAccessibleName(QStringLiteral("Соединение"));
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setWidgetResizable(true);
  viewport()->setAutoFillBackground(false);

  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("connectionPanelContent"));
  content->setAutoFillBackground(false);
  _column = new QVBoxLayout(content);
  _column->setContentsMargins(kMarginPx, kMarginPx, kMarginPx, kMarginPx);
  _column->setSpacing(kGapPx);

  // Comes first because the section takes index 0 of a still empty column; the widgets below are
  // appended after it.
  _buildSection();

  _connect = new ConnectButton(session.linkStatus().state);
  connect(_connect, &ConnectButton::clicked, this, [this] {
    // The panel does not own the session; the QPointer turns null if the session is deleted first.
    if (_session) _session->toggleConnection();
  });
  _column->addWidget(_connect);

  _autoConnect = new ToggleRow(
      QStringLiteral("Подключаться при запуске"), session.autoConnect(),
      [this](bool on) {
        if (!_session) return;
        _session->setAutoConnect(on);
        _app.persist();
      },
      QStringLiteral("Открывать это соединение сразу после старта программы"));
  _column->addWidget(_autoConnect);

  _speedTest = new QPushButton(QStringLiteral("Speed Test"));
  _speedTest->setObjectName(QStringLiteral("speedTestButton"));
  _speedTest->setProperty("outlined", true);
  _speedTest->setAccessibleName(_speedTest->text());
  connect(_speedTest, &QPushButton::clicked, this, [this] {
    // Asked again at the click, as the button's enabled state dates from the last notification.
    if (_session && _session->canSend()) Q_EMIT speedTestRequested();
  });
  _column->addWidget(_speedTest);

  _send = new SendSection(session, app);
  _column->addWidget(_send);
  // Takes up the spare height, so the cards stay at the top of a tall panel.
  _column->addStretch(1);
  setWidget(content);

  // Both _paint and _follow use the widgets made above, so they run only now. _shown is still
  // empty, so this first _follow refreshes everything.
  _paint();
  connect(&ThemeFade::shared(), &ThemeFade::changed, this, &ConnectionPanel::_paint);
  connect(&session, &SessionController::changed, this, &ConnectionPanel::_follow);
  _follow();
}

QString ConnectionPanel::speedTestHint(bool live) {
  return live ? QStringLiteral("Замер скорости обмена кадрами DAV UPTIME.\nПока идёт замер, вывод терминала заморожен.")
              : QStringLiteral("Нужно живое соединение");
}

void ConnectionPanel::_buildSection() {
  SessionController& session = *_session;
  // Recorded for _follow, which compares it with the session's kind to decide on a rebuild.
  _sectionKind = session.connection().kind();
  ConnectionSection* section = nullptr;
  switch (_sectionKind) {
    case SessionKind::serial:
      section = new SerialSection(session, _app);
      break;
    case SessionKind::tcpClient:
      section = new TcpClientSection(session, _app);
      break;
    case SessionKind::tcpServer:
      section = new TcpServerSection(session, _app);
      break;
    case SessionKind::sshTunnel:
      section = new SshSection(session, _app);
      break;
  }
  if (_section) {
    // replaceWidget hands the old layout item to the caller and leaves the old widget alive, so
    // both are deleted here. A pointer obtained earlier from section() is invalid after this.
    delete _column->replaceWidget(_section, section);  // the layout item that held the old section
    delete _section;
  } else {
    _column->insertWidget(0, section);
  }
  _section = section;
}

void ConnectionPanel::_follow() {
  if (!_session) return;
  SessionController& session = *_session;
  // The values follow the order of the fields in Shown. Whatever else the panel comes to display
  // must be added to both, or a change of that alone would be taken for no change.
  Shown now{session.connection(), session.linkStatus(), session.peers(), session.autoConnect(), session.canSend(),
            session.sendSettings()};
  if (_shown && *_shown == now) return;
  // Stored before the widgets are refreshed, so a notification raised by the refresh itself with
  // the same values returns at once.
  _shown = now;

  // Another kind of record (the session took a book entry) gets the cards of its kind afresh.
  if (session.connection().kind() != _sectionKind) _buildSection();
  _section->refresh();
  _connect->setLinkState(now.status.state);
  _autoConnect->setValue(now.autoConnect);
  _speedTest->setEnabled(now.canSend);
  _speedTest->setToolTip(speedTestHint(now.canSend));
  _speedTest->setAccessibleDescription(_speedTest->toolTip());
  _send->refresh();
}

void ConnectionPanel::_paint() {
  // The icon is made in the theme's current primary colour, so it has to be made anew each time
  // the theme changes.
  _speedTest->setIcon(ConnectionSection::glyphIcon(Icons::kSpeed, ThemeFade::shared().theme().scheme().primary));
}

}  // namespace quorl
