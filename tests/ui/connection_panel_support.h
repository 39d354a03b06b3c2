#pragma once
// A real window with sessions of each kind and helpers that drive the connection panel of the
// active one like a user: typing into its text fields, committing with Enter or by clicking
// elsewhere, choosing from its drop-downs.
#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include "screens/connection_panel.h"
#include "session/session_controller.h"
#include "ui/window_fixture.h"
#include "widgets/choice.h"
#include "widgets/suggest_field.h"

namespace quorl::test {

class ConnectionPanelFixture : public WindowFixture {
 protected:
  // Starts the window with one new session of `kind`, active and with its panel built.
  SessionController* startWith(SessionKind kind) {
    start();
    window()->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window()));
    SessionController* session = sessions().addSession(kind);
    spinUntil([&] { return panel() != nullptr; });
    return session;
  }

  ConnectionPanel* panel() {
    SessionController* active = state().activeSession();
    if (!active) return nullptr;
    return window()->findChild<ConnectionPanel*>(QStringLiteral("settings-") + QString::fromStdString(active->id()));
  }

  template <class T>
  T* section() {
    return qobject_cast<T*>(panel()->section());
  }

  // Replaces the field's text by typing, leaving it uncommitted (the field keeps the focus).
  static void type(SuggestField* field, const QString& text) {
    QLineEdit* edit = field->edit();
    edit->setFocus(Qt::MouseFocusReason);
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
  }

  static void typeAndEnter(SuggestField* field, const QString& text) {
    type(field, text);
    QTest::keyClick(field->edit(), Qt::Key_Return);
  }

  // Types, then clicks an empty spot of the panel, which takes the focus away from the field.
  void typeAndClickAway(SuggestField* field, const QString& text) {
    type(field, text);
    QWidget* content = panel()->widget();
    QTest::mouseClick(content, Qt::LeftButton, {}, QPoint(2, 2));
    QCoreApplication::processEvents();
  }

  // Chooses the item with that label as a user would (the field announces the choice).
  static void choose(Choice* choice, const QString& label) {
    const int index = choice->findText(label);
    ASSERT_GE(index, 0) << "no item " << label.toStdString();
    choice->setCurrentIndex(index);
    Q_EMIT choice->activated(index);
  }

  static QString accessibleName(QWidget* widget) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name) : QString();
  }
};

}  // namespace quorl::test
