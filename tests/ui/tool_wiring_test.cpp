// The tool windows opened from the window's own controls: the send bar's builder button opens the
// frame builder, whose frame lands in that send bar's line or goes to the controller at once
// (its reply then shows in the DAV view), and the connection panel's speed test button opens the
// speed test window of the active session.
#include <QAbstractButton>
#include <QAccessible>
#include <QPushButton>
#include <gtest/gtest.h>

#include "dialogs/frame_builder_dialog.h"
#include "protocol/dav_catalog.h"
#include "screens/connection_panel.h"
#include "screens/send_input.h"
#include "screens/terminal_view.h"
#include "session/dav_simulator.h"
#include "ui/bars_fixture.h"
#include "widgets/glow_icon_button.h"

namespace quorl {
namespace {

using test::spinUntil;
using test::waitForTopLevel;

class ToolWiringTest : public test::BarsFixture {
 protected:
  void closeTopLevel(const QString& name) {
    QWidget* window = test::findTopLevel(name);
    if (!window) return;
    window->close();
    ASSERT_TRUE(spinUntil([&] { return test::findTopLevel(name) == nullptr; }));
  }
};

TEST_F(ToolWiringTest, BuilderButtonFillsTheLineAndSpeedTestButtonOpensItsWindow) {
  startConnected();
  ASSERT_NE(sendBar(), nullptr);
  QTest::mouseClick(sendBar()->builderButton(), Qt::LeftButton);
  QWidget* builder = waitForTopLevel(QStringLiteral("frameBuilder"));
  ASSERT_NE(builder, nullptr) << "the builder button opened nothing";
  auto* insert = builder->findChild<QPushButton*>(QStringLiteral("builderInsert"));
  ASSERT_NE(insert, nullptr);
  ASSERT_TRUE(spinUntil([&] { return insert->isEnabled(); }));
  insert->click();
  EXPECT_TRUE(spinUntil([&] { return !sendBar()->input()->text().isEmpty(); }))
      << "the built frame did not reach the send line";
  closeTopLevel(QStringLiteral("frameBuilder"));

  auto* panel = window()->findChild<ConnectionPanel*>(QStringLiteral("settings-s1"));
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(spinUntil([&] { return panel->speedTestButton()->isEnabled(); }));
  panel->speedTestButton()->click();
  EXPECT_NE(waitForTopLevel(QStringLiteral("speedTestWindow")), nullptr) << "the speed test button opened nothing";
  closeTopLevel(QStringLiteral("speedTestWindow"));
}

// "Сгенерировать и отправить" against the DAV simulator: the request leaves through the send bar,
// and the reply shows in the output's DAV view as a frame row with its summary and the check mark
// of a good CRC (read as a screen reader reads the view).
TEST_F(ToolWiringTest, BuilderSendsAtOnceAndTheReplyShowsInTheDavView) {
  DavSimulator simulator;
  ASSERT_TRUE(simulator.listen(QHostAddress::LocalHost, 0));
  startWith(Json{{"kind", "tcpClient"}, {"host", "127.0.0.1"}, {"port", simulator.serverPort()}},
            Json{{"viewMode", "protocol"}, {"showTimestamps", false}});
  openLink();
  QTest::mouseClick(sendBar()->builderButton(), Qt::LeftButton);
  auto* builder = waitForTopLevel<FrameBuilderDialog>(QStringLiteral("frameBuilder"));
  ASSERT_NE(builder, nullptr);
  const DavOperation& version = DavCatalog::operations().at(72);  // "Версия прошивки"
  QTest::mouseClick(builder->tile(version), Qt::LeftButton);
  ASSERT_TRUE(spinUntil([&] { return builder->sendButton()->isEnabled(); }));
  QTest::mouseClick(builder->sendButton(), Qt::LeftButton);
  ASSERT_TRUE(spinUntil([&] { return builder->status().has_value(); }));
  EXPECT_FALSE(builder->failed()) << builder->statusLabel()->accessibleName().toStdString();
  EXPECT_EQ(builder->statusLabel()->accessibleName(), "Отправлено · 12 байт");

  // The reply's row: a received frame with a good CRC, described by the vocabulary.
  const TerminalBuffer& buffer = session()->buffer();
  const ProtocolRow* reply = nullptr;
  ASSERT_TRUE(spinUntil([&] {
    for (std::size_t i = 0; i < buffer.rowCount() && !reply; ++i)
      if (buffer.rowAt(i).kind == RowKind::rx) reply = buffer.rowAt(i).asProtocol();
    return reply != nullptr;
  })) << session()->exportText();
  ASSERT_TRUE(reply->frame.isVerified());
  const QString summary = QString::fromStdString(reply->frame.summary());
  EXPECT_TRUE(summary.contains(QStringLiteral("0xFD"))) << summary.toStdString();

  auto* view = window()->findChild<TerminalView*>(QStringLiteral("term-s1"));
  ASSERT_NE(view, nullptr);
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(view);
  ASSERT_TRUE(face && face->textInterface());
  QString shown;
  ASSERT_TRUE(spinUntil([&] {
    shown = face->textInterface()->text(0, face->textInterface()->characterCount());
    return shown.contains(QStringLiteral("◂ ") + summary + QStringLiteral(" ✓"));
  })) << shown.toStdString();
  closeTopLevel(QStringLiteral("frameBuilder"));
}

}  // namespace
}  // namespace quorl
