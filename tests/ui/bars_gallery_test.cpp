// Pictures of the bars around the output, in both themes, over a connected session: the DAV
// view with the protocol legend open, and the send bar showing a format error. Each picture is
// checked for text drawn with a missing glyph.
#include <QLabel>
#include <gtest/gtest.h>

#include "screens/mode_segments.h"
#include "screens/protocol_legend.h"
#include "screens/send_input.h"
#include "ui/bars_fixture.h"
#include "ui/gallery_support.h"
#include "widgets/glow_icon_button.h"

namespace quorl {
namespace {

using test::expectNoMissingGlyphs;
using test::spinUntil;

class BarsGallery : public test::BarsFixture {};

TEST_F(BarsGallery, LegendOpenAndSendErrorInBothThemes) {
  startConnected(Json{{"viewMode", "protocol"}}, Json{{"mode", "hex"}});
  ASSERT_TRUE(spinUntil([&] { return !listener.clients().empty(); }));
  listener.write(QByteArray::fromHex("7E0200000000010003010203ABCD"));
  ASSERT_EQ(QCoro::waitFor(session()->sendInput(QStringLiteral("7E 02 00 00 00 01 00 01 0A"))), std::nullopt);
  for (const bool dark : {true, false}) {
    const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
    SCOPED_TRACE(theme.toStdString());
    ThemeFade::shared().setTheme(dark ? AppTheme::dark() : AppTheme::light(), false);
    DisplayBar* bar = displayBar();
    bar->toggleLegend();
    ProtocolLegend* legend = bar->legend();
    ASSERT_NE(legend, nullptr);
    QTest::qWait(300);
    expectNoMissingGlyphs(window());
    expectNoMissingGlyphs(legend);
    GlowIconButton* button = bar->legendButton();
    save(shot(legend, button->mapTo(window(), QPoint(0, button->height() + 4))), QStringLiteral("bars-legend-") + theme);
    legend->close();

    sendBar()->input()->setText(QStringLiteral("7E 0"));
    QTest::keyClick(sendBar()->input(), Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return sendBar()->errorText().has_value(); }));
    QTest::qWait(400);  // the error line's entrance
    expectNoMissingGlyphs(window());
    save(shot(), QStringLiteral("bars-send-error-") + theme);
    sendBar()->clearError();
    QTest::qWait(400);
  }
}

}  // namespace
}  // namespace quorl
