#pragma once
// What the SSH tunnel tests share: a loopback echo target, a recorder of a transport's three
// streams, and a place for the trusted host keys that each test starts empty.
#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <vector>

#include "transport/transport.h"

namespace quorl::test {

// Echoes every byte back on each accepted connection; can close all of them at once.
class EchoTarget {
 public:
  EchoTarget();
  quint16 port() const { return _server.serverPort(); }
  int acceptedCount() const { return _accepted; }
  int openCount() const;
  void closeAll();

 private:
  QTcpServer _server;
  QList<QPointer<QTcpSocket>> _clients;
  int _accepted = 0;
};

// Everything a transport publishes, in order.
class StreamRecorder {
 public:
  explicit StreamRecorder(BaseTransport& transport);
  QStringList notices;
  std::vector<LinkStatus> statuses;
  QByteArray data;

  LinkState state() const { return statuses.empty() ? LinkState::idle : statuses.back().state; }
  bool sawState(LinkState state) const;
  bool hasNotice(const QString& text) const { return notices.contains(text); }
  bool hasNoticeStarting(const QString& prefix) const;
  // Every notice and status message, for checks that no secret leaks.
  QString everything() const;
};

// Points the application-data directory (where the trusted host keys live) at a fresh
// temporary directory for as long as it exists.
class IsolatedAppData {
 public:
  IsolatedAppData();
  ~IsolatedAppData();
  QString knownHostsPath() const;

 private:
  QTemporaryDir _dir;
  QByteArray _previous;
  bool _hadPrevious = false;
};

// Points HOME (and so ~/.ssh) at a fresh temporary directory and hides the user's ssh-agent for
// as long as it exists, so that the user's own ssh files are never read or written.
class IsolatedHome {
 public:
  IsolatedHome();
  ~IsolatedHome();
  QString sshDir() const;
  // Writes ~/.ssh/NAME (config, known_hosts) with `text`.
  void writeSshFile(const QString& name, const QByteArray& text) const;

 private:
  QTemporaryDir _dir;
  QByteArray _home;
  QByteArray _agent;
  bool _hadAgent = false;
};

// The error text of a `send` that fails, or "" when it succeeded.
QString sendFailure(BaseTransport& transport, const QByteArray& bytes);

// Waits for a condition on the event loop, up to `ms`.
bool waitUntil(const std::function<bool()>& condition, int ms = 10000);

}  // namespace quorl::test
