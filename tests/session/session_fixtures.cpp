/*
 * Supplies session tests with loopback addresses, a socket listener, a hand-driven link and a
 * simulator child process. The listener keeps sockets and received bytes in two lists that share
 * one index. The link only reports states and stores bytes, and the child's port comes from its
 * first output line.
 */
#include "session/session_fixtures.h"

#include <QRegularExpression>

namespace quorl::test {

TcpClientConfig tcpClient(quint16 port) {
  TcpClientConfig config;
  config.host = "127.0.0.1";
  config.port = port;
  return config;
}

TcpServerConfig tcpServer(quint16 port) {
  TcpServerConfig config;
  config.bindAddress = "127.0.0.1";
  config.port = port;
  return config;
}

LoopbackPeer::LoopbackPeer() {
  QObject::connect(&_server, &QTcpServer::newConnection, [this] {
    while (QTcpSocket* socket = _server.nextPendingConnection()) {
      // Taken before both lists grow, so it stays this client's slot in each for as long as the
      // socket signals.
      const std::size_t index = _clients.size();
      _clients.push_back(socket);
      _received.emplace_back();
      QObject::connect(socket, &QTcpSocket::readyRead, [this, socket, index] {
        const QByteArray bytes = socket->readAll();
        _received[index] += bytes;
        if (onBytes) onBytes(socket, bytes);
      });
    }
  });
  // Port 0 lets the system pick a free one, which port() then reports.
  _server.listen(QHostAddress::LocalHost, 0);
}

LoopbackPeer::~LoopbackPeer() {
  for (QTcpSocket* socket : _clients) socket->abort();
}

QByteArray LoopbackPeer::received(std::size_t client) const {
  return client < _received.size() ? _received[client] : QByteArray{};
}

QCoro::Task<> ScriptedLink::open() {
  setStatus(LinkState::connected, std::nullopt, 1);
  co_return;
}

QCoro::Task<> ScriptedLink::close() {
  setStatus(LinkState::idle);
  co_return;
}

QCoro::Task<qint64> ScriptedLink::send(QByteArray bytes) {
  // Thrown before the append, so a failed send leaves nothing in `written`.
  if (failWith) throw TransportStateError(*failWith);
  written += bytes;
  co_return bytes.size();
}

SimProcess::SimProcess() {
  _process.setProgram(QStringLiteral(QUORL_CLI_PATH));
  _process.setArguments({"sim", "--listen", "127.0.0.1:0"});
  _process.setProcessChannelMode(QProcess::SeparateChannels);
  _process.start();
  if (!_process.waitForStarted(kWaitMs)) return;
  QByteArray said;
  const QRegularExpression portPattern(QStringLiteral(":(\\d+)"));
  waitUntil([&] {
    said += _process.readAllStandardOutput();
    if (!said.contains('\n')) return false;
    auto matches = portPattern.globalMatch(QString::fromUtf8(said.left(said.indexOf('\n'))));
    while (matches.hasNext()) _port = static_cast<quint16>(matches.next().captured(1).toUInt());
    return true;
  });
}

SimProcess::~SimProcess() {
  if (_process.state() == QProcess::NotRunning) return;
  _process.terminate();
  if (!_process.waitForFinished(kWaitMs)) _process.kill();
  _process.waitForFinished(kWaitMs);
}

}  // namespace quorl::test
