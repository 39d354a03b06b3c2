// The free-text field: when it commits, what a rejected text turns into, digits-only input and
// its drop-down of typical values.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "widgets/glow_icon_button.h"
#include "widgets/suggest_field.h"

namespace quorl {
namespace {

// A window with the field, another text field and a plain label area that takes no focus.
struct Form {
  // Holds each text handed to the commit callback, rejected ones too. Declared before the window,
  // so it is destroyed after it and the callback never appends to a dead list.
  QStringList commits;
  QWidget window;
  SuggestField* field;
  QLineEdit* other = new QLineEdit;
  QLabel* blank = new QLabel(QStringLiteral("пусто"));

  explicit Form(SuggestField::Commit check = {}, QStringList typical = {}, bool digits = false,
                QString text = QStringLiteral("9600")) {
    field = new SuggestField(text, typical,
                             [this, check](const QString& t) {
                               commits << t;
                               // The text is recorded before it is judged. An empty check accepts
                               // everything.
                               return !check || check(t);
                             },
                             digits);
    auto* layout = new QVBoxLayout(&window);
    // The layout gives its widgets to the window as children, so the window deletes them and the
    // raw pointers here own nothing.
    layout->addWidget(field);
    layout->addWidget(other);
    blank->setMinimumHeight(40);
    layout->addWidget(blank);
    window.resize(320, 200);
    window.show();
    QApplication::setActiveWindow(&window);
    // A widget has keyboard focus only while its window is active, so this wait must come before
    // the focus checks.
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    field->edit()->setFocus(Qt::MouseFocusReason);
    EXPECT_TRUE(QTest::qWaitFor([&] { return field->edit()->hasFocus(); }, 2000));
  }

  // Replaces the text through key events, as a user would; setText() would not count as an edit by
  // the user. An empty text leaves the field cleared.
  void retype(const QString& text) {
    field->edit()->selectAll();
    QTest::keyClick(field->edit(), Qt::Key_Backspace);
    QTest::keyClicks(field->edit(), text);
  }
};

// Accepts 1 to 65535. An empty or non-numeric text fails in toInt, while 70000 parses and fails on
// the range.
bool portCheck(const QString& text) {
  bool ok = false;
  const int port = text.toInt(&ok);
  return ok && port >= 1 && port <= 65535;
}

TEST(SuggestField, CommitsOnEnterAndOnEveryWayOfLosingFocus) {
  Form form;
  form.retype(QStringLiteral("19200"));
  EXPECT_TRUE(form.commits.isEmpty()) << "typing alone commits nothing";
  QTest::keyClick(form.field->edit(), Qt::Key_Return);
  EXPECT_EQ(form.commits, QStringList{"19200"});

  // Focus moved to another field.
  form.retype(QStringLiteral("38400"));
  form.other->setFocus(Qt::TabFocusReason);
  // value() gives an empty string when the entry is absent, so a lost commit fails the comparison
  // instead of stopping on a bad index.
  EXPECT_EQ(form.commits.value(1), "38400");

  // A click on an area that takes no focus still ends the edit.
  form.field->edit()->setFocus(Qt::MouseFocusReason);
  form.retype(QStringLiteral("57600"));
  QTest::mouseClick(form.blank, Qt::LeftButton);
  EXPECT_FALSE(form.field->edit()->hasFocus());
  EXPECT_EQ(form.commits.value(2), "57600");
  // Three edits, three commits: no edit is reported twice.
  EXPECT_EQ(form.commits.size(), 3);
}

TEST(SuggestField, ARejectedTextRestoresTheStoredValue) {
  struct Case {
    const char* typed;
    bool accepted;
  };
  // The rejected texts come first, so the field must return to 502 three times before 65535 and
  // then 1 replace it.
  const Case cases[] = {{"70000", false}, {"0", false}, {"", false}, {"65535", true}, {"1", true}};
  Form form(portCheck, {}, false, QStringLiteral("502"));
  QSignalSpy restored(form.field, &SuggestField::restored);
  QString stored = QStringLiteral("502");
  for (const Case& c : cases) {
    form.retype(QString::fromUtf8(c.typed));
    QTest::keyClick(form.field->edit(), Qt::Key_Enter);
    if (c.accepted) stored = QString::fromUtf8(c.typed);
    EXPECT_EQ(form.field->text(), stored) << c.typed;
  }
  EXPECT_EQ(restored.count(), 3);

  // A stored value supplied by its owner wins over the last committed text.
  form.field->setStoredText([] { return QStringLiteral("2.5"); });
  form.retype(QStringLiteral("abc"));
  form.other->setFocus();
  // The port check rejects "abc"; without the owner's value the field would go back to "1", the
  // last accepted text.
  EXPECT_EQ(form.field->text(), "2.5");
}

TEST(SuggestField, ChoosingATypicalValueFillsAndCommitsIt) {
  Form form({}, {QStringLiteral("127.0.0.1"), QStringLiteral("localhost")});
  ASSERT_NE(form.field->menuButton(), nullptr);
  EXPECT_EQ(form.field->menuButton()->toolTip(), "Типовые значения");
  EXPECT_TRUE(form.field->menuButton()->isEnabled());
  // The menu is made when the button first opens it.
  EXPECT_EQ(form.field->findChild<QMenu*>(), nullptr);
  QTest::mouseClick(form.field->menuButton(), Qt::LeftButton);
  auto* opened = form.field->findChild<QMenu*>();
  ASSERT_NE(opened, nullptr);
  EXPECT_TRUE(QTest::qWaitFor([&] { return opened->isVisible(); }, 2000));
  EXPECT_EQ(form.field->menu(), opened);
  opened->close();
  QStringList items;
  for (QAction* action : form.field->menu()->actions()) items << action->text();
  EXPECT_EQ(items, (QStringList{"127.0.0.1", "localhost"}));

  // The closed menu keeps its actions, so the second one can be triggered without showing it
  // again.
  form.field->menu()->actions().at(1)->trigger();
  EXPECT_EQ(form.field->text(), "localhost");
  EXPECT_EQ(form.commits, QStringList{"localhost"});

  // No typical values, no button.
  SuggestField plain(QStringLiteral("x"));
  EXPECT_EQ(plain.menuButton(), nullptr);
}

TEST(SuggestField, DigitsOnlyTakesNothingButDigits) {
  Form form({}, {}, true, QString());
  // The letter, dash, blank and comma are dropped one by one, and the digits around them join into
  // 12345.
  QTest::keyClicks(form.field->edit(), QStringLiteral("1a2-3 4,5"));
  EXPECT_EQ(form.field->text(), "12345");
  // The hint only advises input methods such as on-screen keyboards and filters no key events, so
  // it is checked apart from the typing.
  EXPECT_TRUE(form.field->edit()->inputMethodHints() & Qt::ImhDigitsOnly);
}

TEST(SuggestField, CyrillicTextIsTypedAndCommitted) {
  Form form({}, {}, false, QString());
  const QString word = QStringLiteral("Датчик");
  for (const QChar ch : word) {
    // Cyrillic letters have no Latin-1 key code to click, so each event carries its letter as text
    // under an unknown key.
    QTest::sendKeyEvent(QTest::Click, form.field->edit(), Qt::Key_unknown, QString(ch), Qt::NoModifier);
  }
  QTest::keyClick(form.field->edit(), Qt::Key_Return);
  EXPECT_EQ(form.commits, QStringList{word});
}

TEST(SuggestField, DisabledAsAWhole) {
  // One typical value is needed here, since without any the button is null.
  Form form({}, {QStringLiteral("1")});
  form.field->setEnabled(false);
  EXPECT_FALSE(form.field->edit()->isEnabled());
  EXPECT_FALSE(form.field->menuButton()->isEnabled());
}

}  // namespace
}  // namespace quorl
