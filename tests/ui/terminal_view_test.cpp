// The output view over a real session fed by a loopback peer: rows of each kind painted where
// the view says they are and in their colours, hex alignment, DAV frames with their verdict,
// selection and copying, the context menu, holding the position while rows arrive and are
// trimmed, the jump-to-newest pill and the empty state.
#include <QAccessible>
#include <QClipboard>
#include <QMenu>
#include <QScrollBar>

#include "protocol/dav_lens.h"
#include "screens/activity_strip.h"
#include "screens/jump_to_bottom_pill.h"
#include "screens/output_empty_state.h"
#include "theme/role_color.h"
#include "screens/row_layout.h"
#include "session/dav_simulator.h"
#include "session/speed_test.h"
#include "ui/terminal_view_support.h"
#include "ui/accessible_text.h"

namespace quorl {
namespace {

using test::chooseFromMenu;
using test::spinUntil;
using test::waitForTopLevel;

// Grid columns and character indexes differ. The mark sits at column kTimeColumns + 1 with a blank
// on either side, but those blanks are not characters, so the content starts at column
// kTimeColumns + 3 and at character kTimeColumns + 1. cellRect() takes columns; hitTest() and
// select() work in characters.
constexpr int kContent = RowLayout::kTimeColumns + 3;  // grid column of the content with time stamps

// The result is a position in the buffer, not a row id: it names another row once rows are trimmed
// from the front, so look it up again after that.
int indexOfKind(const TerminalBuffer& buffer, RowKind kind, int from = 0) {
  for (int i = from; i < int(buffer.rowCount()); ++i)
    if (buffer.rowAt(std::size_t(i)).kind == kind) return i;
  // Callers that go on to row() must rule this out first, since row() casts the index to
  // std::size_t and -1 would become a huge one.
  return -1;
}

using test::accessibleName;

class TerminalViewTest : public test::TerminalViewFixture {
 protected:
  // A complete row of text from the peer, `count` times, numbered.
  void receiveLines(int count, int first = 0) {
    QByteArray bytes;
    for (int i = first; i < first + count; ++i) bytes += QStringLiteral("line %1\r\n").arg(i, 5, 10, QChar('0')).toUtf8();
    receive(bytes);
  }
};

TEST_F(TerminalViewTest, RowsOfEachKindArePaintedWhereTheViewPlacesThemInTheirColours) {
  open();
  // "part" has no line end, so its row stays open; this is the incomplete row examined at the end
  // of the test.
  receive("hello\r\npart");
  ASSERT_FALSE(QCoro::waitFor(_session->sendInput(QStringLiteral("ping"))).has_value());
  // The index is tested before rowRect() because it is -1 until the sent row exists. The entrance
  // has to be over as well: a half-faded row would not reach the colour strength that hasColor()
  // asks for.
  ASSERT_TRUE(spinUntil([&] {
    const int sent = indexOfKind(_session->buffer(), RowKind::tx);
    return sent >= 0 && !_view->rowRect(sent).isEmpty() && !_view->isAnimatingEntrance();
  }));
  QCoreApplication::processEvents();
  const TerminalBuffer& buffer = _session->buffer();
  const int notice = indexOfKind(buffer, RowKind::notice);
  const int hello = indexOfKind(buffer, RowKind::rx);
  // Relies on buffer order, the open row directly following "hello"; the assertions below confirm
  // it before the index is used.
  const int part = hello + 1;
  const int ping = indexOfKind(buffer, RowKind::tx);
  ASSERT_GE(notice, 0);
  ASSERT_EQ(row(part).asText()->text, "part");
  ASSERT_FALSE(row(part).asText()->complete);

  // One picture serves all the checks, while the rectangles are asked of the view afterwards. They
  // match only as long as no events run and no rows arrive in between.
  const QImage image = picture();
  const struct {
    int index;
    QColor color;
    const char* what;
  } cases[] = {{notice, palette().notice, "notice"}, {hello, palette().rx, "received"}, {ping, palette().tx, "sent"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QRect rect = _view->rowRect(c.index);
    ASSERT_FALSE(rect.isEmpty());
    // The point in the middle of the first content character is that row, that character.
    const QPointF centre = _view->cellRect(c.index, 0, kContent).center();
    const auto hit = _view->hitTest(centre.toPoint());
    EXPECT_EQ(hit.row, c.index);
    // The cell was chosen by column kTimeColumns + 3, yet the hit reports character kTimeColumns +
    // 1, because the blanks around the mark do not count.
    EXPECT_EQ(hit.character, RowLayout::kTimeColumns + 1);
    EXPECT_TRUE(test::TerminalViewFixture::hasColor(image, _view->cellRect(c.index, 0, 0), palette().muted))
        << "time stamp";
    EXPECT_TRUE(hasColor(image, _view->cellRect(c.index, 0, kContent - 2), c.color)) << "direction mark";
    EXPECT_TRUE(hasColor(image, QRectF(_view->cellRect(c.index, 0, kContent).topLeft(), QSizeF(40, rect.height() - 2)),
                         c.color))
        << "content";
  }
  // Rows stack downwards in buffer order, the newest at the bottom.
  EXPECT_LT(_view->rowRect(hello).top(), _view->rowRect(ping).top());
  EXPECT_GT(_view->rowRect(ping).bottom(), _view->viewport()->height() - 24);
  // The incomplete row is dimmed: its text never reaches the full received colour.
  const QRectF partText(_view->cellRect(part, 0, kContent).topLeft(), QSizeF(_view->cellRect(part, 0, 0).width() * 4,
                                                                              _view->rowRect(part).height() - 2));
  // Ink is required first, so that the missing colour in the next check cannot come from an area
  // where nothing was drawn.
  EXPECT_TRUE(hasInk(image, partText));
  EXPECT_FALSE(hasColor(image, partText, palette().rx, 0.7));
}

// 21 bytes make one full row of 16 and one of 5. The same columns are then examined in both rows,
// the full row serving as the control for the blank slots of the short one.
TEST_F(TerminalViewTest, HexRowOfFiveBytesKeepsTheAsciiColumnWhereFullRowsHaveIt) {
  open(DisplaySettings{}.copyWith({.viewMode = ViewMode::hex}));
  receive(QByteArray("ABCDEFGHIJKLMNOP") + "12345");
  const int full = indexOfKind(_session->buffer(), RowKind::rx);
  const int shortRow = full + 1;
  ASSERT_EQ(row(shortRow).asHex()->size, 5);
  constexpr int kHex = kContent + 10;    // after the offset and its two blanks
  // Each slot takes three columns, so 16 * 3 + 2 = 50, however many bytes the row holds.
  constexpr int kAscii = kHex + 50;      // 16 slots, the blanks between them, two after
  for (const int index : {full, shortRow}) {
    const auto hit = _view->hitTest(_view->cellRect(index, 0, kAscii).center().toPoint());
    EXPECT_EQ(hit.row, index);
    // Unlike the blanks around the mark, those in the offset and hex parts are characters, so 10
    // and 50 are added in full.
    EXPECT_EQ(hit.character, RowLayout::kTimeColumns + 1 + 10 + 50) << "row " << index;
  }
  const QImage image = picture();
  // Slots 6 to 16 of the short row are blank; the full row has bytes there; both draw ASCII.
  const QRectF blankSlots = _view->cellRect(shortRow, 0, kHex + 5 * 3).united(_view->cellRect(shortRow, 0, kHex + 48));
  // hasInk() is satisfied by a single differing pixel. The area is therefore shrunk by one pixel
  // on each side, which keeps edge pixels shared with neighbouring cells out of the check.
  EXPECT_FALSE(hasInk(image, blankSlots.adjusted(1, 1, -1, -1)));
  EXPECT_TRUE(hasInk(image, _view->cellRect(full, 0, kHex + 5 * 3).united(_view->cellRect(full, 0, kHex + 48))));
  EXPECT_TRUE(hasInk(image, _view->cellRect(shortRow, 0, kAscii).united(_view->cellRect(shortRow, 0, kAscii + 4))));
  // Five bytes fill 14 characters, "01" to "05" with single blanks between them, and 36 blanks pad
  // the part to 50.
  EXPECT_EQ(hexParts(16, std::vector<std::uint8_t>{1, 2, 3, 4, 5}).hex.size(), 50);
  EXPECT_EQ(hexParts(16, std::vector<std::uint8_t>{1, 2, 3, 4, 5}).hex,
            QStringLiteral("01 02 03 04 05                                    "));
}

// The same reply is fed twice, intact and with its last byte changed, so both rows have the same
// length and layout. Each colour check is made on both rows, which also shows that the good one
// has no error colour.
TEST_F(TerminalViewTest, FrameWithBadCrcIsDrawnInTheErrorColourWithAnExclamationMark) {
  open(DisplaySettings{}.copyWith({.viewMode = ViewMode::protocol}));
  DavSimulator simulator(3600);
  const QByteArray request = SpeedTest::buildUptimeRequest(7);
  QByteArray good = simulator.answer(std::span(reinterpret_cast<const std::uint8_t*>(request.constData()),
                                               std::size_t(request.size())))
                        .reply;
  ASSERT_FALSE(good.isEmpty());
  QByteArray bad = good;
  // XOR with a non-zero value is certain to change the byte, whatever the reply holds. The last
  // two bytes are the CRC, so the rest of the frame stays as it was.
  bad[bad.size() - 1] = char(bad[bad.size() - 1] ^ 0x5A);
  receive(good + bad);
  const int goodRow = indexOfKind(_session->buffer(), RowKind::rx);
  const int badRow = goodRow + 1;
  ASSERT_TRUE(row(goodRow).asProtocol()->frame.isVerified());
  // Compared with an engaged optional: a frame without any CRC verdict would hold an empty one and
  // fail here.
  ASSERT_EQ(row(badRow).asProtocol()->frame.crcOk(), std::optional<bool>(false));

  const QImage image = picture();
  const QColor error = palette().error;
  const QColor ok = palette().ok;
  const int bytes = good.size();
  for (const int index : {goodRow, badRow}) {
    const bool isBad = index == badRow;
    SCOPED_TRACE(isBad ? "bad" : "good");
    const auto& frame = row(index).asProtocol()->frame;
    const int summary = int(QString::fromStdString(frame.summary()).size());
    const QRectF summaryArea = _view->cellRect(index, 0, kContent).united(_view->cellRect(index, 0, kContent + summary - 1));
    // One blank separates the summary from the mark: a summary of 20 characters covers content
    // columns 0 to 19, and the mark stands at 21.
    const QRectF verdict = _view->cellRect(index, 0, kContent + summary + 1);
    const QRectF crc = _view->cellRect(index, 1, kContent + (bytes - 2) * 3).united(
        _view->cellRect(index, 1, kContent + (bytes - 1) * 3 + 1));
    EXPECT_EQ(hasColor(image, summaryArea, error), isBad) << "summary";
    EXPECT_EQ(hasColor(image, verdict, error), isBad) << "exclamation mark";
    EXPECT_EQ(hasColor(image, verdict, ok), !isBad) << "check mark";
    EXPECT_EQ(hasColor(image, crc, error), isBad) << "CRC bytes";
    // The command byte is in its role's colour in both.
    const auto command = std::find_if(frame.segments().begin(), frame.segments().end(),
                                      [](const FieldSpan& s) { return s.role == FieldRole::command; });
    ASSERT_NE(command, frame.segments().end());
    // The command role shares its colour with the check mark, hence `ok`. A failed CRC must not
    // repaint this byte.
    EXPECT_TRUE(hasColor(image, _view->cellRect(index, 1, kContent + command->start * 3), ok)) << "command byte";
  }
  // The frame's own colours, as the legend shows them.
  EXPECT_EQ(roleColor(FieldRole::junk, AppTheme::dark()), AppTheme::dark().palette().error);
  EXPECT_EQ(roleColor(FieldRole::id, AppTheme::light()), QColor::fromRgba(0xFF2540C8));
}

TEST_F(TerminalViewTest, DraggingAcrossThreeRowsCopiesThreeLinesWithTimesAndMarks) {
  open();
  receive("alpha\r\nbeta\r\ngamma\r\n");
  const int alpha = indexOfKind(_session->buffer(), RowKind::rx);
  const int gamma = alpha + 2;
  QWidget* area = _view->viewport();
  // The press lands just inside the first cell of the time stamp, so the selection starts before
  // its first character and the whole stamp is copied.
  QTest::mousePress(area, Qt::LeftButton, {}, _view->cellRect(alpha, 0, 0).topLeft().toPoint() + QPoint(1, 3));
  QTest::mouseMove(area, _view->cellRect(alpha + 1, 0, kContent + 2).center().toPoint());
  // Twenty columns into the content is well past the five letters of "gamma": a drag beyond the
  // end of a row takes the row up to its end and adds no blanks.
  QTest::mouseMove(area, _view->cellRect(gamma, 0, kContent + 20).center().toPoint());
  QTest::mouseRelease(area, Qt::LeftButton, {}, _view->cellRect(gamma, 0, kContent + 20).center().toPoint());
  // Emptied after the drag, so the text read below can only have been put there by Ctrl+C.
  QGuiApplication::clipboard()->clear();
  QTest::keyClick(_view.get(), Qt::Key_C, Qt::ControlModifier);
  QStringList expected;
  // Time, mark and text are joined without blanks: the gaps seen on screen are not part of the
  // copied text.
  for (int i = alpha; i <= gamma; ++i)
    expected << QString::fromStdString(TerminalBuffer::formatTime(row(i).time)) + QStringLiteral("◂") +
                    QString::fromStdString(row(i).asText()->text);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), expected.join('\n'));

  // A selection from the middle of a row starts there.
  _view->select(alpha, RowLayout::kTimeColumns + 1 + 2, alpha + 1, RowLayout::kTimeColumns + 1 + 2);
  // The end of a selection is exclusive. Starting at content character 2 leaves "pha" of "alpha",
  // and ending at content character 2 takes the time, the mark and "be" of the next row.
  _view->copySelection();
  EXPECT_EQ(QGuiApplication::clipboard()->text(),
            QStringLiteral("pha\n") + QString::fromStdString(TerminalBuffer::formatTime(row(alpha + 1).time)) +
                QStringLiteral("◂be"));

  // Ctrl+A takes every row, each on its line.
  QTest::keyClick(_view.get(), Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(_view.get(), Qt::Key_C, Qt::ControlModifier);
  // The count includes the link's notice row. It also shows that the copy has no trailing line
  // break, which would make split() return one part more.
  EXPECT_EQ(QGuiApplication::clipboard()->text().split('\n').size(), rowCount());
}

TEST_F(TerminalViewTest, MenuEnablesCopyOnlyForTextAndTogglesAutoscroll) {
  open();
  receive("first\r\n\r\nthird\r\n");
  const int first = indexOfKind(_session->buffer(), RowKind::rx);
  const int empty = first + 1;
  ASSERT_EQ(row(empty).asText()->text, "");
  // A character index, as select() expects, and so two less than the column kContent.
  const int contentStart = RowLayout::kTimeColumns + 1;
  // The middle case has a selection that holds no text: the empty row has no character at
  // contentStart. Copy must depend on the text selected, not on whether a selection exists.
  const struct {
    const char* what;
    std::function<void()> select;
    bool enabled;
  } cases[] = {
      {"nothing selected", [&] { _view->clearSelection(); }, false},
      {"only the blank of an empty row", [&] { _view->select(empty, contentStart, empty, contentStart + 1); }, false},
      {"text", [&] { _view->select(first, contentStart, first, contentStart + 3); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.select();
    // In the last case this also shows that a right click leaves the selection alone; if it
    // cleared it, Copy would be disabled.
    QTest::mouseClick(_view->viewport(), Qt::RightButton, {}, _view->rowRect(first).center());
    QMenu* menu = waitForTopLevel<QMenu>(QStringLiteral("outputMenu"));
    ASSERT_NE(menu, nullptr);
    QStringList items;
    for (QAction* action : menu->actions()) items << (action->isSeparator() ? QStringLiteral("—") : action->text());
    // The fifth item reads "Не прокручивать" because autoscroll is on by default; its text names
    // what choosing it will do.
    EXPECT_EQ(items, (QStringList{QStringLiteral("Копировать выделенное"), QStringLiteral("Копировать всё"),
                                  QStringLiteral("Выбрать все"), QStringLiteral("—"), QStringLiteral("Не прокручивать"),
                                  QStringLiteral("Очистить")}));
    EXPECT_EQ(menu->actions().front()->isEnabled(), c.enabled);
    for (QAction* action : menu->actions().mid(1)) EXPECT_TRUE(action->isEnabled()) << action->text().toStdString();
    menu->close();
    // The menu is found by object name, so the old one must be gone before the next round, or that
    // round could examine it instead of its own.
    ASSERT_TRUE(spinUntil([] { return test::findTopLevel<QMenu>(QStringLiteral("outputMenu")) == nullptr; }));
  }

  // Autoscroll off and back on through the menu; the item's text follows.
  _view->openMenu(_view->rowRect(first).center());
  ASSERT_TRUE(chooseFromMenu(QStringLiteral("outputMenu"), QStringLiteral("Не прокручивать")));
  EXPECT_FALSE(_session->display().autoscroll);
  _view->openMenu(_view->rowRect(first).center());
  ASSERT_TRUE(chooseFromMenu(QStringLiteral("outputMenu"), QStringLiteral("Прокручивать за данными")));
  EXPECT_TRUE(_session->display().autoscroll);

  // "Копировать всё" copies the export; "Очистить" empties the output at once.
  _view->openMenu(_view->rowRect(first).center());
  ASSERT_TRUE(chooseFromMenu(QStringLiteral("outputMenu"), QStringLiteral("Копировать всё")));
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), _session->exportText());
  _view->openMenu(_view->rowRect(first).center());
  ASSERT_TRUE(chooseFromMenu(QStringLiteral("outputMenu"), QStringLiteral("Очистить")));
  // Checked without waiting: the rows must be gone by the time the menu choice returns.
  EXPECT_EQ(rowCount(), 0);
  // With no rows there is nothing to copy: the clipboard keeps what it had.
  QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
  _view->copyAll();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
}

// A fixed point in the viewport is probed before and after each batch. It must hit the row with
// the same id at the same pixel, both when rows are added below and when rows vanish above.
TEST_F(TerminalViewTest, WithoutAutoscrollTheRowBeingReadStaysStillWhileRowsArriveAndTheFrontIsTrimmed) {
  DisplaySettings display = DisplaySettings{}.copyWith({.autoscroll = false});
  display.maxRows = 200;
  open(display);
  receiveLines(150);
  // Rows arriving held the first rows on screen: the user goes to the newest, then scrolls up
  // a little and reads the row at the top.
  EXPECT_FALSE(_view->atBottom());
  _view->verticalScrollBar()->setValue(_view->verticalScrollBar()->maximum());
  EXPECT_TRUE(_view->atBottom());
  _view->verticalScrollBar()->setValue(_view->verticalScrollBar()->value() - 10);
  // The y coordinate is the middle of the top row at this moment. The point is not recomputed
  // later, so any shift of the content shows up as another row or another top.
  const QPoint probe(60, _view->rowRect(_view->topRow()).center().y());
  const auto before = _view->hitTest(probe);
  // The id is kept rather than the index, because trimming the front changes the index of a row
  // that stays in the buffer.
  const std::int64_t readId = row(before.row).id;
  const int readTop = _view->rowRect(before.row).top();
  EXPECT_FALSE(_view->atBottom());

  // 40 more rows below; then 60 more, which pass the limit and trim the oldest rows.
  for (const int count : {40, 60}) {
    SCOPED_TRACE(count);
    const std::uint64_t trimmedBefore = _session->buffer().trimmedCount();
    // Numbering from 40000 and 60000 keeps the new lines distinct from the first 150. With the
    // limit at 200, the first batch still fits (150 + 40 and the notice), while the second brings
    // the total past 250.
    receiveLines(count, 1000 * count);
    const auto after = _view->hitTest(probe);
    ASSERT_GE(after.row, 0);
    EXPECT_EQ(row(after.row).id, readId);
    EXPECT_EQ(_view->rowRect(after.row).top(), readTop);
    if (count == 60) {
      EXPECT_GT(_session->buffer().trimmedCount(), trimmedBefore);
    }
  }
  // Rows arriving while the user is at the bottom stay still too: the newest go below.
  _view->verticalScrollBar()->setValue(_view->verticalScrollBar()->maximum());
  // The index still names the same row afterwards only if the five rows below trim nothing from
  // the front.
  const int lastBefore = rowCount() - 1;
  const int lastTop = _view->rowRect(lastBefore).top();
  receiveLines(5, 9000);
  EXPECT_EQ(_view->rowRect(lastBefore).top(), lastTop);
  EXPECT_FALSE(_view->atBottom());
}

// Collects the parts of a widget that get painted.
class PaintWatch : public QObject {
 public:
  explicit PaintWatch(QWidget* widget) { widget->installEventFilter(this); }
  QRegion painted;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(event)->region();
    return false;
  }
};

TEST_F(TerminalViewTest, ScrolledBackWithAutoscrollTheRowUnderThePointerStaysWhileRowsArriveAndAreTrimmed) {
  DisplaySettings display;  // autoscroll on
  display.maxRows = 200;
  open(display);
  receiveLines(150);
  ASSERT_TRUE(_view->following());
  // The user turns the wheel up a few notches and reads the row under the pointer.
  const QPoint probe(60, _view->viewport()->height() / 2);
  QWheelEvent wheel(QPointF(probe), _view->viewport()->mapToGlobal(QPointF(probe)), {}, QPoint(0, 120 * 4),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(_view->viewport(), &wheel);
  ASSERT_FALSE(_view->atBottom());
  ASSERT_FALSE(_view->following());
  const auto before = _view->hitTest(probe);
  ASSERT_GE(before.row, 0);
  const std::int64_t readId = row(before.row).id;
  const int readTop = _view->rowRect(before.row).top();

  ASSERT_TRUE(spinUntil([&] { return _view->pill()->progress() == 1.0; }));
  QCoreApplication::processEvents();

  // 40 rows below, then 60 that pass the limit and trim the oldest rows: the row read stays
  // where it was, nothing on screen is painted again, and the pill counts what came.
  PaintWatch watch(_view->viewport());
  int arrived = 0;
  for (const int count : {40, 60}) {
    SCOPED_TRACE(count);
    const std::uint64_t trimmedBefore = _session->buffer().trimmedCount();
    receiveLines(count, 1000 * count);
    arrived += count;
    const auto after = _view->hitTest(probe);
    ASSERT_GE(after.row, 0);
    EXPECT_EQ(row(after.row).id, readId);
    EXPECT_EQ(_view->rowRect(after.row).top(), readTop);
    EXPECT_EQ(_view->pill()->waiting(), std::size_t(arrived));
    if (count == 60) EXPECT_GT(_session->buffer().trimmedCount(), trimmedBefore);
  }
  QCoreApplication::processEvents();
  // The pill and the activity strip lie over the rows' area and repaint what is under them.
  QRegion overlays;
  for (QWidget* overlay : {static_cast<QWidget*>(_view->pill()), static_cast<QWidget*>(_view->activityStrip())})
    overlays += overlay->geometry().translated(-_view->viewport()->pos());
  EXPECT_TRUE((watch.painted - overlays).isEmpty()) << "rows that did not change were painted again";
  EXPECT_EQ(accessibleName(_view->pill()), QStringLiteral("К последним, новых строк: 100"));

  // The pill follows again: the newest row at the bottom edge, painted as rows arrive.
  QTest::mouseClick(_view->pill(), Qt::LeftButton, {}, _view->pill()->rect().center());
  ASSERT_TRUE(spinUntil([&] { return _view->following(); }, 2000));
  EXPECT_EQ(_view->pill()->waiting(), 0u);
  watch.painted = {};
  receiveLines(5, 9000);
  QCoreApplication::processEvents();
  EXPECT_FALSE(watch.painted.isEmpty());
  EXPECT_EQ(row(_view->hitTest({60, _view->rowRect(rowCount() - 1).center().y()}).row).asText()->text,
            "line 09004");
  EXPECT_TRUE(_view->atBottom());
}

TEST_F(TerminalViewTest, RowsFedAndTrimmedBeforeTheSessionNotifiesArePaintedWithoutStaleIndexes) {
  // Under a flood the session feeds its buffer early and notifies only at its next tick; the
  // view may paint or be asked about rows in between.
  DisplaySettings display;
  display.maxRows = 200;
  open(display);
  receiveLines(190);
  QByteArray more;
  // 300 rows exceed the limit of 200 on their own, so trimming is certain whatever the buffer held
  // before.
  for (int i = 0; i < 300; ++i) more += QStringLiteral("early %1\r\n").arg(i, 3, 10, QChar('0')).toUtf8();
  // Fed straight into the buffer, past the socket and the session's tick, which leaves the view
  // with what it knew before these rows came and the old ones went.
  _session->buffer().feed(RowKind::rx, std::span(reinterpret_cast<const std::uint8_t*>(more.constData()),
                                                 std::size_t(more.size())));
  ASSERT_GT(_session->buffer().trimmedCount(), 0u);
  // repaint() paints at once, whereas update() would wait for the event loop, where the session's
  // tick could come first and hide the case under test.
  _view->viewport()->repaint();
  const QRect newest = _view->rowRect(rowCount() - 1);
  ASSERT_FALSE(newest.isEmpty());
  EXPECT_EQ(row(_view->hitTest({60, newest.center().y()}).row).asText()->text, "early 299");
  EXPECT_TRUE(_view->atBottom());
}

TEST_F(TerminalViewTest, WithAutoscrollTheNewestRowStaysAtTheBottomEdge) {
  open();
  for (int round = 0; round < 3; ++round) {
    receiveLines(40, round * 100);
    const QRect newest = _view->rowRect(rowCount() - 1);
    ASSERT_FALSE(newest.isEmpty());
    // The newest row may end above the edge by the bottom padding plus two pixels at most.
    EXPECT_GE(newest.bottom(), _view->viewport()->height() - TerminalView::kPadYPx - 2);
    EXPECT_TRUE(_view->atBottom());
    EXPECT_EQ(row(_view->hitTest({60, newest.center().y()}).row).asText()->text,
              QStringLiteral("line %1").arg(round * 100 + 39, 5, 10, QChar('0')).toStdString());
  }
}

TEST_F(TerminalViewTest, PillAppearsWhenScrolledUpAndTakesTheViewBackToTheNewestRows) {
  open();
  receiveLines(100);
  JumpToBottomPill* pill = _view->pill();
  EXPECT_FALSE(pill->isVisible());
  EXPECT_EQ(accessibleName(pill), QStringLiteral("К последним"));
  EXPECT_EQ(accessibleName(_view.get()), QStringLiteral("Вывод терминала"));

  // Qt counts 120 units for one wheel notch, and a positive vertical angle scrolls up, so this is
  // three notches towards older rows.
  QWheelEvent wheel(QPointF(100, 100), _view->viewport()->mapToGlobal(QPointF(100, 100)), {}, QPoint(0, 120 * 3),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(_view->viewport(), &wheel);
  EXPECT_FALSE(_view->atBottom());
  // Being visible is not enough: the click below waits until the pill's entrance is complete.
  ASSERT_TRUE(spinUntil([&] { return pill->isVisible() && pill->progress() == 1.0; }));

  QTest::mouseClick(pill, Qt::LeftButton, {}, pill->rect().center());
  // The return to the newest rows and the pill's disappearance may take time, so each is waited
  // for, the position first.
  ASSERT_TRUE(spinUntil([&] { return _view->atBottom(); }, 2000));
  ASSERT_TRUE(spinUntil([&] { return !pill->isVisible(); }, 2000));
  EXPECT_EQ(_view->rowRect(rowCount() - 1).isEmpty(), false);
}

TEST_F(TerminalViewTest, EmptyStateTellsWhetherItWaitsForData) {
  // Without connecting, open() only listens and shows the view, so the buffer has no rows and the
  // texts for an idle link appear.
  open({}, {900, 420}, false);
  ASSERT_NE(_view->emptyState(), nullptr);
  EXPECT_EQ(_view->emptyState()->title(), QStringLiteral("Нет данных"));
  EXPECT_EQ(_view->emptyState()->hint(), QStringLiteral("Настройте подключение слева и нажмите «Подключить»"));

  _session->openLink();
  ASSERT_TRUE(spinUntil([&] { return _server.hasPendingConnections(); }));
  // These are the steps open() left out. _peer has to be set here because receive() writes through
  // it.
  _peer = _server.nextPendingConnection();
  ASSERT_TRUE(spinUntil([&] { return _session->linkStatus().state == LinkState::connected; }));
  // The link's notice is a row: no empty state. Cleared, the live texts show.
  ASSERT_TRUE(spinUntil([&] { return _view->emptyState() == nullptr; }));
  _session->clearOutput();
  // No waiting here: clearing must bring the empty state back before clearOutput() returns. The
  // pointer is null whenever rows are shown, so it is checked before use.
  ASSERT_NE(_view->emptyState(), nullptr);
  EXPECT_EQ(_view->emptyState()->title(), QStringLiteral("Жду данные…"));
  EXPECT_EQ(_view->emptyState()->hint(), QStringLiteral("Всё, что придёт от 127.0.0.1:%1, появится здесь")
                                             .arg(_server.serverPort()));
  receive("x");
  EXPECT_EQ(_view->emptyState(), nullptr);
}

TEST_F(TerminalViewTest, ActivityStripLightsInTheColourOfTheDirectionThatFlows) {
  open();
  ActivityStrip* strip = _view->activityStrip();
  // Opening the link may have lit the strip already; starting from dark means that what the first
  // case sees comes from its own traffic.
  ASSERT_TRUE(spinUntil([&] { return strip->flow() == ActivityStrip::Flow::none; }, 3000));
  const struct {
    const char* what;
    std::function<void()> traffic;
    ActivityStrip::Flow flow;
    QColor color;
  } cases[] = {
      {"received", [&] { receive("data\r\n"); }, ActivityStrip::Flow::rx, palette().rx},
      {"sent", [&] { QCoro::waitFor(_session->sendInput(QStringLiteral("ping"))); }, ActivityStrip::Flow::tx,
       palette().tx},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.traffic();
    // receive() returns only after the new rows have faded in, so the strip must stay lit at least
    // that long for the received case to pass.
    ASSERT_TRUE(spinUntil([&] { return strip->flow() == c.flow; }, 2000));
    ASSERT_TRUE(spinUntil([&] { return strip->color().alpha() > 0; }, 2000));
    // rgb() leaves out the alpha, so the comparison holds at any moment of the strip's fade.
    EXPECT_EQ(strip->color().rgb(), c.color.rgb());
    // It goes dark once the traffic stops.
    ASSERT_TRUE(spinUntil([&] { return strip->flow() == ActivityStrip::Flow::none; }, 3000));
    // The flow ends first and the colour fades out after it. Waiting for both also gives the next
    // case a dark strip to start from.
    ASSERT_TRUE(spinUntil([&] { return strip->color().alpha() == 0; }, 2000));
  }
}

}  // namespace
}  // namespace quorl
