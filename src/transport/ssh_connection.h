#pragma once
// One SSH client connection to a gateway.
//
// libssh runs in non-blocking mode over a TCP socket that is already connected. The handshake
// and authentication are driven from the Qt event loop: each step calls its libssh function again
// whenever the socket becomes readable or writable, until it completes, fails or runs out of
// time. Once authenticated, the connection serves, and the session goes over to a thread of its
// own (`SshServer`), which from then on makes every libssh call of the session: it decrypts what
// arrives, opens, writes and closes the forwards' channels, and frees the session at the end.
// The event loop and that thread talk only through two mutex-guarded queues: commands in,
// received chunks and statuses out, each with an eventfd that wakes the other side; and, per
// forward, two atomic counters of what was handed over and handed on, which bound what is in
// flight.
#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QCoroTask>

#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>
#include <unordered_map>
#include <optional>
#include <string>
#include <vector>

#include <libssh/libssh.h>

#include "transport/ssh_failure.h"
#include "transport/ssh_prompt.h"

class QSocketNotifier;
class QTimer;

namespace quorl {

class SshForward;
class SshServer;
struct SshServerEvent;
struct SshForwardProgress;

// The gateway's host key as offered during the handshake.
struct SshHostKey {
  QString type;         // "ssh-ed25519", "ecdsa-sha2-nistp256", …
  QString fingerprint;  // "SHA256:" + unpadded base64 of the key's SHA-256 digest
  // What the user's own known_hosts (~/.ssh/known_hosts, hashed or not, and the system's) says
  // of this gateway; read only, never written.
  enum class Recorded { absent, same, different };
  Recorded recorded = Recorded::absent;
  QString recordedType;         // for `different`: the key written there
  QString recordedFingerprint;
};

// Where the handshake goes: the gateway's name as the user's known_hosts writes it.
struct SshGateway {
  QString host;
  int port = 22;
  QString user;
};

// How to log in, tried in this order: the key pairs, the user's ssh-agent, the gateway's own
// questions (keyboard-interactive), the password. Questions and a missing password go to
// `prompter` when there is one; a single password question is answered with `password`.
struct SshCredentials {
  std::vector<ssh_key> keys;
  bool useAgent = false;
  std::string password;
  SshPrompter prompter;
};

// The outcome of opening a forward: the forward (owned by the connection), or the failure.
struct SshForwardOpening {
  QPointer<SshForward> forward;
  std::optional<SshFailure> failure;
};

class SshConnection : public QObject {
  Q_OBJECT

 public:
  // How long one step may wait for the gateway before it fails.
  static constexpr std::chrono::milliseconds kStepTimeout{15000};

  explicit SshConnection(QObject* parent = nullptr);
  ~SshConnection() override;

  // Takes `fd`, a connected non-blocking TCP socket (closed with this connection), and runs
  // the SSH handshake up to the agreed keys.
  QCoro::Task<std::optional<SshFailure>> handshake(int fd, SshGateway gateway);
  // The gateway's host key; none before the handshake succeeded.
  std::optional<SshHostKey> hostKey() const;
  // Every method of `credentials` the gateway offers, in their order, until one succeeds.
  QCoro::Task<std::optional<SshFailure>> authenticate(SshCredentials credentials);
  // Hands the session over to the serving thread; the event loop no longer touches it.
  void startServing();
  // A direct TCP forward to `host`:`port` through the gateway; only while serving.
  QCoro::Task<SshForwardOpening> openForward(const QString& host, int port);

  // Disconnects and frees everything; a step that waits fails as aborted, forwards go dead.
  // No `ended` follows. Idempotent.
  void close();
  bool isOpen() const { return _session != nullptr; }

 Q_SIGNALS:
  // The connection ended by itself while serving. `byGateway`: the gateway closed it in
  // order (a disconnect message or the end of the TCP stream); otherwise `failure` says what
  // broke.
  void ended(bool byGateway, const quorl::SshFailure& failure);

 private:
  friend class SshForward;

  // Repeats `step` until it returns something other than `again`; gives kAborted when the
  // connection is closed meanwhile and kTimedOut when `kStepTimeout` passes.
  // `step` must outlive the wait (the callers keep it as a named local).
  QCoro::Task<int> _repeat(const std::function<int()>& step, int again);
  // Suspends the calling step until the socket is ready, the connection closes or the next
  // time-out tick; the step then simply tries again.
  struct SocketWait {
    SshConnection* connection;
    QDeadlineTimer deadline;  // the step's own; the wake-up comes no later than it
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter);
    void await_resume() const noexcept {}
  };
  // Waits for the serving thread's answer to opening forward `id`.
  struct OpenWait {
    SshConnection* connection;
    int id;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter) { connection->_openWaiters[id].waiter = waiter; }
    void await_resume() const noexcept {}
  };
  struct OpenResult {
    std::coroutine_handle<> waiter;
    bool done = false;
    std::optional<SshFailure> failure;
  };
  void _wakeWaiters();
  void _onSocketReady();
  void _watchWrites();
  // What a forward asks of its channel, carried out on the serving thread.
  void _writeChannel(int id, const QByteArray& bytes);
  void _consumedChannel(int id, qint64 count);
  void _closeChannel(int id);
  // Takes what the serving thread reported and hands it on.
  void _takeServerEvents();
  void _handle(SshServerEvent& event);
  void _finishOpenings(const std::optional<SshFailure>& failure);
  bool _hasEnded() const;
  SshFailure _lastError(SshFailure::Kind fallback) const;
  SshFailure _stepFailure(int rc, SshFailure::Kind kind) const;
  void _release();
  void _readRecordedHostKey(SshHostKey& key);
  // "host", or "[host]:port" off port 22, as known_hosts writes a gateway.
  QByteArray _knownHostsName() const;
  // Asks `prompter` (named: g++ 12 destroys temporaries of a co_await expression twice).
  static QCoro::Task<std::optional<std::string>> _ask(const SshPrompter& prompter, SshPrompt prompt);

  ssh_session _session = nullptr;
  int _fd = -1;
  QSocketNotifier* _readNotifier = nullptr;
  QSocketNotifier* _writeNotifier = nullptr;
  bool _serving = false;
  std::unique_ptr<SshServer> _server;  // owns the session while serving
  QSocketNotifier* _serverNotifier = nullptr;  // the server has events for us
  int _nextForwardId = 1;
  std::unordered_map<int, QPointer<SshForward>> _forwardsById;
  std::unordered_map<int, OpenResult> _openWaiters;
  std::unordered_map<int, std::shared_ptr<SshForwardProgress>> _progressById;
  std::optional<SshHostKey> _hostKey;
  QString _gatewayName;  // "user@host" in questions
  QString _gatewayHost;
  int _gatewayPort = 22;
  std::optional<SshFailure> _endFailure;  // why the connection ended by itself
  std::vector<std::coroutine_handle<>> _waiters;
  // Wakes waiting steps now and then, and at the nearest step's deadline, so that a time-out
  // is seen when it falls due. Precise: a coarse timer may be off by 5 % of 15 s.
  QTimer* _tick = nullptr;
};

}  // namespace quorl
