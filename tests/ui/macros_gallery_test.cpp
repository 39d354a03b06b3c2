// Pictures for review, in both themes: the quick-command panel with the editor open over it,
// showing a preview, and the connection book with a few entries. Each is checked for text drawn
// with a missing glyph.
#include <QDialog>
#include <QPlainTextEdit>
#include <QLineEdit>
#include <gtest/gtest.h>

#include "dialogs/connection_book_view.h"
#include "dialogs/quick_command_editor.h"
#include "screens/quick_commands_panel.h"
#include "screens/top_bar.h"
#include "widgets/glow_icon_button.h"
#include "ui/gallery_support.h"
#include "ui/list_test_support.h"

namespace quorl {
namespace {

using test::spinUntil;
using test::waitForTopLevel;
using test::expectNoMissingGlyphs;

// Opens the window once on a workspace with one session and three book entries, then runs the same
// round under the dark and the light theme. Each round fills the command editor through key
// events, checks the editor and the panel behind it for missing glyphs, saves a composed picture,
// and does the same for the book dialog. Both rounds share the window, so each one has to leave no
// dialog and no dimming behind before the next begins.
Json macro(const char* id, const char* name, const char* payload, const char* mode, bool cr, bool lf) {
  return Json{{"id", id}, {"name", name}, {"payload", payload}, {"mode", mode}, {"appendCr", cr}, {"appendLf", lf}};
}

class MacrosGallery : public test::GalleryFixture {
 protected:
  void TearDown() override {
    // Has to run before the base teardown. A failed ASSERT leaves the test body early, possibly
    // with a dialog still open, and this closes it on that path too.
    test::closeOpenDialogs();
    GalleryFixture::TearDown();
  }

  QImage shotWith(QDialog* dialog) {
    QTest::qWait(400);  // the entrance
    // The offset centres the dialog in the window: a 480×400 dialog in a 1280×780 window lands at
    // (400, 190).
    return shot(dialog, QPoint((window()->width() - dialog->width()) / 2, (window()->height() - dialog->height()) / 2));
  }
};

TEST_F(MacrosGallery, EditorWithPreviewAndBookInBothThemes) {
  const Json connection{{"kind", "tcpClient"}, {"host", "10.0.4.17"}, {"port", 502}};
  writeWorkspace(Json{
      {"window", Json{{"x", 0}, {"y", 0}, {"width", 1280}, {"height", 780}}},
      {"book", Json::array({Json{{"id", "b1"}, {"name", "Котельная, щит управления насосами №3"}, {"connection", connection},
                                 {"note", "Щит в котельной, розетка справа от двери; пароль у дежурного инженера смены"},
                                 {"macros", Json::array({macro("m1", "Статус", "AT", "text", true, true)})}},
                            Json{{"id", "b2"}, {"name", "Стенд DAV"},
                                 {"connection", Json{{"kind", "serial"}, {"portName", "/dev/ttyUSB0"}}}},
                            Json{{"id", "b3"}, {"name", "Шлюз объекта"},
                                 {"connection", Json{{"kind", "sshTunnel"}, {"sshHost", "gw.example"},
                                                     {"targetHost", "10.0.0.5"}, {"targetPort", 502}}}}})},
      {"sessions", Json::array({Json{{"id", "s1"},
                                     {"title", "Стенд"},
                                     {"connection", connection},
                                     {"macros", Json::array({macro("m1", "Статус", "AT+STATUS?", "text", true, true),
                                                             macro("m2", "Кадр UPTIME", "7E 01 00 00 00 00 01 00 00 05",
                                                                   "hex", false, false),
                                                             macro("m3", "Перезагрузка контроллера", "RESET#0D", "text",
                                                                   false, false)})}}})}});
  start();
  // The panel's object name ends in the session id, so this string has to follow the "s1" written
  // into the workspace above.
  auto* panel = window()->findChild<QuickCommandsPanel*>(QStringLiteral("macros-s1"));
  ASSERT_NE(panel, nullptr);
  for (const bool dark : {true, false}) {
    const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
    SCOPED_TRACE(theme.toStdString());
    ThemeFade::shared().setTheme(dark ? AppTheme::dark() : AppTheme::light(), false);

    QTest::mouseClick(panel->addButton(), Qt::LeftButton);
    auto* dialog = waitForTopLevel<QDialog>(QStringLiteral("macroDialog"));
    ASSERT_NE(dialog, nullptr);
    auto* editor = dialog->findChild<QuickCommandEditor*>();
    // The preview needs a payload to show anything. These 11 characters plus the CR and LF ticked
    // below make 13 bytes on the line.
    test::typeText(editor->nameField(), QStringLiteral("Версия"));
    test::typeText(editor->payloadField(), QStringLiteral("AT+VERSION?"));
    QTest::mouseClick(editor->crCheck(), Qt::LeftButton);
    QTest::mouseClick(editor->lfCheck(), Qt::LeftButton);
    expectNoMissingGlyphs(dialog);
    expectNoMissingGlyphs(panel);
    save(shotWith(dialog), QStringLiteral("macros-editor-") + theme);
    // The call after this one runs the event loop for at least 50 ms, so whatever waited for the
    // editor's answer can finish before the book is opened.
    dialog->reject();
    test::closeOpenDialogs();

    QTest::mouseClick(window()->topBar()->bookButton(), Qt::LeftButton);
    dialog = waitForTopLevel<QDialog>(QStringLiteral("bookDialog"));
    ASSERT_NE(dialog, nullptr);
    expectNoMissingGlyphs(dialog);
    save(shotWith(dialog), QStringLiteral("book-") + theme);
    test::closeOpenDialogs();
    // The overlay may outlive the dialog for a moment; without this wait the next round could
    // start, and be pictured, with the old dimming still there.
    ASSERT_TRUE(spinUntil([&] { return !window()->findChild<QWidget*>(QStringLiteral("dimOverlay")); }));
  }
}

}  // namespace
}  // namespace quorl
