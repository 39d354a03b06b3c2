#pragma once
// One raw TCP connection to host:port, with optional retries at a fixed delay.
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <optional>

#include "models/session_config.h"
#include "transport/transport.h"

class QAbstractSocket;
class QTcpSocket;

namespace quorl {

class SocketStream;

class TcpClientTransport : public BaseTransport {
  Q_OBJECT

 public:
  // An attempt that has not connected after this long counts as failed.
  static constexpr std::chrono::milliseconds kConnectTimeout{10'000};

  explicit TcpClientTransport(TcpClientConfig config, QObject* parent = nullptr);
  ~TcpClientTransport() override;

  const TcpClientConfig& config() const { return _config; }
  // Host, port and no-delay apply from the next attempt; autoReconnect and the delay from the
  // next decision to retry.
  void setConfig(TcpClientConfig config) { _config = std::move(config); }

  QCoro::Task<> open() override;
  QCoro::Task<> close() override;
  QCoro::Task<qint64> send(QByteArray bytes) override;

  bool closing() const { return _closing; }
  // Bytes sent and not yet taken by the system (none without a connection).
  qint64 queuedSendBytes() const;
  bool retryPending() const;

  // One text for a socket failure: the socket's message, and the system's when it adds one.
  static QString _describe(const QAbstractSocket& socket);
  // "через 3.0 с": the message of a scheduled retry.
  static QString _retryMessage(int delayMs);

  // Test seam: a shorter connect time-out, so a hanging attempt need not take 10 s.
  void setConnectTimeoutForTesting(std::chrono::milliseconds timeout) { _connectTimeout = timeout; }

 private:
  void _adopt(int descriptor);
  void _handleDrop(std::optional<QString> reason);
  // The notice and status of a drop: none is the peer's orderly close, else the description.
  void _reportDrop(std::optional<QString> reason);
  void _scheduleReconnect();
  void _releaseSocket();

  TcpClientConfig _config;
  SocketStream* _socket = nullptr;    // the connected socket, or none
  QPointer<QTcpSocket> _pending;      // the socket of the attempt under way, or none
  quint64 _attempt = 0;               // number of the latest attempt; older ones end silently
  QTimer _retryTimer;                 // one-shot
  bool _closing = false;
  std::chrono::milliseconds _connectTimeout = kConnectTimeout;
};

}  // namespace quorl
