// Pictures of the bars around the output, in both themes, over a connected session: the DAV
// view with the protocol legend open, and the send bar showing a format error. Each picture is
// checked for text drawn with a missing glyph.
#include <QLabel>
#include <gtest/gtest.h>

#include <QScrollArea>
#include <QScrollBar>

#include "screens/jump_to_bottom_pill.h"
#include "screens/mode_segments.h"
#include "screens/protocol_legend.h"
#include "screens/send_input.h"
#include "screens/terminal_view.h"
#include "services/window_state_service.h"
#include "session/output_pause.h"
#include "ui/bars_fixture.h"
#include "ui/gallery_support.h"
#include "widgets/glow_icon_button.h"

namespace quorl {
namespace {

using test::expectNoMissingGlyphs;
using test::spinUntil;

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class BarsGallery : public test::BarsFixture {};

TEST_F(BarsGallery, LegendOpenAndSendErrorInBothThemes) {
  // The view and the send mode come from the workspace, so the window starts in them and no clicks
  // are needed.
  startConnected(Json{{"viewMode", "protocol"}}, Json{{"mode", "hex"}});
  // The session may report that it can send before the listener has taken the connection from its
  // queue, and write() below requires a client.
  ASSERT_TRUE(spinUntil([&] { return !listener.clients().empty(); }));
  listener.write(QByteArray::fromHex("7E0200000000010003010203ABCD"));
  // Nine whole bytes in hex are accepted, and std::nullopt means that no error came back. The
  // rejected input further down is typed into the bar instead, because the error line belongs to
  // the bar.
  ASSERT_EQ(QCoro::waitFor(session()->sendInput(QStringLiteral("7E 02 00 00 00 01 00 01 0A"))), std::nullopt);
  for (const bool dark : {true, false}) {
    const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
    SCOPED_TRACE(theme.toStdString());
    ThemeFade::shared().setTheme(dark ? AppTheme::dark() : AppTheme::light(), false);
    DisplayBar* bar = displayBar();
    // This is a toggle, so it opens the legend only if it is closed; the close() further down in
    // the same pass keeps that true for the second theme.
    bar->toggleLegend();
    ProtocolLegend* legend = bar->legend();
    ASSERT_NE(legend, nullptr);
    QTest::qWait(300);
    expectNoMissingGlyphs(window());
    expectNoMissingGlyphs(legend);
    GlowIconButton* button = bar->legendButton();
    // The legend is a picture of its own laid over the window's, with its top left corner 4 pixels
    // under the button: for a button 28 high at y 10, that is y 42.
    save(shot(legend, button->mapTo(window(), QPoint(0, button->height() + 4))), QStringLiteral("bars-legend-") + theme);
    legend->close();

    // The second byte has one digit instead of two, so the hex input is refused when Return is
    // pressed.
    sendBar()->input()->setText(QStringLiteral("7E 0"));
    QTest::keyClick(sendBar()->input(), Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return sendBar()->errorText().has_value(); }));
    QTest::qWait(400);  // the error line's entrance
    expectNoMissingGlyphs(window());
    save(shot(), QStringLiteral("bars-send-error-") + theme);
    // The error line is removed and given time to leave, so that the next theme's legend picture
    // starts without it.
    sendBar()->clearError();
    QTest::qWait(400);
  }
}

TEST_F(BarsGallery, PausedOutputWithThePillCountingInBothThemesAndSizes) {
  startConnected();
  ASSERT_TRUE(spinUntil([&] { return !listener.clients().empty(); }));
  // Gives numbered rows as UTF-8. The Cyrillic letters and the degree sign take two bytes each, so
  // the sizes compared below are bytes and not characters.
  auto lines = [](int first, int count) {
    QByteArray bytes;
    for (int i = first; i < first + count; ++i) bytes += QStringLiteral("Датчик %1: 21,5 °C\r\n").arg(i).toUtf8();
    return bytes;
  };
  // The counter may already hold earlier traffic, so the waits compare its growth from this value.
  const std::uint64_t before = session()->buffer().rxBytes();
  const QByteArray first = lines(0, 120);
  listener.write(first);
  ASSERT_TRUE(spinUntil([&] { return session()->buffer().rxBytes() >= before + std::uint64_t(first.size()); }));
  // The bytes are counted in the buffer before the view has necessarily laid out its rows, and the
  // scroll bar needs those rows to have a range to move in.
  QTest::qWait(300);
  auto* view = window()->findChild<TerminalView*>(QStringLiteral("term-s1"));
  ASSERT_NE(view, nullptr);
  // Read back a little, paused, while 37 more rows come.
  view->verticalScrollBar()->setValue(view->verticalScrollBar()->value() - 20);
  const std::uint64_t paused = session()->buffer().rxBytes();
  const QByteArray more = lines(120, 37);
  // Half of the rows arrive before the pause and half after it. The cut may fall inside a row or
  // even a character, but left() and mid() at the same offset put every byte back in order.
  listener.write(more.left(more.size() / 2));
  ASSERT_TRUE(spinUntil([&] { return session()->buffer().rxBytes() >= paused + std::uint64_t(more.size() / 2); }));
  QTest::qWait(100);
  OutputPause::of(*session()).setPaused(true);
  listener.write(more.mid(more.size() / 2));
  // The pause holds back the view, not the link: the buffer's byte counter still rises by the full
  // size while output is paused.
  ASSERT_TRUE(spinUntil([&] { return session()->buffer().rxBytes() >= paused + std::uint64_t(more.size()); }));
  QTest::qWait(100);
  ASSERT_TRUE(statusBar()->pausedLabel()->isVisible());
  const struct {
    const char* suffix;
    QSize size;
  } sizes[] = {{"1280x720", {1280, 720}}, {"min", WindowStateService::kMinimumSize}};
  // Nothing is resumed or scrolled between passes, so all four pictures show the same paused
  // state, named for example output-paused-dark-1280x720.
  for (const auto& size : sizes) {
    window()->resize(size.size);
    for (const bool dark : {true, false}) {
      const QString name = (dark ? QStringLiteral("dark-") : QStringLiteral("light-")) + QLatin1String(size.suffix);
      SCOPED_TRACE(name.toStdString());
      ThemeFade::shared().setTheme(dark ? AppTheme::dark() : AppTheme::light(), false);
      QTest::qWait(400);  // the pill's entrance, the buttons' glow
      EXPECT_TRUE(view->pill()->isVisible());
      EXPECT_GT(view->pill()->waiting(), 0u);
      expectNoMissingGlyphs(window());
      // The paused note and the toggle stay whole at every size.
      QLabel* note = statusBar()->pausedLabel();
      EXPECT_GE(note->width(), note->sizeHint().width()) << "the paused note is cut";
      EXPECT_TRUE(displayBar()->pauseButton()->isVisible());
      // Where the bar's row scrolls, it shows the toggle for the picture.
      displayBar()->findChild<QScrollArea*>(QStringLiteral("displayScroll"))->ensureWidgetVisible(displayBar()->pauseButton());
      save(shot(), QStringLiteral("output-paused-") + name);
    }
  }
}

}  // namespace
}  // namespace quorl
