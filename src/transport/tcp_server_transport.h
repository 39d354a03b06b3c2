#pragma once
// A TCP listener: any number of clients; bytes from all of them are one received stream, and
// sends go to every client or only to the newest one.
#include <QHostAddress>
#include <QPointer>

#include <optional>
#include <vector>

#include "models/session_config.h"
#include "transport/transport.h"

class QAbstractSocket;
class QTcpServer;
class QTcpSocket;

namespace quorl {

// Where a listener binds: an address, or a host name that the bind resolves.
struct BindTarget {
  QHostAddress address;  // meaningful when hostName is empty
  QString hostName;      // non-empty: resolve this name and bind its first address
};

class TcpServerTransport : public BaseTransport {
  Q_OBJECT

 public:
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

  // "", "0.0.0.0", "*" → every IPv4 interface; "::" → every interface, IPv6 and IPv4 (the
  // IPv6 socket is not exclusive); a literal address → that address; else a host name.
  static BindTarget _resolveBind(const QString& text);

 private:
  struct Client {
    QTcpSocket* socket;
    QString name;
  };

  void _onClient(QTcpSocket* socket);
  void _dropClient(QTcpSocket* socket, const QString& name);
  void _refreshStatus();

  TcpServerConfig _config;
  QTcpServer* _server = nullptr;
  std::vector<Client> _clients;
  bool _opening = false;
};

}  // namespace quorl
