/*
 * Carries a one-line request from a second start to the running window over a local socket. Both
 * sides derive the same socket path from the data directory. The window's side is event-driven:
 * listen() opens the server, and _answer() gives each connection a handler that reads the line,
 * emits the signal and replies. summon() blocks instead, so it needs no event loop.
 */
#include "services/window_summons.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <sys/stat.h>

namespace quorl {

namespace {
constexpr QByteArrayView kRequest = "raise";
constexpr QByteArrayView kAnswer = "ok\n";
constexpr qsizetype kMaxRequestBytes = 4096;
}  // namespace

WindowSummons::WindowSummons(QObject* parent) : QObject(parent) {}

WindowSummons::~WindowSummons() = default;

QString WindowSummons::socketPath(const QString& dataDir) {
  const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (runtime.isEmpty()) return QString();
  // Hashing the absolute path gives a short, fixed-length name, since socket paths have a small
  // length limit; a relative and an absolute spelling agree.
  const QByteArray key = QCryptographicHash::hash(QFileInfo(dataDir).absoluteFilePath().toUtf8(), QCryptographicHash::Sha256);
  return QDir(runtime).filePath(QStringLiteral("quorl-terminal-%1.sock").arg(QString::fromLatin1(key.toHex().left(16))));
}

bool WindowSummons::listen(const QString& dataDir) {
  const QString path = socketPath(dataDir);
  if (path.isEmpty()) return false;
  delete _server;
  _server = new QLocalServer(this);
  _server->setSocketOptions(QLocalServer::UserAccessOption);
  // Removes a live window's socket file just as readily, hence the need for the instance lock.
  QLocalServer::removeServer(path);
  if (!_server->listen(path)) {
    delete _server;
    _server = nullptr;
    return false;
  }
  // Read and write for the user alone (the toolkit leaves it 0700; the folder is the user's).
  ::chmod(QFile::encodeName(_server->fullServerName()).constData(), 0600);
  connect(_server, &QLocalServer::newConnection, this, &WindowSummons::_answer);
  return true;
}

QString WindowSummons::listeningPath() const { return _server ? _server->fullServerName() : QString(); }

void WindowSummons::_answer() {
  while (QLocalSocket* socket = _server->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      // A request may arrive in pieces: wait for its newline, but drop a peer that exceeds the
      // limit without one.
      if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > kMaxRequestBytes) socket->abort();
        return;
      }
      const QByteArray line = socket->readLine(kMaxRequestBytes).trimmed();
      if (!line.startsWith(kRequest)) {
        socket->abort();
        return;
      }
      // "raise abc" yields "abc", a bare "raise" an empty token.
      Q_EMIT summoned(line.mid(kRequest.size()).trimmed());
      socket->write(kAnswer.data(), kAnswer.size());
      socket->disconnectFromServer();
    });
  }
}

bool WindowSummons::summon(const QString& dataDir, const QByteArray& activationToken, int timeoutMs) {
  const QString path = socketPath(dataDir);
  if (path.isEmpty()) return false;
  QLocalSocket socket;
  socket.connectToServer(path);
  if (!socket.waitForConnected(timeoutMs)) return false;
  QByteArray request = kRequest.toByteArray();
  // A newline would end the request early; the cut keeps it within 2055 bytes, under the reader's
  // 4096.
  if (!activationToken.isEmpty()) request += ' ' + activationToken.left(kMaxRequestBytes / 2).replace('\n', ' ');
  socket.write(request + '\n');
  if (!socket.waitForBytesWritten(timeoutMs)) return false;
  QByteArray answer;
  while (!answer.contains('\n')) {
    // Each wait gets the full timeout afresh.
    if (!socket.waitForReadyRead(timeoutMs)) return false;
    answer += socket.readAll();
  }
  return answer == kAnswer;
}

}  // namespace quorl
