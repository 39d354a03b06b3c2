#pragma once
// One SSH client connection to a gateway, driven without blocking from the Qt event loop.
//
// libssh runs in non-blocking mode over a TCP socket that is already connected. Each step
// (handshake, authentication, opening a forward) calls its libssh function again whenever the
// socket becomes readable or writable, until it completes, fails or runs out of time. Once
// authenticated, the connection serves: every time the socket is ready it lets libssh process
// what arrived (for every forward at once), hands received bytes to the forwards, pushes their
// queued output, and reports the end of the connection.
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
  // From here on every arrival on the socket is processed at once (forwards' data, the end).
  void startServing();
  // A direct TCP forward to `host`:`port` through the gateway.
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
  void _wakeWaiters();
  void _onSocketReady();
  void _pump();
  // After any libssh call: deliver to forwards, push queued output, notice the end.
  void _afterLibssh();
  void _scheduleAfterLibssh();
  // After a forward wrote into its channel: lets libssh finish the write and watches the socket
  // for what it could not send yet.
  void _afterWrite();
  void _watchWrites();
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
  ssh_event _event = nullptr;
  int _fd = -1;
  QSocketNotifier* _readNotifier = nullptr;
  QSocketNotifier* _writeNotifier = nullptr;
  bool _serving = false;
  bool _afterLibsshQueued = false;
  bool _pumping = false;         // inside libssh polls that are followed up right after
  bool _followUpWanted = false;  // a callback asked for the follow-up during those polls
  qsizetype _receivedDuringPoll = 0;  // bytes the forwards got from the current poll
  std::optional<SshHostKey> _hostKey;
  QString _gatewayName;  // "user@host" in questions
  QString _gatewayHost;
  int _gatewayPort = 22;
  std::optional<SshFailure> _endFailure;  // why the connection ended by itself
  QList<QPointer<SshForward>> _forwards;
  std::vector<std::coroutine_handle<>> _waiters;
  // Wakes waiting steps now and then, and at the nearest step's deadline, so that a time-out
  // is seen when it falls due. Precise: a coarse timer may be off by 5 % of 15 s.
  QTimer* _tick = nullptr;
};

}  // namespace quorl
