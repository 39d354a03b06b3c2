#pragma once
// Helpers of the tool-window tests: a host window on the offscreen platform, a session linked
// over loopback to the DAV simulator, and a coroutine started now whose result is read later.
#include <QAccessible>
#include <QApplication>
#include <QCoroTask>
#include <QLabel>
#include <QHostAddress>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

#include "session/dav_simulator.h"
#include "session/session_controller.h"
#include "theme/app_theme.h"
#include "theme/icons.h"
#include "theme/theme_fade.h"
#include "ui/window_fixture.h"

namespace quorl::test {

// Runs `task` to its end in the background and keeps its result.
template <class T>
struct Started {
  std::shared_ptr<std::optional<T>> result = std::make_shared<std::optional<T>>();
  bool done() const { return result->has_value(); }
};

template <class T>
QCoro::Task<> keepResult(QCoro::Task<T> task, std::shared_ptr<std::optional<T>> into) {
  *into = co_await std::move(task);
}

template <class T>
Started<T> start(QCoro::Task<T>&& task) {
  Started<T> started;
  keepResult(std::move(task), started.result);
  return started;
}

// No shown icon of the window is read aloud by its ligature ("warning_amber", "check_circle"): a
// screen reader gets what the sign stands for.
inline void expectIconsReadByMeaning(QWidget* root) {
  for (QLabel* label : root->findChildren<QLabel*>()) {
    if (label->font().family() != Icons::family() || label->text().isEmpty() || !label->isVisibleTo(root)) continue;
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(label);
    ASSERT_NE(face, nullptr);
    const QString name = face->text(QAccessible::Name);
    EXPECT_FALSE(name.isEmpty() || name == label->text()) << "icon " << label->text().toStdString() << " is read as «"
                                                         << name.toStdString() << "»";
  }
}

class ToolWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ThemeFade::shared().setTheme(AppTheme::dark(), false);
    _host = std::make_unique<QWidget>();
    _host->setObjectName(QStringLiteral("host"));
    _host->resize(1200, 800);
    _host->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(_host.get()));
  }

  void TearDown() override {
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (qobject_cast<QDialog*>(widget)) widget->close();
    QCoreApplication::processEvents();
    if (_session) _session->dispose();
    _session.reset();
    _sim.reset();
    _host.reset();
  }

  // Starts the simulator on a free loopback port (or `port`).
  void startSimulator(quint16 port = 0) {
    _sim = std::make_unique<DavSimulator>();
    ASSERT_TRUE(_sim->listen(QHostAddress::LocalHost, port)) << _sim->errorString().toStdString();
  }

  // A TCP client session to the simulator, connected.
  void connectSession() {
    TcpClientConfig config;
    config.host = "127.0.0.1";
    config.port = _sim->serverPort();
    _session = std::make_unique<SessionController>(ConnectionConfig(config), "tools-test", "Симулятор");
    QCoro::waitFor(_session->openLink());
    ASSERT_TRUE(spinUntil([&] { return _session->canSend(); })) << "the session did not connect";
  }

  std::unique_ptr<QWidget> _host;
  std::unique_ptr<DavSimulator> _sim;
  std::unique_ptr<SessionController> _session;
};

}  // namespace quorl::test
