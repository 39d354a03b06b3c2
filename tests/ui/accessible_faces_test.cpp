// What a screen reader gets of the window beyond names: popups found from the application,
// toggles that say whether they are on, buttons that say the value they show, alerts, the
// window's role, and no focus stop without a name.
#include <QAccessible>
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>

#include <QLineEdit>

#include "providers/layout_notifier.h"
#include "screens/display_bar.h"
#include "screens/send_bar.h"
#include "screens/session_tabs.h"
#include "screens/switch_box.h"
#include "screens/top_bar.h"
#include "session/session_controller.h"
#include "ui/window_fixture.h"
#include "widgets/floating_notice.h"
#include "widgets/glow_icon_button.h"

namespace quorl {
namespace {

using test::spinUntil;

// Compares what Qt's accessibility interface reports for widgets of the running window with what
// the session and the layout hold. startWithSession brings up the window with one serial session
// and has to come first in a test, since the widgets looked up afterwards exist only then. A test
// finds a widget by object name or through the window's accessors, asks for its interface here,
// and reads role, state, name or value. Changes made by key, mouse or accessible action mostly
// arrive through the event loop, so they are awaited before the interface is read again.
QAccessibleInterface* faceOf(QObject* object) { return QAccessible::queryAccessibleInterface(object); }

// The children of `parent` in the accessible tree, named.
QStringList childNames(QAccessibleInterface* parent) {
  QStringList names;
  // A child without an interface is skipped, so the list can be shorter than childCount().
  for (int i = 0; i < parent->childCount(); ++i)
    if (QAccessibleInterface* child = parent->child(i)) names << child->text(QAccessible::Name);
  return names;
}

class AccessibleFacesTest : public test::WindowFixture {
 protected:
  // The ASSERT macros need a void function and leave only this one, not the test that called it.
  void startWithSession() {
    start();
    _session = sessions().addSession(SessionKind::serial);
    window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window()));
    // The display bar stands for the session's widgets being built; looking them up before that
    // could find nothing.
    ASSERT_TRUE(spinUntil([&] { return window()->findChild<DisplayBar*>() != nullptr; }));
  }
  template <class T>
  T* named(const QString& name) {
    // Searches the whole widget tree by type and object name. A miss is recorded as a failure but
    // null is still returned, so callers assert on the pointer before using it.
    T* found = window()->findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name.toStdString();
    return found;
  }

  // Null until startWithSession has run; the lambdas of the toggle test read the session through
  // it.
  SessionController* _session = nullptr;
};

TEST_F(AccessibleFacesTest, AnOpenPopupIsAChildOfTheApplicationAndReturnOpensTheAddMenu) {
  startWithSession();
  GlowIconButton* add = window()->topBar()->tabs()->addButton();
  QAccessibleInterface* application = faceOf(qApp);
  ASSERT_NE(application, nullptr);
  // Taken before the menu opens, so the popup is expected at index `before`. With one child at the
  // start, the count goes to 2 and the popup is child 1.
  const int before = application->childCount();

  add->setFocus(Qt::TabFocusReason);
  QTest::keyClick(add, Qt::Key_Return);
  auto* menu = test::waitForTopLevel<QMenu>(QStringLiteral("addMenu"));
  ASSERT_NE(menu, nullptr);
  ASSERT_TRUE(spinUntil([&] { return application->childCount() == before + 1; }));
  QAccessibleInterface* popup = application->child(before);
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(popup->object(), menu);
  EXPECT_EQ(application->indexOfChild(popup), before);
  EXPECT_EQ(childNames(popup), (QStringList{QStringLiteral("COM-порт"), QStringLiteral("TCP-клиент"),
                                            QStringLiteral("TCP-сервер"), QStringLiteral("Через SSH")}));
  // The window is still there, first, as a frame.
  QAccessibleInterface* frame = application->child(0);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->object(), window());
  EXPECT_EQ(frame->role(), QAccessible::Window);

  menu->close();
  // Closing has to take the popup out of the application's children again, or a reader would keep
  // finding a menu that is gone.
  ASSERT_TRUE(spinUntil([&] { return application->childCount() == before; }));
}

TEST_F(AccessibleFacesTest, TogglesSayWhetherTheyAreOn) {
  startWithSession();
  struct Toggle {
    const char* name;
    std::function<bool()> on;
  };
  // The lambdas read the session's settings at the moment of the call, so the same entry serves
  // before and after the press.
  const Toggle toggles[] = {
      {"timestampsButton", [&] { return _session->display().showTimestamps; }},
      {"sentButton", [&] { return _session->display().showTx; }},
      {"autoscrollButton", [&] { return _session->display().autoscroll; }},
  };
  for (const Toggle& toggle : toggles) {
    auto* button = named<GlowIconButton>(QLatin1String(toggle.name));
    ASSERT_NE(button, nullptr);
    QAccessibleInterface* face = faceOf(button);
    EXPECT_TRUE(face->state().checkable) << toggle.name;
    // `checked` is a one-bit integer field; bool() gives both sides of the comparison the same
    // type.
    EXPECT_EQ(bool(face->state().checked), toggle.on()) << toggle.name;
    // Pressed (as a reader presses it), the setting and the state both turn.
    const bool was = toggle.on();
    face->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(spinUntil([&] { return toggle.on() != was; })) << toggle.name;
    // Compared with the state before the press, so the test doesn't depend on the defaults: a
    // toggle that starts on must end off, and the other way round.
    EXPECT_EQ(bool(face->state().checked), !was) << toggle.name;
  }
  // This button follows the layout, not the session. Both comparisons read the layout afresh, so
  // they hold whichever way the panel starts.
  GlowIconButton* settings = window()->topBar()->settingsButton();
  EXPECT_TRUE(faceOf(settings)->state().checkable);
  EXPECT_EQ(bool(faceOf(settings)->state().checked), state().layout().value().showSettings);
  QTest::mouseClick(settings, Qt::LeftButton);
  EXPECT_EQ(bool(faceOf(settings)->state().checked), state().layout().value().showSettings);
}

TEST_F(AccessibleFacesTest, ButtonsThatShowAValueGiveItAsTheirValueAndText) {
  startWithSession();
  auto* encoding = named<QAbstractButton>(QStringLiteral("encodingSelect"));
  auto* mode = named<SwitchBox>(QStringLiteral("sendModeSwitch"));
  auto* ending = named<SwitchBox>(QStringLiteral("endingSwitch"));
  ASSERT_TRUE(encoding && mode && ending);
  struct Shown {
    QAbstractButton* button;
    QString value;
    QAccessible::Role role;
  };
  // The expected line ending is read from the switch itself, so the check for an empty word below
  // is needed: otherwise an empty value would match an empty word.
  const Shown shown[] = {{encoding, QStringLiteral("UTF-8"), QAccessible::ButtonMenu},
                         {mode, QStringLiteral("Текст"), QAccessible::Button},
                         {ending, ending->word(), QAccessible::ButtonMenu}};
  EXPECT_FALSE(ending->word().isEmpty());
  for (const Shown& item : shown) {
    QAccessibleInterface* face = faceOf(item.button);
    EXPECT_EQ(face->role(), item.role) << item.value.toStdString();
    EXPECT_EQ(face->text(QAccessible::Name), item.button->accessibleName());
    EXPECT_EQ(face->text(QAccessible::Value), item.value);
    ASSERT_NE(face->textInterface(), nullptr);
    // The range from 0 to -1 has to give the whole word, the same as the value.
    EXPECT_EQ(face->textInterface()->text(0, -1), item.value);
  }
  // A change of what is shown is what a reader gets next.
  QTest::mouseClick(mode, Qt::LeftButton);
  // The session's mode is awaited first, since the face is read just once afterwards.
  ASSERT_TRUE(spinUntil([&] { return _session->sendSettings().mode == SendMode::hex; }));
  EXPECT_EQ(faceOf(mode)->text(QAccessible::Value), QStringLiteral("HEX"));
}

TEST_F(AccessibleFacesTest, NoticesAndTheSendErrorAreAlerts) {
  startWithSession();
  FloatingNotice* notice = FloatingNotice::post(window(), QStringLiteral("Вывод пуст"));
  QAccessibleInterface* face = faceOf(notice);
  EXPECT_EQ(face->role(), QAccessible::AlertMessage);
  EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("Вывод пуст"));
  ASSERT_NE(face->textInterface(), nullptr);
  EXPECT_EQ(face->textInterface()->text(0, -1), QStringLiteral("Вывод пуст"));

  // A send without a link leaves an error line under the send bar.
  auto* bar = window()->findChild<SendBar*>();
  ASSERT_NE(bar, nullptr);
  auto* input = window()->findChild<QLineEdit*>(QStringLiteral("sendInput"));
  // Hex mode has to be set before Return is pressed: G is no hex digit, so "0G" is wrong only in
  // this mode.
  _session->setSendSettings(_session->sendSettings().copyWith({.mode = SendMode::hex}));
  // A disabled widget takes no key presses, and this test never opens the link, so the input is
  // enabled by hand.
  input->setEnabled(true);
  input->setText(QStringLiteral("0G"));
  QTest::keyClick(input, Qt::Key_Return);
  QWidget* line = nullptr;
  // The lambda stores what it finds in `line`, so the widget is at hand once the wait succeeds.
  ASSERT_TRUE(spinUntil([&] { return (line = window()->findChild<QWidget*>(QStringLiteral("sendError"))) != nullptr; }));
  QAccessibleInterface* error = faceOf(line);
  EXPECT_EQ(error->role(), QAccessible::AlertMessage);
  EXPECT_FALSE(error->text(QAccessible::Name).isEmpty());
}

TEST_F(AccessibleFacesTest, EveryFocusStopOfTheWindowHasAName) {
  startWithSession();
  // Both side panels shown, a second tab so that a hidden close button exists.
  if (!state().layout().value().showSettings) window()->topBar()->settingsButton()->click();
  // The button toggles, so it is clicked only when the panel is hidden; a click on a shown panel
  // would take its controls out of the check.
  if (!state().layout().value().showMacros) window()->topBar()->macrosButton()->click();
  sessions().addSession(SessionKind::tcpClient);
  QTest::qWait(400);
  QStringList unnamed;
  for (QWidget* widget : window()->findChildren<QWidget*>()) {
    // Leaves out what Tab can't reach now: hidden or disabled widgets and those without the
    // TabFocus bit. ClickFocus is 2 and TabFocus is 1, so 2 & 1 = 0 skips a widget that takes
    // focus only by click.
    if (!widget->isVisible() || !widget->isEnabled() || !(widget->focusPolicy() & Qt::TabFocus)) continue;
    QAccessibleInterface* face = faceOf(widget);
    // Trimmed, so a name of spaces counts as none. Offenders are gathered as class#objectName and
    // reported together, not one per run.
    if (face && face->text(QAccessible::Name).trimmed().isEmpty())
      unnamed << QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char('#') + widget->objectName();
  }
  EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(QStringLiteral(", ")).toStdString();
}

}  // namespace
}  // namespace quorl
