// Pictures of the tool windows over the main window, in both themes: the frame builder, the
// number keypad over it, the speed test after a run, the update announcement and the about
// window. Each is checked for text drawn with a missing glyph; the icon names the windows use
// are checked to be glyphs of the icon font.
#include <QAbstractButton>
#include <QDialog>
#include <QLineEdit>
#include <QSlider>
#include <QPainter>
#include <QTextLayout>
#include <gtest/gtest.h>

#include "core/build_info.h"
#include "core/update_check.h"
#include "dialogs/about_dialog.h"
#include "dialogs/frame_builder_dialog.h"
#include "dialogs/number_keypad.h"
#include "dialogs/speed_test_window.h"
#include "dialogs/update_dialogs.h"
#include "protocol/dav_catalog.h"
#include "screens/update_button.h"
#include "session/dav_simulator.h"
#include "session/speed_test.h"
#include "theme/icons.h"
#include "ui/gallery_support.h"

namespace quorl {
namespace {

using test::expectNoMissingGlyphs;
using test::spinUntil;
using test::waitForTopLevel;

// Every control can be found by a screen reader: a button, field or slider carries an accessible
// name, or a text the reader takes as one.
void expectNamedControls(QWidget* root) {
  // The search takes in the whole tree under root, hidden controls too. EXPECT rather than ASSERT
  // lets one run report each unnamed control by its object name.
  for (QAbstractButton* button : root->findChildren<QAbstractButton*>())
    EXPECT_FALSE(button->accessibleName().isEmpty() && button->text().isEmpty()) << button->objectName().toStdString();
  // A field's text is what the user typed, not its name, so unlike a button it passes only with an
  // accessible name.
  for (QLineEdit* field : root->findChildren<QLineEdit*>())
    EXPECT_FALSE(field->accessibleName().isEmpty()) << field->objectName().toStdString();
  for (QSlider* slider : root->findChildren<QSlider*>())
    EXPECT_FALSE(slider->accessibleName().isEmpty()) << slider->objectName().toStdString();
}

class ToolsGallery : public test::GalleryFixture {
 protected:
  // The top left corner, in the window's coordinates, that puts the dialog in the middle: a 400 by
  // 300 dialog over a 1280 by 780 window lands at (440, 240). A dialog larger than the window
  // gives negative offsets.
  QPoint centred(QWidget* dialog) const {
    return {(window()->width() - dialog->width()) / 2, (window()->height() - dialog->height()) / 2};
  }

  // Saves the window with `dialog` over it, after its entrance, and closes it.
  void saveDialog(QDialog* dialog, const QString& name) {
    // Callers hand over the result of waitForTopLevel unchecked, so a window that never opened
    // stops here instead of being dereferenced below.
    ASSERT_NE(dialog, nullptr);
    QTest::qWait(400);
    expectNoMissingGlyphs(dialog);
    expectNamedControls(dialog);
    // The picture has to be taken before reject(), while the dialog is still on screen.
    save(shot(dialog, centred(dialog)), name);
    dialog->reject();
    // The overlay lies in the main window, so one still there would darken the next picture.
    ASSERT_TRUE(spinUntil([&] { return window()->findChild<QWidget*>(QStringLiteral("dimOverlay")) == nullptr; }));
  }
};

TEST_F(ToolsGallery, ToolWindowsInBothThemes) {
  writeWorkspace(Json{{"window", Json{{"x", 0}, {"y", 0}, {"width", 1280}, {"height", 780}}}});
  start();
  // The build facts are process-wide. Fixed values keep the pictures the same from build to build,
  // and the end of the test puts the empty ones back.
  BuildInfo::current() = BuildInfo{QStringLiteral("1.4.2"), QStringLiteral("17"),
                                   QDateTime(QDate(2026, 9, 28), QTime(21, 58))};
  DavSimulator sim;
  ASSERT_TRUE(sim.listen(QHostAddress::LocalHost, 0));
  TcpClientConfig config;
  config.port = sim.serverPort();
  // Declared after the simulator, so the session is destroyed first and its peer outlives it. Both
  // serve the two theme passes; only the windows are opened anew.
  SessionController session(ConnectionConfig(config), "gallery", "Симулятор");
  QCoro::waitFor(session.openLink());
  ASSERT_TRUE(spinUntil([&] { return session.canSend(); }));

  for (const bool dark : {true, false}) {
    const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
    SCOPED_TRACE(theme.toStdString());
    // The theme is set before a window of this pass opens, so each one is built and drawn under
    // it.
    ThemeFade::shared().setTheme(dark ? AppTheme::dark() : AppTheme::light(), false);
    QTest::qWait(100);

    // Restarting at 0x2A in each pass gives both themes the same frame numbers: 42 for the first
    // call, 43 for the next. The builder's callback holds a reference to this local, so the
    // builder has to be closed before the pass ends, which saveDialog does further down.
    std::uint32_t id = 0x2A;
    showDavBuilder(window(), [&id] { return id++; },
                   [](DavBuildResult) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; });
    auto* builder = waitForTopLevel<FrameBuilderDialog>(QStringLiteral("frameBuilder"));
    ASSERT_NE(builder, nullptr);
    // Insert is clicked so that the builder has a status to show. The picture waits for it.
    QTest::mouseClick(builder->insertButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return builder->status().has_value(); }));
    QTest::qWait(400);
    expectNoMissingGlyphs(builder);
    expectNamedControls(builder);
    // Saved without saveDialog, which would close the builder; the keypad steps go on with this
    // same window.
    save(shot(builder, centred(builder)), QStringLiteral("tools-builder-") + theme);

    // The index is a position in the catalogue: reordering the operations picks another one,
    // perhaps without the number box clicked next.
    builder->pick(DavCatalog::operations().at(44));  // a 4-byte counter value: a number box
    QTest::mouseClick(builder->findChild<QWidget*>(QStringLiteral("builderNumber-1")), Qt::LeftButton);
    auto* keypad = waitForTopLevel<NumberKeypad>(QStringLiteral("numberKeypad"));
    ASSERT_NE(keypad, nullptr);
    QTest::keyClick(keypad, Qt::Key_1);
    QTest::keyClick(keypad, Qt::Key_2);
    QTest::qWait(400);
    expectNoMissingGlyphs(keypad);
    expectNamedControls(keypad);
    // The keypad is a top-level window of its own, so its image is painted over the builder's
    // picture by hand, at the place where it would be centred.
    QImage picture = shot(builder, centred(builder));
    {
      // The inner block ends the painter before the image is saved; a QImage should not be used
      // elsewhere while a painter is still active on it.
      QPainter painter(&picture);
      painter.drawPixmap(centred(keypad), keypad->grab());
    }
    save(picture, QStringLiteral("tools-keypad-") + theme);
    keypad->reject();
    // Waits for the keypad itself and not for the overlay, as saveDialog does, because the builder
    // below it is still open.
    ASSERT_TRUE(spinUntil([&] { return test::findTopLevel(QStringLiteral("numberKeypad")) == nullptr; }));
    saveDialog(builder, QStringLiteral("tools-builder-fields-") + theme);

    showSpeedTestWindow(window(), session);
    auto* speed = waitForTopLevel<SpeedTestWindow>(QStringLiteral("speedTestWindow"));
    ASSERT_NE(speed, nullptr);
    QTest::mouseClick(speed->startStopButton(), Qt::LeftButton);
    // The run has to gather three entries before it is stopped, so that the picture has results to
    // show; hence the longer limit of 10000.
    ASSERT_TRUE(spinUntil([&] { return speed->test().perSecond().size() >= 3; }, 10000));
    QTest::mouseClick(speed->startStopButton(), Qt::LeftButton);
    saveDialog(speed, QStringLiteral("tools-speed-test-") + theme);

    // The answer is filled in by hand, so this picture needs no update server.
    UpdateInfo info;
    info.version = QStringLiteral("1.5.0");
    info.build = 7;
    info.released = QStringLiteral("2026-12-01");
    info.page = QStringLiteral("https://example.invalid/quorl");
    info.updateAvailable = true;
    showUpdateAvailable(window(), info);
    saveDialog(waitForTopLevel<QDialog>(QStringLiteral("updateAvailable")), QStringLiteral("tools-update-available-") + theme);

    showAboutWindow(window());
    saveDialog(waitForTopLevel<QDialog>(QStringLiteral("aboutWindow")), QStringLiteral("tools-about-") + theme);
  }
  // Done after the last speed test window has closed, since that window works on this session, and
  // while the simulator still exists.
  session.dispose();
  BuildInfo::current() = BuildInfo{};
}

TEST(ToolIcons, EveryIconNameTheWindowsDrawIsOneGlyph) {
  // Without the icon font, the names would be shaped with some other font and the counts below
  // would say nothing about the icons.
  ASSERT_FALSE(Icons::family().isEmpty());
  const QStringList names = {QStringLiteral("construction"), QStringLiteral("warning_amber"), QStringLiteral("info_outline"),
                             QStringLiteral("dialpad"), QStringLiteral("check_circle"), QStringLiteral("error_outline"),
                             QStringLiteral("backspace"), QStringLiteral("check"), QStringLiteral("play_arrow"),
                             QStringLiteral("stop"), QStringLiteral("download"), QStringLiteral("cloud_off"),
                             QStringLiteral("open_in_new"), QStringLiteral("update"), UpdateButton::kIconChecking,
                             UpdateButton::kIconCheck, UpdateButton::kIconAvailable};
  for (const QString& name : names) {
    // The icon font turns a whole name into one glyph by ligature. A name it doesn't know stays a
    // row of letters: "stop" would count four glyphs instead of one.
    QTextLayout layout(name, Icons::font(24));
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    int glyphs = 0;
    // A layout may split its text into several runs, for instance when a fallback font supplies
    // some characters, so the glyphs of all runs are added up.
    for (const QGlyphRun& run : layout.glyphRuns()) glyphs += int(run.glyphIndexes().size());
    EXPECT_EQ(glyphs, 1) << name.toStdString() << " is not a ligature of the icon font";
  }
}

}  // namespace
}  // namespace quorl
