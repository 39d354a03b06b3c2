// What a screen reader gets of the output view over a real session fed by a loopback peer: a
// terminal whose text is the rows on screen (a DAV reply with its summary, its check mark, its
// bytes and its detail; a bad frame with its exclamation mark), following scrolling. (Changes are
// announced only through a platform bridge; the end-to-end flow under Xvfb hears them.)
#include <QAccessible>
#include <QMenu>
#include <QScrollBar>

#include "core/bytes.h"
#include "session/dav_simulator.h"
#include "session/speed_test.h"
#include "ui/terminal_view_support.h"

namespace quorl {
namespace {

using test::spinUntil;

QString readerText(QWidget* view) {
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(view);
  if (!face || !face->textInterface()) return QStringLiteral("<no text interface>");
  QAccessibleTextInterface* text = face->textInterface();
  return text->text(0, text->characterCount());
}

class TerminalViewAccessibleTest : public test::TerminalViewFixture {};

TEST_F(TerminalViewAccessibleTest, DavRepliesReadAsSummaryMarkBytesAndDetail) {
  open(DisplaySettings{}.copyWith({.viewMode = ViewMode::protocol, .showTimestamps = false}));
  DavSimulator simulator(3600);
  const QByteArray request = SpeedTest::buildUptimeRequest(7);
  const QByteArray good =
      simulator.answer(std::span(reinterpret_cast<const std::uint8_t*>(request.constData()), std::size_t(request.size())))
          .reply;
  ASSERT_FALSE(good.isEmpty());
  QByteArray bad = good;
  bad[bad.size() - 1] = char(bad[bad.size() - 1] ^ 0x5A);
  receive(good + bad);

  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(_view.get());
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(face->role(), QAccessible::Terminal);
  EXPECT_EQ(face->text(QAccessible::Name), "Вывод терминала");

  // The link's notice comes first, then the two frames.
  QStringList lines = readerText(_view.get()).split(QLatin1Char('\n'));
  ASSERT_TRUE(lines[0].startsWith(QStringLiteral("• "))) << lines.join('\n').toStdString();
  lines.removeFirst();
  int first = 0;
  while (first < rowCount() && row(first).kind != RowKind::rx) ++first;
  ASSERT_LT(first, rowCount());
  const auto& frame = row(first).asProtocol()->frame;
  const QString summary = QString::fromStdString(frame.summary());
  const QString hex = QString::fromStdString(Bytes::toHexString(
      std::vector<std::uint8_t>(reinterpret_cast<const std::uint8_t*>(good.constData()),
                                reinterpret_cast<const std::uint8_t*>(good.constData()) + good.size())));
  ASSERT_GE(lines.size(), 6) << lines.join('\n').toStdString();
  EXPECT_EQ(lines[0], QStringLiteral("◂ ") + summary + QStringLiteral(" ✓"));
  EXPECT_EQ(lines[1].trimmed(), hex);
  EXPECT_EQ(lines[2].trimmed(), QString::fromStdString(*frame.detail()));
  // The frame whose CRC does not match carries the exclamation mark instead.
  EXPECT_TRUE(lines[3].startsWith(QStringLiteral("◂ "))) << lines[3].toStdString();
  EXPECT_TRUE(lines[3].endsWith(QStringLiteral(" !"))) << lines[3].toStdString();
  // Offsets past the end are cut, as readers ask for ranges.
  QAccessibleTextInterface* text = face->textInterface();
  EXPECT_EQ(text->text(2, 1 << 20), readerText(_view.get()).mid(2));
}

TEST_F(TerminalViewAccessibleTest, TextIsTheRowsOnScreenAndFollowsScrolling) {
  open(DisplaySettings{}.copyWith({.showTimestamps = false}), {600, 200});
  QByteArray bytes;
  for (int i = 0; i < 120; ++i) bytes += QStringLiteral("line %1\r\n").arg(i, 3, 10, QChar('0')).toUtf8();
  receive(bytes);
  QString text = readerText(_view.get());
  EXPECT_TRUE(text.contains(QStringLiteral("◂ line 119"))) << text.toStdString();
  EXPECT_FALSE(text.contains(QStringLiteral("line 000")));
  EXPECT_LT(text.count(QLatin1Char('\n')), 20) << "more rows than a 200 px view shows";

  _view->verticalScrollBar()->setValue(0);
  QCoreApplication::processEvents();
  text = readerText(_view.get());
  EXPECT_TRUE(text.startsWith(QStringLiteral("• "))) << text.toStdString();  // the link's notice
  EXPECT_TRUE(text.contains(QStringLiteral("\n◂ line 000\n")));
  EXPECT_FALSE(text.contains(QStringLiteral("line 119")));
}

}  // namespace
}  // namespace quorl

namespace quorl {
namespace {

// The view's selection and caret as a reader gets them, Home and End, and the menu key.
TEST_F(TerminalViewAccessibleTest, SelectionCaretHomeEndAndTheMenuFromTheKeyboard) {
  open(DisplaySettings{}.copyWith({.showTimestamps = false}), {900, 200});
  QByteArray lines;
  for (int i = 0; i < 40; ++i) lines += "line " + QByteArray::number(i) + "\r\n";
  receive(lines);
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(_view.get());
  QAccessibleTextInterface* text = face->textInterface();
  ASSERT_NE(text, nullptr);
  const QString shown = readerText(_view.get());
  ASSERT_TRUE(shown.endsWith(QStringLiteral("line 39"))) << shown.toStdString();

  // No selection: the caret at the start of the newest line on screen.
  EXPECT_EQ(text->selectionCount(), 0);
  EXPECT_EQ(text->cursorPosition(), shown.lastIndexOf(QLatin1Char('\n')) + 1);

  // Ctrl+A selects everything: what is on screen is selected, the caret at its end.
  _view->setFocus();
  QTest::keyClick(_view.get(), Qt::Key_A, Qt::ControlModifier);
  ASSERT_EQ(text->selectionCount(), 1);
  int start = -1;
  int end = -1;
  text->selection(0, &start, &end);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, shown.size());
  EXPECT_EQ(text->cursorPosition(), shown.size());

  // A reader's selection of the last line selects that row in the view.
  text->setSelection(0, int(shown.lastIndexOf(QLatin1Char('\n'))) + 2, int(shown.size()));
  EXPECT_TRUE(_view->selectedText().endsWith(QStringLiteral("line 39"))) << _view->selectedText().toStdString();
  EXPECT_FALSE(_view->selectedText().contains(QStringLiteral("line 38")));
  text->removeSelection(0);
  EXPECT_EQ(text->selectionCount(), 0);

  // Home goes to the oldest rows, End back to the newest.
  QScrollBar* bar = _view->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  QTest::keyClick(_view.get(), Qt::Key_Home);
  EXPECT_EQ(bar->value(), 0);
  EXPECT_TRUE(readerText(_view.get()).contains(QStringLiteral("line 0\n")));
  QTest::keyClick(_view.get(), Qt::Key_End);
  EXPECT_TRUE(spinUntil([&] { return bar->value() == bar->maximum(); }));  // a short glide there

  // Menu and Shift+F10 open the output's menu with its first item current.
  for (const auto& [key, modifiers] : {std::pair{Qt::Key_Menu, Qt::KeyboardModifiers()},
                                       std::pair{Qt::Key_F10, Qt::KeyboardModifiers(Qt::ShiftModifier)}}) {
    QTest::keyClick(_view.get(), key, modifiers);
    QMenu* menu = test::waitForTopLevel<QMenu>(QStringLiteral("outputMenu"));
    ASSERT_NE(menu, nullptr);
    EXPECT_NE(menu->activeAction(), nullptr);
    menu->close();
    QCoreApplication::processEvents();
  }
}

}  // namespace
}  // namespace quorl
