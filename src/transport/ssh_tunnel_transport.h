#pragma once
// The link of a session whose connection is an `SshTunnelConfig`: an SSH connection to a
// gateway that carries a direct TCP forward to the target. The forward's bytes are the
// session's link. Optionally a listening port on 127.0.0.1 lets other local programs reach
// the same target over the same SSH connection, each through a forward of its own.
//
// The SSH handshake and log-in are driven without blocking from the event loop, then the
// connection's own thread serves the session (see `SshConnection`); the key file is read and
// decrypted on a worker thread.
#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QCoroTask>

#include <coroutine>
#include <optional>
#include <vector>

#include "models/session_config.h"
#include "transport/ssh_failure.h"
#include "transport/ssh_prompt.h"
#include "transport/transport.h"

class QTcpServer;
class QTcpSocket;

namespace quorl {

class SshConnection;
class SshForward;
struct SshHostKey;
struct SshIdentity;

class SshTunnelTransport : public BaseTransport {
  Q_OBJECT

 public:
  // Time allowed for the TCP connection to the gateway.
  static constexpr int kConnectTimeoutMs = 15000;
  // Most bytes waiting to be written to a local client before its forward stops handing on
  // what the target sends; it resumes once half of them went out.
  static constexpr qint64 kLocalBacklogLimitBytes = 1024 * 1024;
  // Most bytes a local client's socket reads ahead from the system while its forward has no
  // room; beyond that the client's own sends wait in the system.
  static constexpr qint64 kLocalReadAheadBytes = 64 * 1024;

  explicit SshTunnelTransport(SshTunnelConfig config, QObject* parent = nullptr);
  ~SshTunnelTransport() override;

  // A replaced record takes effect at the next `open`.
  const SshTunnelConfig& config() const { return _config; }
  void setConfig(const SshTunnelConfig& config) { _config = config; }

  QCoro::Task<> open() override;
  QCoro::Task<> close() override;
  QCoro::Task<qint64> send(QByteArray bytes) override;

  // Who answers the gateway's log-in questions and asks for a password none was given for, for
  // every tunnel of this process (the window's dialog, `quorl`'s terminal); none by default.
  static void setPrompter(SshPrompter prompter);
  static bool hasPrompter();

  // The record as the user's ~/.ssh/config completes it when `sshHost` is a Host alias there:
  // its HostName, and its Port, User and IdentityFile where the record leaves them at their
  // default (port 22, empty). `refusal` is set when the alias cannot be followed.
  static SshTunnelConfig withUserConfig(const SshTunnelConfig& config, std::optional<QString>* refusal);
  // The names of what the record lacks for a tunnel, in the order they are reported. No
  // password or key is missing while an ssh-agent or a prompter can stand in for them.
  static QStringList missingFields(const SshTunnelConfig& config);
  // A fingerprint as shown: printable ASCII as text, anything else as "aa:bb:…".
  static QString _fingerprint(const QByteArray& bytes);
  // The one text of a failure, as shown in notices and the status.
  static QString _describe(const SshFailure& failure);

  // The local listener's port while it listens, else 0.
  quint16 localListenerPort() const;
  // How many local programs are connected through the local listener.
  int localClientCount() const { return int(_localClients.size()); }
  // Bytes held in this transport's queues, both ways: for the local clients (their sockets and
  // forwards), and for the terminal's own link (its forward). What libssh holds back for a paused
  // forward is counted too.
  qint64 localBacklogBytes() const;
  qint64 mainBacklogBytes() const;
  // Bytes sent by the terminal and not yet taken by the channel: in the forward's outbox and in
  // the sends waiting for room. Bounded by kSendQueueLimitBytes (plus one send, when it alone
  // is larger).
  qint64 queuedSendBytes() const;

 private:
  struct LocalClient {
    QPointer<QTcpSocket> socket;
    QPointer<SshForward> forward;
    QString name;
    bool forwardEnded = false;
  };

  // `config` as completed by the user's ~/.ssh/config; `record` as the session holds it.
  QCoro::Task<std::optional<SshFailure>> _openTunnel(SshTunnelConfig config, SshTunnelConfig record, quint64 attempt);
  QCoro::Task<std::optional<SshFailure>> _connectSocket(QString host, int port, int* fd);
  QCoro::Task<std::shared_ptr<SshIdentity>> _loadIdentities(const SshTunnelConfig& config);
  QCoro::Task<std::optional<SshFailure>> _checkHostKey(SshHostKey key, SshTunnelConfig config);
  // The text a refusal by the user's own known_hosts gives.
  static QString _recordedKeyRefusal(const SshHostKey& key);
  void _startLocalListener(const SshTunnelConfig& config);
  QCoro::Task<> _pipeLocal(QTcpSocket* socket, SshTunnelConfig config);
  void _dropLocalClient(QTcpSocket* socket, bool announce);
  void _handleDrop(std::optional<QString> reason);
  void _stopLocalListener();
  bool _overtaken(quint64 attempt) const;
  // Sends wait in order while the terminal's forward has no room; a drop or close lets every
  // waiting send fail.
  struct SendWait {
    SshTunnelTransport* transport;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter) { transport->_sendWaiters.push_back(waiter); }
    void await_resume() const noexcept {}
  };
  void _wakeSenders();
  void _failWaitingSenders();

  SshTunnelConfig _config;
  bool _closing = false;
  bool _opening = false;
  quint64 _attempt = 0;
  QPointer<QTcpSocket> _gatewaySocket;   // while the TCP connection is being made
  QPointer<SshConnection> _pending;      // while the tunnel is being opened
  QPointer<SshConnection> _connection;   // once the tunnel is open
  QPointer<SshForward> _mainForward;
  QPointer<QTcpServer> _listener;
  std::vector<LocalClient> _localClients;
  std::vector<std::coroutine_handle<>> _sendWaiters;
  qint64 _waitingSendBytes = 0;  // bytes of the sends that wait for room
  quint64 _sendGeneration = 0;  // a drop or close starts a new one; older waiters fail
  quint64 _nextSendTicket = 0;
  quint64 _servingSendTicket = 0;
};

}  // namespace quorl
