// The switch row, the drop-down, the icon button, the chip and the floating notice: what they
// announce, when they are disabled, and that every one carries an accessible name.
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "theme/icons.h"
#include "widgets/choice.h"
#include "widgets/floating_notice.h"
#include "widgets/glow_icon_button.h"
#include "widgets/labeled.h"
#include "widgets/section_card.h"
#include "widgets/stat_chip.h"
#include "widgets/suggest_field.h"
#include "widgets/toggle_row.h"
#include "widgets/toggle_switch.h"

namespace quorl {
namespace {

// The name a screen reader gives the widget. On Linux a drop-down reports its current item as
// its name and is named by the label that points at it.
QString accessibleName(QWidget* widget) {
  // Without an interface the name is empty, which matches none of the names expected below, so the
  // comparison reports a failure.
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
  if (!face) return {};
  if (qobject_cast<QComboBox*>(widget)) {
    // The loop returns in its first pass: it only picks the first label that points at the
    // drop-down. With no such label it falls through to the empty string.
    for (const auto& [other, relation] : face->relations(QAccessible::Label)) return other->text(QAccessible::Name);
    return {};
  }
  return face->text(QAccessible::Name);
}

// The callback and the signal are recorded apart, in calls and toggled, because the row has to
// report a user's click through both and a setValue() through neither.
TEST(ToggleRow, AnnouncesTheUsersTogglesOnly) {
  QList<bool> calls;
  ToggleRow row(QStringLiteral("Переподключаться"), false, [&](bool on) { calls << on; },
                QStringLiteral("Подсказка"));
  QSignalSpy toggled(&row, &ToggleRow::toggled);
  row.show();

  QTest::mouseClick(row.toggle(), Qt::LeftButton);
  EXPECT_TRUE(row.value());
  EXPECT_EQ(calls, QList<bool>{true});
  // An assertion that stops the test, since the next line reads the first recorded signal and
  // there would be none to read.
  ASSERT_EQ(toggled.count(), 1);
  EXPECT_EQ(toggled.at(0).at(0).toBool(), true);

  // A click on the label toggles too.
  QTest::mouseClick(row.label(), Qt::LeftButton);
  // The value goes false, true, false: one flip from the switch, one back from the label.
  EXPECT_FALSE(row.value());
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(calls, (QList<bool>{true, false}));

  // Showing a value from the outside announces nothing.
  row.setValue(true);
  EXPECT_TRUE(row.value());
  // Still two entries, one for each click, although the value has changed three times.
  EXPECT_EQ(calls.size(), 2);
  EXPECT_EQ(toggled.count(), 2);
  EXPECT_EQ(row.toolTip(), "Подсказка");
}

TEST(ToggleRow, WithoutAnActionTheSwitchIsDisabledAndTheLabelDimmed) {
  // Starts switched on, so a click that got through to the disabled row would show as a change to
  // false.
  ToggleRow row(QStringLiteral("DTR"), true);
  QSignalSpy toggled(&row, &ToggleRow::toggled);
  row.show();
  EXPECT_FALSE(row.toggle()->isEnabled());
  // The tolerance is there because a colour stores its alpha as a rounded integer, not as the
  // exact fraction.
  EXPECT_NEAR(row.label()->palette().color(QPalette::WindowText).alphaF(), ToggleRow::kDisabledLabelOpacity, 0.01);
  QTest::mouseClick(row.toggle(), Qt::LeftButton);
  QTest::mouseClick(row.label(), Qt::LeftButton);
  EXPECT_TRUE(row.value());
  EXPECT_EQ(toggled.count(), 0);

  // An empty action is enough: what enables the switch is that an action is set, not what it does.
  row.setAction([](bool) {});
  EXPECT_TRUE(row.toggle()->isEnabled());
  EXPECT_NEAR(row.label()->palette().color(QPalette::WindowText).alphaF(), 1.0, 0.01);
}

TEST(Choice, AnnouncesTheUsersChoiceWithItsValue) {
  QVariantList calls;
  // The start value 8 is the last item, which leaves the Up key below an item to move to.
  Choice choice({{5, "5"}, {6, "6"}, {7, "7"}, {8, "8"}}, 8, [&](const QVariant& v) { calls << v; });
  QSignalSpy chosen(&choice, &Choice::chosen);
  choice.show();
  EXPECT_EQ(choice.value(), 8);
  EXPECT_EQ(choice.currentText(), "8");

  QTest::keyClick(&choice, Qt::Key_Up);
  EXPECT_EQ(choice.value(), 7);
  // One key press gives one call carrying the item's value, the number 7, not its text or its
  // index 2.
  EXPECT_EQ(calls, QVariantList{7});
  ASSERT_EQ(chosen.count(), 1);
  EXPECT_EQ(chosen.at(0).at(0), QVariant(7));

  // Values set from the outside are shown quietly; an unknown value shows the first item.
  choice.setValue(5);
  EXPECT_EQ(choice.currentText(), "5");
  // 42 is none of 5 to 8, so value() gives the first item's 5 and not the number that was passed
  // in.
  choice.setValue(42);
  EXPECT_EQ(choice.value(), 5);
  // The one signal is still that of the key press; neither setValue() added to it.
  EXPECT_EQ(chosen.count(), 1);

  // With no callback the drop-down is disabled, like the switch row without an action.
  Choice fixed({{1, "1"}, {2, "2"}}, 2);
  EXPECT_FALSE(fixed.isEnabled());
}

TEST(GlowIconButton, WithoutAnActionItIsDisabledAndItsIconDimmed) {
  int clicks = 0;
  GlowIconButton button(Icons::kSettings, QStringLiteral("Панель настроек"), [&] { ++clicks; });
  GlowIconButton idle(Icons::kCopy, QStringLiteral("Скопировать весь вывод"));
  button.show();
  idle.show();
  QTest::mouseClick(&button, Qt::LeftButton);
  QTest::mouseClick(&idle, Qt::LeftButton);
  EXPECT_EQ(clicks, 1);
  EXPECT_FALSE(idle.isEnabled());
  EXPECT_EQ(idle.cursor().shape(), Qt::ArrowCursor);
  EXPECT_EQ(button.cursor().shape(), Qt::PointingHandCursor);

  // Hovered, the enabled button glows and the disabled one does not.
  QEvent leave(QEvent::Leave);
  // Leaving first puts both buttons in the same unhovered state, wherever the real pointer was
  // when they were shown.
  QApplication::sendEvent(&button, &leave);
  QApplication::sendEvent(&idle, &leave);
  const QPointF inside(5, 5);
  // The enter event is built by hand, so hovering does not depend on the real pointer.
  QEnterEvent enter(inside, inside, button.mapToGlobal(inside));
  QApplication::sendEvent(&button, &enter);
  QApplication::sendEvent(&idle, &enter);
  EXPECT_TRUE(button.isHovered());
  // The glow is animated, so it is polled for up to two seconds; the exact comparison needs the
  // animation to arrive at its end value.
  EXPECT_TRUE(QTest::qWaitFor([&] { return button.glowAmount() == 1.0; }, 2000));
  // Checked only after the other button has reached full glow, so the disabled one has had the
  // same time to light up.
  EXPECT_EQ(idle.glowAmount(), 0.0);
  QApplication::sendEvent(&button, &leave);
  EXPECT_TRUE(QTest::qWaitFor([&] { return button.glowAmount() == 0.0; }, 2000));

  // Active: glowing without the pointer over it.
  button.setActive(true);
  EXPECT_TRUE(QTest::qWaitFor([&] { return button.glowAmount() == 1.0; }, 2000));
  // At full glow the animation has stopped: an active button holds its glow and does not pulse.
  EXPECT_FALSE(button.isAnimating());
  button.setActive(false);
  EXPECT_TRUE(QTest::qWaitFor([&] { return button.glowAmount() == 0.0; }, 2000));
}

TEST(FloatingNotice, ANewNoticeReplacesTheOldOneAndEachGoesAwayByItself) {
  QWidget window;
  window.resize(400, 300);
  window.show();
  // QPointer turns null when its object is destroyed, where a plain pointer would dangle. The
  // ten-second duration means that only the second post can have removed this notice by the check
  // below.
  QPointer<FloatingNotice> first = FloatingNotice::post(&window, QStringLiteral("Вывод пуст"), 10000);
  QPointer<FloatingNotice> second = FloatingNotice::post(&window, QStringLiteral("Скопировано 12 символов"), 300);
  // The old notice is already gone when post() returns, with no event processing here in between;
  // a change to deferred deletion would break this check.
  EXPECT_TRUE(first.isNull());
  ASSERT_FALSE(second.isNull());
  EXPECT_EQ(window.findChildren<FloatingNotice*>().size(), 1);
  EXPECT_EQ(second->text(), "Скопировано 12 символов");
  EXPECT_TRUE(window.rect().contains(second->geometry()));
  // The window is 300 high, so the notice has to start below 150, in the lower half.
  EXPECT_GT(second->geometry().top(), window.height() / 2);
  // The 300 ms notice must delete itself, not merely hide; the longer limit leaves room for slow
  // machines.
  EXPECT_TRUE(QTest::qWaitFor([&] { return second.isNull(); }, 5000));
}

TEST(FloatingNotice, ALongTextIsShownWholeWhereTheWindowHasRoomAndCutWhereItHasNot) {
  QWidget window;
  window.resize(1280, 300);
  window.show();
  for (const QString& text : {QStringLiteral("Рабочее пространство было повреждено: восстановлено из резервной копии; "
                                             "пропущено: вкладок — 1"),
                              QStringLiteral("Не удаётся сохранить: на диске нет места"),
                              QStringLiteral("Скопировано 1234567 символов")}) {
    // Each post replaces the notice before it, so this pointer is good only until the next one.
    const FloatingNotice* notice = FloatingNotice::post(&window, text);
    // Compared as UTF-8 strings so that a failure prints readable Cyrillic.
    EXPECT_EQ(notice->shownText().toStdString(), text.toStdString());
  }
  // A font that reaches the notice after it was placed (the desktop's font arriving, a style
  // sheet at its first showing) is measured again.
  const FloatingNotice* placed = FloatingNotice::post(&window, QStringLiteral("«TCP-сервер» записано в книжку"));
  QFont wider = placed->font();
  // Bold with letters spaced at 130 % makes the same text wider than the size the notice was first
  // given, so without a new measurement it would be cut.
  wider.setBold(true);
  wider.setLetterSpacing(QFont::PercentageSpacing, 130);
  // The cast only undoes the const of the local pointer; post() returns a mutable notice.
  const_cast<FloatingNotice*>(placed)->setFont(wider);
  QCoreApplication::processEvents();
  // Makes sure that the new font really took hold, as otherwise the next check would pass without
  // testing the new measurement.
  ASSERT_TRUE(placed->font().bold());
  EXPECT_EQ(placed->shownText().toStdString(), placed->text().toStdString());
  window.resize(300, 300);
  // The same sentence was shown whole at 1280 px; at 300 px it has to end in an ellipsis, and the
  // notice may not be wider than the window.
  const FloatingNotice* narrow = FloatingNotice::post(&window, QStringLiteral("Не удаётся сохранить: на диске нет места"));
  EXPECT_LE(narrow->width(), 300);
  EXPECT_TRUE(narrow->shownText().endsWith(QChar(0x2026))) << narrow->shownText().toStdString();
}

// Each control exposes a name to screen readers: its visible label, or for an icon-only
// control its tooltip.
TEST(Accessibility, EveryControlOfTheKitHasAName) {
  auto* edit = new SuggestField(QStringLiteral("115200"), {QStringLiteral("9600")});
  auto* choice = new Choice({{0, "Нет"}, {1, "RTS/CTS"}}, 0, [](const QVariant&) {});
  auto* hinted = new QLineEdit;
  // The field gets no name of its own here: the caption passed to Labeled is what the table below
  // expects a reader to announce.
  Labeled speed(QStringLiteral("Скорость, бод"), edit);
  Labeled flow(QStringLiteral("Управление потоком"), choice, QStringLiteral("RTS/CTS и DTR/DSR"));
  Labeled host(QStringLiteral("Хост"), hinted, QStringLiteral("Адрес шлюза"));
  GlowIconButton refresh(Icons::kRefresh, QStringLiteral("Обновить список портов"), [] {});
  ToggleRow row(QStringLiteral("Подключаться при запуске"), false, [](bool) {});
  SectionCard card(QStringLiteral("COM-порт"), Icons::kCable);
  StatChip chip(QStringLiteral("RX"), QStringLiteral("1.2 КБ"));
  QWidget window;
  window.resize(300, 200);
  window.show();
  FloatingNotice* notice = FloatingNotice::post(&window, QStringLiteral("Вывод пуст"));

  struct Case {
    QWidget* widget;
    QString name;
  };
  // Pairs each widget with its expected name. Captions name the fields, the tooltip names the icon
  // button, and the chip joins its label and value, "RX" and "1.2 КБ" giving "RX 1.2 КБ".
  const Case cases[] = {
      {edit->edit(), "Скорость, бод"},
      {edit->menuButton(), "Типовые значения"},
      {choice, "Управление потоком"},
      {hinted, "Хост"},
      {host.hintMark(), "Адрес шлюза"},
      {&refresh, "Обновить список портов"},
      {row.toggle(), "Подключаться при запуске"},
      {&card, "COM-порт"},
      {&chip, "RX 1.2 КБ"},
      {notice, "Вывод пуст"},
  };
  for (const Case& c : cases) {
    // Stops at a null widget, because the name lookup needs a real one.
    ASSERT_NE(c.widget, nullptr) << c.name.toStdString();
    EXPECT_EQ(accessibleName(c.widget), c.name) << c.widget->metaObject()->className();
  }
  // The hint goes into the description, so it adds to the caption "Хост" and does not replace it.
  EXPECT_EQ(hinted->accessibleDescription(), "Адрес шлюза");
  chip.setValue(QStringLiteral("2 КБ"));
  // The chip's name has to follow its value, not stay as it was at construction.
  EXPECT_EQ(accessibleName(&chip), "RX 2 КБ");
}

}  // namespace
}  // namespace quorl
