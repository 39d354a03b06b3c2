#pragma once
// The window with one session over a real loopback link, for the tests of the bars around the
// output: a TCP listener on 127.0.0.1 that keeps what its clients send, and the session's
// display, send and status bars found by their keyed names.
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>
#include <vector>

#include "screens/display_bar.h"
#include "screens/send_bar.h"
#include "screens/status_bar.h"
#include "session/session_controller.h"
#include "ui/gallery_support.h"
#include "ui/window_fixture.h"

namespace quorl::test {

// A TCP listener on 127.0.0.1 with an ephemeral port; keeps every client and all they sent.
class LoopbackListener {
 public:
  LoopbackListener() {
    QObject::connect(&_server, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* socket = _server.nextPendingConnection()) {
        _clients.push_back(socket);
        QObject::connect(socket, &QTcpSocket::readyRead, [this, socket] {
          if (_reading) _received += socket->readAll();
        });
      }
    });
    EXPECT_TRUE(_server.listen(QHostAddress::LocalHost, 0)) << "loopback listener: " << _server.errorString().toStdString();
  }
  quint16 port() const { return _server.serverPort(); }
  const QByteArray& received() const { return _received; }
  const std::vector<QTcpSocket*>& clients() const { return _clients; }
  // Off: the listener stops taking what its clients send (a device that does not read), so it
  // piles up in the system and then in the sender. On again: it takes everything.
  void setReading(bool on) {
    _reading = on;
    for (QTcpSocket* socket : _clients) {
      socket->setReadBufferSize(on ? 0 : 4096);
      if (on) _received += socket->readAll();
    }
  }
  // Writes to the first client, as the device would.
  void write(const QByteArray& bytes) {
    ASSERT_FALSE(_clients.empty());
    _clients.front()->write(bytes);
  }

 private:
  QTcpServer _server;
  std::vector<QTcpSocket*> _clients;
  QByteArray _received;
  bool _reading = true;
};

// A gallery fixture too, so that the bars' pictures are taken over the same window.
class BarsFixture : public GalleryFixture {
 protected:
  // Starts the window with one session "s1" over `connection`, with the given display and send
  // objects (their defaults where empty).
  void startWith(const Json& connection, const Json& display = Json::object(), const Json& send = Json::object()) {
    writeWorkspace(Json{{"window", Json{{"x", 0}, {"y", 0}, {"width", 1280}, {"height", 780}}},
                        {"sessions", Json::array({Json{{"id", "s1"},
                                                       {"title", "Щит"},
                                                       {"connection", connection},
                                                       {"display", display},
                                                       {"send", send}}})},
                        {"activeIndex", 0}});
    start();
    ASSERT_NE(session(), nullptr);
  }

  // A TCP client session to the listener, connected.
  void startConnected(const Json& display = Json::object(), const Json& send = Json::object()) {
    startWith(Json{{"kind", "tcpClient"}, {"host", "127.0.0.1"}, {"port", listener.port()}}, display, send);
    openLink();
  }

  void openLink() {
    session()->openLink();
    ASSERT_TRUE(spinUntil([&] { return session()->canSend(); })) << "the session did not connect";
  }

  SessionController* session() { return state().activeSession(); }
  DisplayBar* displayBar() { return window()->findChild<DisplayBar*>(QStringLiteral("display-s1")); }
  SendBar* sendBar() { return window()->findChild<SendBar*>(QStringLiteral("send-s1")); }
  StatusBar* statusBar() { return window()->findChild<StatusBar*>(QStringLiteral("status-s1")); }

  // The session item as the workspace file holds it after the delayed save.
  Json savedSession() {
    const Json document = flushedDocument();
    return document.value("sessions", Json::array()).at(0);
  }

  LoopbackListener listener;
};

}  // namespace quorl::test
