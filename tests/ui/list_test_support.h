#pragma once
// Helpers of the quick-command and connection-book tests: a loopback peer that collects what a
// session sends, typing any text (Cyrillic included) into a field, and dragging an item of a
// reorderable list the way a user does (press, hold, move in steps, release).
#include <QByteArray>
#include <QDialog>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <memory>

#include "ui/window_fixture.h"
#include "widgets/reorder_list.h"

namespace quorl::test {

// A TCP listener on 127.0.0.1 that takes one client and keeps every byte it sent.
class LoopbackPeer {
 public:
  LoopbackPeer() { _server.listen(QHostAddress::LocalHost); }

  quint16 port() const { return _server.serverPort(); }
  // Waits for the client to arrive.
  bool accept(int timeoutMs = 5000) {
    if (_client) return true;
    if (!spinUntil([&] { return _server.hasPendingConnections(); }, timeoutMs)) return false;
    _client.reset(_server.nextPendingConnection());
    QObject::connect(_client.get(), &QTcpSocket::readyRead, [this] { _received += _client->readAll(); });
    return true;
  }
  bool hasPendingConnections() const { return _server.hasPendingConnections(); }
  const QByteArray& received() const { return _received; }
  // Waits until exactly `bytes` arrived (or more than that, which fails the comparison).
  bool waitFor(const QByteArray& bytes, int timeoutMs = 5000) {
    spinUntil([&] { return _received.size() >= bytes.size(); }, timeoutMs);
    return _received == bytes;
  }
  void clear() { _received.clear(); }
  void write(const QByteArray& bytes) {
    if (_client) _client->write(bytes);
  }

 private:
  QTcpServer _server;
  std::unique_ptr<QTcpSocket> _client;
  QByteArray _received;
};

// Types `text` into the focused-able widget character by character (keyClicks aborts on
// Cyrillic).
inline void typeText(QWidget* widget, const QString& text) {
  widget->setFocus();
  for (const QChar c : text) QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Presses item `from` of the list, holds it, drags it so that its middle ends just above the
// bottom edge of item `onto` (below that item's middle) and releases it there.
inline void dragItem(ReorderList* list, int from, int onto) {
  QWidget* item = list->items()[std::size_t(from)];
  const QPoint grab = item->rect().center();
  const QPoint start = item->mapTo(list, grab);
  const QRect target = list->items()[std::size_t(onto)]->geometry();
  const QPoint end(start.x(), onto > from ? target.bottom() - 4 : target.top() + 4);
  QTest::mousePress(item, Qt::LeftButton, {}, grab);
  QTest::qWait(ReorderList::kHoldMs + 120);
  constexpr int kSteps = 8;
  for (int i = 1; i <= kSteps; ++i) {
    const QPoint at = start + (end - start) * i / kSteps;
    QTest::mouseMove(item, item->mapFrom(list, at), 10);
  }
  QTest::mouseRelease(item, Qt::LeftButton, {}, item->mapFrom(list, end));
}

// Closes every dialog still open (the newest first) and lets their flows finish, so that no
// flow is left waiting on a window that the fixture is about to destroy.
inline void closeOpenDialogs() {
  for (int round = 0; round < 4; ++round) {
    bool closed = false;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* dialog = qobject_cast<QDialog*>(widget);
      if (dialog && dialog->isVisible()) {
        dialog->reject();
        closed = true;
      }
    }
    QTest::qWait(50);
    if (!closed) return;
  }
}

}  // namespace quorl::test
