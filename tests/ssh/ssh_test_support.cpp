/*
 * Supplies SSH tests with an echoing loopback server, a recorder of what a transport emits,
 * temporary data and home directories, and helpers that wait. The isolation objects change
 * environment variables of the whole process and put them back when destroyed, so they must exist
 * before the tested code reads those variables, and nested ones must go in reverse order. Server
 * and recorder are driven by signals: connections are accepted and echoed only while the event
 * loop runs, as it does inside waitUntil() and sendFailure().
 */
#include "ssh_test_support.h"

#include <QDir>

#include <QTest>
#include <QCoroTask>

#include "services/known_hosts.h"

namespace quorl::test {

EchoTarget::EchoTarget() {
  _server.listen(QHostAddress::LocalHost, 0);
  QObject::connect(&_server, &QTcpServer::newConnection, [this] {
    // One signal may stand for several waiting connections, so the queue is emptied each time.
    while (QTcpSocket* socket = _server.nextPendingConnection()) {
      ++_accepted;
      _clients.append(socket);
      QObject::connect(socket, &QTcpSocket::readyRead, socket,
                       [socket] { socket->write(socket->readAll()); });
    }
  });
}

int EchoTarget::openCount() const {
  int open = 0;
  // Closed clients may remain in the list, hence the checks for null and for the state. _accepted,
  // in contrast, never goes down.
  for (const auto& client : _clients) {
    if (client && client->state() == QAbstractSocket::ConnectedState) ++open;
  }
  return open;
}

void EchoTarget::closeAll() {
  for (const auto& client : _clients) {
    // Data still to be written is sent before the socket closes, so openCount() may drop only
    // after the event loop has run.
    if (client) client->disconnectFromHost();
  }
}

// The handlers capture this but are tied to the transport, so the recorder must stay in place for
// as long as the transport can emit.
StreamRecorder::StreamRecorder(BaseTransport& transport) {
  QObject::connect(&transport, &BaseTransport::notice, &transport,
                   [this](const QString& text) { notices << text; });
  QObject::connect(&transport, &BaseTransport::status, &transport,
                   [this](const LinkStatus& status) { statuses.push_back(status); });
  QObject::connect(&transport, &BaseTransport::data, &transport,
                   [this](const QByteArray& bytes) { data += bytes; });
}

// Searches the whole history, not just the latest state.
bool StreamRecorder::sawState(LinkState state) const {
  for (const auto& status : statuses) {
    if (status.state == state) return true;
  }
  return false;
}

bool StreamRecorder::hasNoticeStarting(const QString& prefix) const {
  for (const auto& notice : notices) {
    if (notice.startsWith(prefix)) return true;
  }
  return false;
}

QString StreamRecorder::everything() const {
  // Notices come first and status messages after them, so the text does not show their order in
  // time.
  QStringList all = notices;
  for (const auto& status : statuses) all << status.message.value_or(QString());
  return all.join(QLatin1Char('\n'));
}

IsolatedAppData::IsolatedAppData() {
  // An unset variable and an empty one read the same through qgetenv(), so this flag tells the
  // destructor which to restore.
  _hadPrevious = qEnvironmentVariableIsSet("XDG_DATA_HOME");
  _previous = qgetenv("XDG_DATA_HOME");
  qputenv("XDG_DATA_HOME", QFile::encodeName(_dir.path()));
}

IsolatedAppData::~IsolatedAppData() {
  if (_hadPrevious) {
    qputenv("XDG_DATA_HOME", _previous);
  } else {
    qunsetenv("XDG_DATA_HOME");
  }
}

QString IsolatedAppData::knownHostsPath() const { return KnownHosts::defaultFilePath(); }

IsolatedHome::IsolatedHome() {
  _home = qgetenv("HOME");
  _hadAgent = qEnvironmentVariableIsSet("SSH_AUTH_SOCK");
  _agent = qgetenv("SSH_AUTH_SOCK");
  qputenv("HOME", QFile::encodeName(_dir.path()));
  // Keeps keys in the user's running agent out of the tests.
  qunsetenv("SSH_AUTH_SOCK");
  QDir(_dir.path()).mkpath(QStringLiteral(".ssh"));
}

IsolatedHome::~IsolatedHome() {
  qputenv("HOME", _home);
  if (_hadAgent) {
    qputenv("SSH_AUTH_SOCK", _agent);
  } else {
    qunsetenv("SSH_AUTH_SOCK");
  }
}

QString IsolatedHome::sshDir() const { return QDir(_dir.path()).filePath(QStringLiteral(".ssh")); }

void IsolatedHome::writeSshFile(const QString& name, const QByteArray& text) const {
  QFile file(QDir(sshDir()).filePath(name));
  if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(text);
}

namespace {

// bytes is taken by value so that the coroutine owns its copy while suspended. An empty result
// means that no TransportStateError was thrown; other exceptions are not caught here.
QCoro::Task<QString> trySend(BaseTransport& transport, QByteArray bytes) {
  try {
    co_await transport.send(bytes);
    co_return QString();
  } catch (const TransportStateError& error) {
    co_return error.text();
  }
}

}  // namespace

QString sendFailure(BaseTransport& transport, const QByteArray& bytes) {
  return QCoro::waitFor(trySend(transport, bytes));
}

bool waitUntil(const std::function<bool()>& condition, int ms) {
  return QTest::qWaitFor(condition, ms);
}

}  // namespace quorl::test
