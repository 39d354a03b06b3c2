// Rows arriving while the output view follows: the rows already on screen keep their pixels,
// scrolled up, and only the new rows (with what their glows reach) are painted; what the window
// shows then is what a whole paint of the view draws.
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>

#include "screens/activity_strip.h"
#include "screens/jump_to_bottom_pill.h"
#include "session/dav_simulator.h"
#include "session/speed_test.h"
#include "ui/terminal_view_support.h"

namespace quorl {
namespace {

using test::spinUntil;

// The regions of the viewport's paint events.
class PaintRecorder : public QObject {
 public:
  explicit PaintRecorder(QWidget* widget) { widget->installEventFilter(this); }
  QRegion painted;
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      painted += static_cast<QPaintEvent*>(event)->region();
      ++paints;
    }
    return false;
  }
};

class TerminalViewScrollTest : public test::TerminalViewFixture {
 protected:
  // What a step may paint besides its new rows: the glows of 13 px type reach 13 px past a row
  // (above the new rows, and into the top from the rows that left there), an entrance starts 8 px
  // below its place, and the strip's band at the bottom edge is 10 px.
  static constexpr int kAllowancePx = 2 * 13 + TerminalView::kEntranceOffsetPx + 10 + TerminalView::kPadYPx;

  // The viewport's pixels as the window holds them now (the backing store), without the strip
  // along the bottom edge and the pill, which lie over the viewport and are no part of the rows.
  QImage onScreen() {
    QWidget* port = _view->viewport();
    const QPoint at = port->mapTo(_view.get(), QPoint(0, 0));
    return withoutOverlays(
        _view->screen()->grabWindow(_view->winId(), at.x(), at.y(), port->width(), port->height()).toImage());
  }
  // The same of a whole paint of the viewport.
  QImage wholePaint() { return withoutOverlays(_view->viewport()->grab().toImage()); }

  // The parts of the viewport that the strip and the pill (when shown) lie over.
  QRegion overlays() const {
    QRegion region = _view->activityStrip()->geometry();
    if (_view->pill()->isVisible()) region += _view->pill()->geometry();
    return region.translated(-_view->viewport()->pos()).intersected(_view->viewport()->rect());
  }

  QImage withoutOverlays(const QImage& image) const {
    QImage plain = image.convertToFormat(QImage::Format_RGB32);
    QPainter painter(&plain);
    for (const QRect& r : overlays()) painter.fillRect(r, Qt::black);
    return plain;
  }

  // How many pixel rows of the viewport a region covers.
  static int paintedLines(const QRegion& region) {
    QRegion lines;
    for (const QRect& r : region) lines += QRect(0, r.top(), 1, r.height());
    int count = 0;
    for (const QRect& r : lines) count += r.height();
    return count;
  }

  // Runs the event loop until the view has painted what it asked for.
  void settle(PaintRecorder& recorder, int paintsBefore) {
    spinUntil([&] { return recorder.paints > paintsBefore; }, 2000);
    QTest::qWait(40);  // the paint of the tick that follows, if any
  }

  struct Step {
    const char* what;
    QByteArray bytes;
  };
  // A screenful of rows, then rows arriving in steps while the view follows; after each, what
  // was painted and what shows.
  void appendWhileFollowing(const DisplaySettings& display, const QByteArray& screenful, const std::vector<Step>& steps);

  // One row, three rows, a row that stays open, then the same row closed.
  void appendTextWhileFollowing() {
    QByteArray lines;
    for (int i = 0; i < 60; ++i) lines += QStringLiteral("line %1 ◂ •\r\n").arg(i, 4, 10, QChar('0')).toUtf8();
    appendWhileFollowing({}, lines,
                         {{"one row", "one more row\r\n"},
                          {"three rows", "first of three\r\nsecond of three\r\nthird of three\r\n"},
                          {"an open row", "still being written"},
                          {"the open row closed", ", now closed\r\n"}});
  }
};

// UPTIME replies with frame ids from..to-1, as the simulator sends them.
QByteArray uptimeReplies(std::uint32_t from, std::uint32_t to) {
  DavSimulator simulator(3600);
  QByteArray bytes;
  for (std::uint32_t id = from; id < to; ++id) {
    const QByteArray request = SpeedTest::buildUptimeRequest(id);
    bytes += simulator
                 .answer({reinterpret_cast<const std::uint8_t*>(request.constData()), std::size_t(request.size())})
                 .reply;
  }
  return bytes;
}

TEST_F(TerminalViewScrollTest, AppendedRowsScrollThePixelsAndPaintOnlyWhatIsNew) { appendTextWhileFollowing(); }

TEST_F(TerminalViewScrollTest, AppendedRowsScrollLikeAWholePaintInTheLightTheme) {
  ThemeFade::shared().setTheme(AppTheme::light(), false);
  appendTextWhileFollowing();
}

TEST_F(TerminalViewScrollTest, AppendedFramesOfThreeLinesScrollLikeAWholePaint) {
  DisplaySettings display;
  display.viewMode = ViewMode::protocol;
  appendWhileFollowing(display, uptimeReplies(1, 20),
                       {{"one frame", uptimeReplies(20, 21)},
                        {"two frames", uptimeReplies(21, 23)},
                        {"three frames", uptimeReplies(23, 26)}});
}

void TerminalViewScrollTest::appendWhileFollowing(const DisplaySettings& display, const QByteArray& screenful,
                                                  const std::vector<Step>& steps) {
  open(display);
  receive(screenful);
  QTest::qWait(300);  // the lamps settle; nothing moves now
  ASSERT_TRUE(_view->following());
  const int height = _view->viewport()->height();
  const int width = _view->viewport()->width();

  PaintRecorder recorder(_view->viewport());
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    recorder.painted = QRegion();
    const int paints = recorder.paints;
    const int firstNew = int(_session->buffer().closedRowCount());  // the open row, if any, and all after it
    receive(step.bytes);
    settle(recorder, paints);
    const int newTop = _view->rowRect(firstNew).top();
    ASSERT_GT(newTop, height / 4) << "the new rows fit well on screen";
    // Only the new rows are painted, with the bands their glows reach, the entrance's offset, the
    // strip's band at the bottom edge and the glows of the rows that left at the top.
    const int painted = paintedLines(recorder.painted);
    EXPECT_GT(painted, 0);
    EXPECT_LE(painted, height - newTop + kAllowancePx) << "painted " << painted << " of " << height << " pixel rows";
    EXPECT_TRUE(recorder.painted.contains(QPoint(width / 2, height - 1 - TerminalView::kPadYPx)))
        << "the newest row is painted";
    EXPECT_FALSE(recorder.painted.contains(QPoint(width / 2, newTop / 2))) << "the rows above are scrolled, not painted";
    // The window shows exactly what a whole paint draws.
    const QImage shown = onScreen();
    const QImage whole = wholePaint();
    ASSERT_EQ(shown.size(), whole.size());
    EXPECT_TRUE(shown == whole) << "the scrolled pixels differ from a whole paint";
  }
}

TEST_F(TerminalViewScrollTest, HeldViewPaintsNothingWhileRowsArriveBelow) {
  DisplaySettings display;
  display.autoscroll = false;
  open(display);
  QByteArray lines;
  for (int i = 0; i < 60; ++i) lines += QStringLiteral("line %1\r\n").arg(i).toUtf8();
  receive(lines);
  QTest::qWait(300);
  _view->verticalScrollBar()->setValue(_view->verticalScrollBar()->maximum() / 2);
  QTest::qWait(50);
  ASSERT_FALSE(_view->following());
  const QImage before = onScreen();

  PaintRecorder recorder(_view->viewport());
  receive("below the rows being read\r\nand another\r\n");
  QTest::qWait(80);
  // Only under the pill, whose count of rows below changed.
  EXPECT_TRUE((recorder.painted - overlays()).isEmpty())
      << "painted " << paintedLines(recorder.painted - overlays()) << " pixel rows";
  EXPECT_TRUE(onScreen() == before);
  EXPECT_TRUE(onScreen() == wholePaint());
}

}  // namespace
}  // namespace quorl
