#pragma once
// Helpers of the session tests: waiting on the real event loop, a loopback TCP peer, a link
// whose events the test publishes itself (and a session on one), and `quorl sim` as a child
// process.
#include <QByteArray>
#include <QEventLoop>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QCoroTask>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "models/session_config.h"
#include "session/session_controller.h"
#include "transport/transport.h"

namespace quorl::test {

inline constexpr int kWaitMs = 5000;  // deadline of every wait on the event loop

// Runs the event loop until `done` holds or `ms` pass; returns whether it holds.
inline bool waitUntil(const std::function<bool()>& done, int ms = kWaitMs) {
  return QTest::qWaitFor(done, ms);
}

// Runs the event loop without a pause until `done` holds or `ms` pass; returns whether it holds.
// Unlike waitUntil, which sleeps 10 ms between its looks, events are handled as they come, for
// tests that measure when something arrived.
inline bool runUntil(const std::function<bool()>& done, int ms = kWaitMs) {
  QEventLoop loop;
  QTimer look;
  look.setInterval(1);
  QObject::connect(&look, &QTimer::timeout, &loop, [&] {
    if (done()) loop.quit();
  });
  QTimer deadline;
  deadline.setSingleShot(true);
  QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
  look.start();
  deadline.start(ms);
  if (!done()) loop.exec();
  return done();
}

// Runs the event loop until the task completes and yields its result.
template <class T>
T await(QCoro::Task<T>&& task) {
  return QCoro::waitFor(std::move(task));
}
inline void await(QCoro::Task<>&& task) { QCoro::waitFor(std::move(task)); }

TcpClientConfig tcpClient(quint16 port);
TcpServerConfig tcpServer(quint16 port);

// A TCP listener on 127.0.0.1 with an ephemeral port that keeps every accepted client and
// what each one received.
class LoopbackPeer {
 public:
  LoopbackPeer();
  ~LoopbackPeer();
  quint16 port() const { return _server.serverPort(); }
  // Accepted clients, in order.
  const std::vector<QTcpSocket*>& clients() const { return _clients; }
  QByteArray received(std::size_t client = 0) const;
  // Called with each chunk a client sends; by default the bytes are only kept.
  std::function<void(QTcpSocket*, const QByteArray&)> onBytes;
  void close() { _server.close(); }

 private:
  QTcpServer _server;
  std::vector<QTcpSocket*> _clients;
  std::vector<QByteArray> _received;
};

// A link whose data, statuses and modem lines the test publishes itself; it writes into
// `written`, or fails with `failWith`.
class ScriptedLink : public BaseTransport {
  Q_OBJECT

 public:
  QCoro::Task<> open() override;
  QCoro::Task<> close() override;
  QCoro::Task<qint64> send(QByteArray bytes) override;
  std::optional<ModemSignals> modemSignals() const override { return lines; }
  bool isSerial() const override { return true; }
  void setRts(bool on) override { rts = on; }

  QByteArray written;
  std::optional<QString> failWith;
  std::optional<ModemSignals> lines;
  std::optional<bool> rts;
};

// A serial session on a scripted link, opened: the test publishes the link's data and statuses.
struct ScriptedSession {
  SessionController session{SerialConfig{}, "s1", "Скрипт"};
  ScriptedLink* link = nullptr;

  ScriptedSession() {
    session.setTransportFactory([this](const ConnectionConfig&) {
      auto made = std::make_unique<ScriptedLink>();
      link = made.get();
      return made;
    });
    await(session.openLink());
    EXPECT_TRUE(waitUntil([&] { return session.linkStatus().state == LinkState::connected; }));
  }
};

// `quorl sim --listen 127.0.0.1:0` as a child process; stopped with SIGTERM at the end.
class SimProcess {
 public:
  SimProcess();
  ~SimProcess();
  // 0 when the simulator did not report a listening port.
  quint16 port() const { return _port; }

 private:
  QProcess _process;
  quint16 _port = 0;
};

}  // namespace quorl::test
