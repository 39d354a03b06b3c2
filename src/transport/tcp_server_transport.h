#pragma once
// A TCP listener: any number of clients; bytes from all of them are one received stream, and
// sends go to every client or only to the newest one. A host name listens on every address it
// resolves to, each on a socket of its own; their clients are one list.
#include <QHostAddress>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <optional>
#include <vector>

#include "models/session_config.h"
#include "transport/transport.h"

class QSocketNotifier;
class QTcpServer;

namespace quorl {

class SocketStream;

// Where a listener binds: an address, or a host name that the bind resolves.
struct BindTarget {
  QHostAddress address;  // meaningful when hostName is empty
  QString hostName;      // non-empty: resolve this name and bind every address it has
};

class TcpServerTransport : public BaseTransport {
  Q_OBJECT

 public:
  // At most this many clients at once: a new client beyond it takes the place of the one that
  // has sent nothing for the longest time, which is dropped with a notice. So idle connections
  // can never lock the device itself out.
  static constexpr int kMaxClients = 64;
  // A client that leaves more sent bytes untaken than the send queue's bound
  // (kSendQueueLimitBytes) is dropped with a notice.
  // After accepting failed for want of descriptors (or memory), accepting resumes after this.
  static constexpr int kAcceptRetryMs = 1000;  // milliseconds

  explicit TcpServerTransport(TcpServerConfig config, QObject* parent = nullptr);
  ~TcpServerTransport() override;

  const TcpServerConfig& config() const { return _config; }
  // The address and port apply at the next open; `broadcast` at the next send.
  void setConfig(TcpServerConfig config) { _config = std::move(config); }

  QCoro::Task<> open() override;
  QCoro::Task<> close() override;
  QCoro::Task<qint64> send(QByteArray bytes) override;

  // The connected clients as "address:port", in connection order.
  QStringList peers() const override;
  bool listening() const;
  // The listening sockets' addresses and their port, in binding order.
  QList<QHostAddress> boundAddresses() const;

  // "", "0.0.0.0", "*" → every IPv4 interface; "::" → every interface, IPv6 and IPv4 (the
  // IPv6 socket is not exclusive); a literal address → that address; else a host name.
  static BindTarget _resolveBind(const QString& text);

 private:
  using Clock = std::chrono::steady_clock;
  struct Client {
    SocketStream* stream;
    QString name;
    Clock::time_point lastReceived;  // the last bytes from it, or its connection
  };
  // One listening socket, and the notifier that accepts its clients.
  struct Listener {
    QTcpServer* server;
    QSocketNotifier* notifier;
  };

  void _onClient(int descriptor);
  // Removes the client and announces `notice` (unless it was already dropped).
  void _dropClient(SocketStream* stream, const QString& notice);
  void _acceptClients(QSocketNotifier* notifier);
  void _setAccepting(bool on);
  void _refreshStatus();
  // Drops the client that has sent nothing for the longest time, to make room for `newcomer`.
  void _dropLongestIdle(const QString& newcomer);

  TcpServerConfig _config;
  std::vector<Listener> _listeners;  // empty while not listening
  std::vector<Client> _clients;
  bool _opening = false;
  QTimer _acceptRetry;               // one-shot, while accepting is paused
  bool _acceptFailureShown = false;  // one notice per run of failed accepts
};

}  // namespace quorl
