// Pausing the output in the window over a real loopback link with a recording running: the
// display bar's toggle and its keys, the view standing still while rows keep coming, the status
// bar's count of the rows waiting, and everything shown and recorded once the pause ends.
#include <QAccessible>
#include <QFile>
#include <QLabel>
#include <QScrollBar>
#include <gtest/gtest.h>

#include "screens/jump_to_bottom_pill.h"
#include "screens/terminal_view.h"
#include "session/capture.h"
#include "session/output_pause.h"
#include "ui/bars_fixture.h"
#include "widgets/glow_icon_button.h"

namespace quorl {
namespace {

using test::spinUntil;

// Writes numbered lines from the listener into a live session and compares what three places make
// of them: the session's buffer, the rows the view shows, and the recording on disk. During a
// pause the buffer and the recording must go on growing while the view keeps its rows; when the
// pause ends, the view must catch up. receive() ties the steps together by returning once the
// session has counted the bytes, so checks on the view come after it. The last test needs no link
// and checks the wording of the waiting count.
QByteArray numberedLines(int first, int count) {
  QByteArray bytes;
  for (int i = first; i < first + count; ++i) bytes += QStringLiteral("line %1\r\n").arg(i, 5, 10, QChar('0')).toUtf8();
  return bytes;
}

// Rebuilds the received stream by joining the rx entries in file order, so it does not matter how
// the bytes were split into entries.
std::string recordedRx(const QString& path) {
  QFile file(path);
  // A fatal ASSERT needs a function returning void, so a failed open is noted here and the result
  // is simply empty.
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  std::string bytes;
  for (const QByteArray& text : file.readAll().split('\n')) {
    // A newline at the end of the file makes split() return an empty last piece, which is no
    // entry.
    if (text.isEmpty()) continue;
    const CaptureLine line = parseCaptureLine(text.toStdString());
    if (line.action == CaptureLine::Action::rx) bytes.append(line.bytes.begin(), line.bytes.end());
  }
  return bytes;
}

class OutputPauseTest : public test::BarsFixture {
 protected:
  TerminalView* view() { return window()->findChild<TerminalView*>(QStringLiteral("term-s1")); }

  // The device writes `bytes`; returns once the session has received all of them.
  void receive(const QByteArray& bytes) {
    // Taken before the write, so bytes that arrive quickly are still counted as new.
    const std::uint64_t before = session()->buffer().rxBytes();
    listener.write(bytes);
    ASSERT_TRUE(spinUntil([&] { return session()->buffer().rxBytes() >= before + std::uint64_t(bytes.size()); }));
    QTest::qWait(2 * SessionController::kTickMs);
  }

  // The text of the row under the bottom of the view.
  std::string bottomRowText() {
    TerminalView* v = view();
    // The probe lies 4 px above the bottom padding, inside the last row when the view is scrolled
    // to its end.
    const auto hit = v->hitTest({60, v->viewport()->height() - TerminalView::kPadYPx - 4});
    if (hit.row < 0) return {};
    const TerminalRow& row = session()->buffer().rowAt(std::size_t(hit.row));
    return row.asText() ? row.asText()->text : std::string();
  }

  // Without an accessible interface the state has its flags cleared, so a check for "checkable"
  // fails instead of crashing on null.
  static QAccessible::State accessibleState(QWidget* widget) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->state() : QAccessible::State();
  }
};

TEST_F(OutputPauseTest, PausedTheViewStandsStillWhileEverythingIsReceivedAndRecorded) {
  startConnected();
  ASSERT_TRUE(spinUntil([&] { return !listener.clients().empty(); }));
  const QString path = _home.filePath(QStringLiteral("pause.jsonl"));
  // Started before the first write, so the file has to end up equal to the whole of `sent`.
  session()->startRecording(path);
  QByteArray sent = numberedLines(0, 30);
  receive(sent);
  ASSERT_EQ(bottomRowText(), "line 00029");

  GlowIconButton* toggle = displayBar()->pauseButton();
  ASSERT_NE(toggle, nullptr);
  EXPECT_FALSE(toggle->accessibleName().isEmpty());
  EXPECT_TRUE(accessibleState(toggle).checkable);
  EXPECT_FALSE(accessibleState(toggle).checked);
  QLabel* paused = statusBar()->pausedLabel();
  EXPECT_FALSE(paused->isVisible());

  // The Pause key pauses: the toggle is checked, the status bar says so.
  window()->activateWindow();
  // Qt delivers window shortcuts in the active window, so the Pause key would do nothing before
  // this.
  ASSERT_TRUE(QTest::qWaitForWindowActive(window()));
  QTest::keyClick(window(), Qt::Key_Pause);
  ASSERT_TRUE(OutputPause::of(*session()).paused());
  EXPECT_TRUE(toggle->isActive());
  EXPECT_TRUE(accessibleState(toggle).checked);
  EXPECT_TRUE(paused->isVisible());
  EXPECT_EQ(paused->text(), QStringLiteral("Вывод на паузе: 0 строк ждут"));

  // 80 lines and the start of one more come: counted and recorded, not shown.
  const QByteArray more = numberedLines(30, 80) + "tail";
  // "tail" has no line ending, yet counts as a waiting row: 80 + 1 gives the 81 expected below.
  sent += more;
  receive(more);
  // 30 × 12 bytes before the pause and 80 × 12 + 4 during it make 1324.
  EXPECT_EQ(session()->buffer().rxBytes(), std::uint64_t(sent.size()));
  EXPECT_EQ(bottomRowText(), "line 00029");
  EXPECT_TRUE(view()->paused());
  EXPECT_TRUE(view()->atBottom());
  EXPECT_FALSE(view()->pill()->isShown());
  EXPECT_EQ(paused->text(), QStringLiteral("Вывод на паузе: 81 строка ждёт"));
  EXPECT_EQ(paused->accessibleName(), paused->text());

  // Ctrl+Shift+P ends the pause: everything that came is there, the newest at the bottom.
  QTest::keyClick(window(), Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
  ASSERT_FALSE(OutputPause::of(*session()).paused());
  QCoreApplication::processEvents();
  EXPECT_EQ(bottomRowText(), "tail");
  EXPECT_FALSE(paused->isVisible());
  EXPECT_FALSE(accessibleState(toggle).checked);
  int shownLines = 0;
  for (std::size_t i = 0; i < session()->buffer().rowCount(); ++i) {
    const TerminalRow& row = session()->buffer().rowAt(i);
    // The prefix leaves "tail" out, so the count is 30 + 80 = 110.
    if (row.kind == RowKind::rx && row.asText() && row.asText()->text.starts_with("line ")) ++shownLines;
  }
  EXPECT_EQ(shownLines, 110);

  session()->stopRecording();
  // Each poll reads the file anew, which allows for the last entries being written a little after
  // the stop.
  ASSERT_TRUE(spinUntil([&] { return recordedRx(path) == sent.toStdString(); }, 3000))
      << "the recording misses bytes received while paused";
}

TEST_F(OutputPauseTest, ThePauseButtonTogglesAndAScrolledBackViewKeepsHoldingAfterwards) {
  startConnected();
  ASSERT_TRUE(spinUntil([&] { return !listener.clients().empty(); }));
  receive(numberedLines(0, 200));
  TerminalView* v = view();
  // Moves the view off its end, so it stops following new rows.
  v->verticalScrollBar()->setValue(v->verticalScrollBar()->value() - 50);
  ASSERT_FALSE(v->following());
  const QPoint probe(60, v->viewport()->height() / 2);
  // The row's id is remembered, since it names the same row whatever its position in the view.
  const std::int64_t readId = session()->buffer().rowAt(std::size_t(v->hitTest(probe).row)).id;

  QTest::mouseClick(displayBar()->pauseButton(), Qt::LeftButton);
  ASSERT_TRUE(OutputPause::of(*session()).paused());
  receive(numberedLines(1000, 30));
  EXPECT_EQ(session()->buffer().rowAt(std::size_t(v->hitTest(probe).row)).id, readId);
  EXPECT_EQ(v->pill()->waiting(), 0u) << "nothing new is shown below while paused";

  QTest::mouseClick(displayBar()->pauseButton(), Qt::LeftButton);
  ASSERT_FALSE(OutputPause::of(*session()).paused());
  QCoreApplication::processEvents();
  EXPECT_EQ(session()->buffer().rowAt(std::size_t(v->hitTest(probe).row)).id, readId);
  // The pause is over but the view was not following, so the 30 rows are announced by the pill
  // instead of scrolling the reader away.
  EXPECT_EQ(v->pill()->waiting(), 30u);
}

// The last digit picks the form, except that 11 to 14 take the plural in "строк": 21 and 1001 are
// singular, 111 is not, and 123 goes with 3.
TEST(OutputPauseText, CountsRowsInRussianPluralForms) {
  const struct {
    std::size_t rows;
    const char* text;
  } cases[] = {{0, "0 строк ждут"},     {1, "1 строка ждёт"},   {2, "2 строки ждут"},   {4, "4 строки ждут"},
               {5, "5 строк ждут"},     {11, "11 строк ждут"},  {14, "14 строк ждут"},  {21, "21 строка ждёт"},
               {22, "22 строки ждут"},  {111, "111 строк ждут"}, {123, "123 строки ждут"}, {1001, "1001 строка ждёт"}};
  for (const auto& c : cases) {
    EXPECT_EQ(OutputPause::waitingText(c.rows), QStringLiteral("Вывод на паузе: ") + QString::fromUtf8(c.text));
  }
}

}  // namespace
}  // namespace quorl
