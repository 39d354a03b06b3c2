// The display bar over a real session and workspace file: every control changes exactly its own
// field of the display settings and saves it; which controls each view mode offers; the font
// size limits; the protocol legend.
#include <QLabel>
#include <gtest/gtest.h>
#include <functional>

#include "protocol/protocol_lens.h"
#include "screens/bar_select.h"
#include <QAccessible>

#include "screens/mode_segments.h"
#include "screens/protocol_legend.h"
#include "ui/bars_fixture.h"
#include "widgets/glow_icon_button.h"

namespace quorl {
namespace {

using test::chooseFromMenu;
using test::spinUntil;

// Opens a session for each test without passing display settings, so the expected values below
// rest on the defaults: text view, size 13, and time stamps, sent data and autoscroll on.
class DisplayBarTest : public test::BarsFixture {
 protected:
  void SetUp() override {
    BarsFixture::SetUp();
    startWith(Json{{"kind", "tcpClient"}, {"port", 9}});
    bar = displayBar();
    // A fatal failure in SetUp keeps the test body from running, so the tests can use the pointer
    // without checking it.
    ASSERT_NE(bar, nullptr);
  }

  void choose(BarSelect* select, const char* label) {
    QTest::mouseClick(select, Qt::LeftButton);
    // The menu is found by the select's object name with "Menu" added, as in encodingSelectMenu,
    // so renaming a select also changes the name looked up here. A failed assertion leaves just
    // this helper; the calling case goes on to its own comparisons.
    ASSERT_TRUE(chooseFromMenu(select->objectName() + QStringLiteral("Menu"), QString::fromUtf8(label)));
  }

  DisplayBar* bar = nullptr;
};

TEST_F(DisplayBarTest, EachControlChangesItsOwnFieldAndSavesIt) {
  struct Case {
    const char* what;
    std::function<void()> act;
    const char* key;
    Json expected;
  };
  // The order matters, because each case starts from what the previous one left. Larger takes 13
  // to 14 and smaller brings it back to 13; time stamps are switched off early and on again later,
  // which proves both directions of the toggle.
  const std::vector<Case> cases = {
      {"encoding", [&] { choose(bar->encodingSelect(), "Windows-1251"); }, "encoding", "cp1251"},
      {"line splitting", [&] { choose(bar->newlineSelect(), "CRLF"); }, "newlineMode", "crlf"},
      {"timestamps", [&] { QTest::mouseClick(bar->timestampsButton(), Qt::LeftButton); }, "showTimestamps", false},
      {"sent data", [&] { QTest::mouseClick(bar->sentButton(), Qt::LeftButton); }, "showTx", false},
      {"autoscroll", [&] { QTest::mouseClick(bar->autoscrollButton(), Qt::LeftButton); }, "autoscroll", false},
      {"larger", [&] { QTest::mouseClick(bar->largerButton(), Qt::LeftButton); }, "fontSize", 14.0},
      {"smaller", [&] { QTest::mouseClick(bar->smallerButton(), Qt::LeftButton); }, "fontSize", 13.0},
      {"timestamps back", [&] { QTest::mouseClick(bar->timestampsButton(), Qt::LeftButton); }, "showTimestamps", true},
      {"hex view", [&] { QTest::mouseClick(bar->modeSegments()->segment(ViewMode::hex), Qt::LeftButton); }, "viewMode", "hex"},
      {"DAV view", [&] { QTest::mouseClick(bar->modeSegments()->segment(ViewMode::protocol), Qt::LeftButton); }, "viewMode", "protocol"},
  };
  Json before = session()->display().toJson();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.act();
    Json after = savedSession().at("display");
    EXPECT_EQ(after.at(c.key), c.expected);
    EXPECT_EQ(session()->display().toJson(), after) << "the session and the file disagree";
    // Puts the old value of the tested key back into a copy of the new settings. The copy equals
    // the earlier snapshot only if no other key moved, and this catches a control that writes two
    // fields.
    Json others = after;
    others[c.key] = before.at(c.key);
    EXPECT_EQ(others, before) << "another field changed too";
    // Moves the baseline on, so the next case is compared with this result and not with the
    // initial settings.
    before = after;
  }
  // The bar shows the stored values.
  EXPECT_FALSE(bar->sentButton()->isActive());
  // Autoscroll and sent data were clicked once and end up off; time stamps were clicked twice and
  // are on again.
  EXPECT_FALSE(bar->autoscrollButton()->isActive());
  EXPECT_TRUE(bar->timestampsButton()->isActive());
  EXPECT_EQ(bar->newlineSelect()->currentLabel(), QStringLiteral("CRLF"));
  EXPECT_TRUE(bar->modeSegments()->segment(ViewMode::protocol)->isSelected());
  EXPECT_FALSE(bar->modeSegments()->segment(ViewMode::text)->isSelected());
}

TEST_F(DisplayBarTest, ChoosingTheSelectedModeStoresItAgain) {
  // Pending writes are finished before the file is removed; a late one could recreate it and pass
  // for the save under test. Text is already the selected mode, so the file can reappear only if
  // the click stores an unchanged value.
  QCoro::waitFor(_storage->flush());
  ASSERT_TRUE(QFile::remove(_storage->mainFile()));
  QTest::mouseClick(bar->modeSegments()->segment(ViewMode::text), Qt::LeftButton);
  EXPECT_EQ(savedSession().at("display").at("viewMode"), "text");
}

TEST_F(DisplayBarTest, AScreenReaderTogglesTheViewAsAClickDoes) {
  ModeSegment* hex = bar->modeSegments()->segment(ViewMode::hex);
  QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(hex);
  ASSERT_NE(reader, nullptr);
  ASSERT_NE(reader->actionInterface(), nullptr);
  // The segments exclude one another, so a reader is told of a radio button and not of an
  // independent switch.
  EXPECT_EQ(reader->role(), QAccessible::RadioButton);
  // Runs the action a screen reader would call, with no mouse event involved. It must take the
  // same path as a click: store the mode, select this segment and uncheck the previous one.
  reader->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
  EXPECT_EQ(savedSession().at("display").at("viewMode"), "hex");
  EXPECT_TRUE(hex->isSelected());
  EXPECT_FALSE(bar->modeSegments()->segment(ViewMode::text)->isChecked());
}

TEST_F(DisplayBarTest, EachViewModeOffersItsOwnControls) {
  const struct {
    ViewMode mode;
    bool encoding;
    // Encoding is offered in text view alone and the legend in protocol view alone; line splitting
    // and font size are expected in all three.
    bool legend;
  } cases[] = {{ViewMode::text, true, false}, {ViewMode::hex, false, false}, {ViewMode::protocol, false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    QTest::mouseClick(bar->modeSegments()->segment(c.mode), Qt::LeftButton);
    // A screen reader hears which view is on: only the chosen segment is checked.
    for (const ViewMode other : {ViewMode::text, ViewMode::hex, ViewMode::protocol}) {
      EXPECT_EQ(bar->modeSegments()->segment(other)->isChecked(), other == c.mode);
    }
    // Asks whether the control would show if the bar did, so the result does not depend on the
    // window or on other ancestors being visible.
    EXPECT_EQ(bar->encodingSelect()->isVisibleTo(bar), c.encoding);
    EXPECT_EQ(bar->legendButton()->isVisibleTo(bar), c.legend);
    EXPECT_TRUE(bar->newlineSelect()->isVisibleTo(bar));
    EXPECT_TRUE(bar->largerButton()->isVisibleTo(bar));
  }
}

TEST_F(DisplayBarTest, FontSizeStepsStopAtTheirEnds) {
  const struct {
    double size;
    const char* shown;
    bool smaller;
    bool larger;
  } cases[] = {{10, "10", false, true}, {22, "22", true, false}, {16.4, "16", true, true},
               {9, "9", false, true},   {30, "30", true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    // Setting the size on the session bypasses the buttons, which is how a value outside their
    // range gets in.
    session()->setDisplay(session()->display().copyWith({.fontSize = c.size}));
    EXPECT_EQ(bar->fontSizeLabel()->text(), QString::fromLatin1(c.shown));
    EXPECT_EQ(bar->smallerButton()->isEnabled(), c.smaller);
    EXPECT_EQ(bar->largerButton()->isEnabled(), c.larger);
  }
  // A size stored below the range steps back towards it.
  session()->setDisplay(session()->display().copyWith({.fontSize = 9}));
  QTest::mouseClick(bar->largerButton(), Qt::LeftButton);
  // From 9 one step lands on 10, the lower end, where the smaller button stays disabled.
  EXPECT_EQ(session()->display().fontSize, 10.0);
  EXPECT_FALSE(bar->smallerButton()->isEnabled());
}

TEST_F(DisplayBarTest, LegendOpensUnderItsButtonAndClosesOnASecondClickOrElsewhere) {
  // The legend button is offered in protocol view alone, so the view is changed first.
  QTest::mouseClick(bar->modeSegments()->segment(ViewMode::protocol), Qt::LeftButton);
  GlowIconButton* button = bar->legendButton();
  EXPECT_EQ(button->accessibleName(), QStringLiteral("Разбор кадра DAV: что каким цветом"));
  QTest::mouseClick(button, Qt::LeftButton);
  ProtocolLegend* legend = bar->legend();
  ASSERT_NE(legend, nullptr);
  EXPECT_TRUE(button->isActive());
  EXPECT_EQ(legend->findChild<QLabel*>(QStringLiteral("legendLayout"))->text(),
            QStringLiteral("7E | вер | флаг | ID(4) | длина(2) | команда | данные | CRC(2)"));
  QStringList names;
  // Walks all roles of the enum, so a role added without a chip in the legend fails here. The
  // names are gathered in enum order, which the expected list has to follow.
  for (FieldRole role : enumValues<FieldRole>()) {
    auto* chip = legend->findChild<QWidget*>(QStringLiteral("legendRole-") + QLatin1String(enumName(role).data()));
    ASSERT_NE(chip, nullptr) << enumName(role);
    names << chip->accessibleName();
  }
  EXPECT_EQ(names, QStringList({"разделитель", "версия", "флаг", "ID", "длина", "команда", "errCode", "данные", "CRC",
                                "мусор"}));

  bar->toggleLegend();  // the button's second click
  EXPECT_EQ(bar->legend(), nullptr);
  EXPECT_FALSE(button->isActive());

  QTest::mouseClick(button, Qt::LeftButton);
  // The legend is fetched again: the pointer taken above belongs to the panel that has been
  // closed.
  ASSERT_NE(bar->legend(), nullptr);
  QTest::mouseClick(bar->legend(), Qt::LeftButton, {}, QPoint(-20, -20));  // a click outside the panel
  // A click outside may close the panel a little later, so this waits, whereas the toggle above
  // must have cleared it by the time it returned. Either way the button has to stop glowing as
  // active.
  EXPECT_TRUE(spinUntil([&] { return bar->legend() == nullptr; }));
  EXPECT_FALSE(button->isActive());

  // Leaving the DAV view closes it and hides the button.
  QTest::mouseClick(button, Qt::LeftButton);
  // The legend is open at this point, so changing the mode has to close it as well as hide its
  // button.
  QTest::mouseClick(bar->modeSegments()->segment(ViewMode::text), Qt::LeftButton);
  EXPECT_EQ(bar->legend(), nullptr);
  EXPECT_FALSE(button->isVisibleTo(bar));
}

TEST_F(DisplayBarTest, EveryControlHasAnAccessibleName) {
  QTest::mouseClick(bar->modeSegments()->segment(ViewMode::protocol), Qt::LeftButton);
  for (auto* button : bar->findChildren<QAbstractButton*>()) {
    // Visible text counts as a name, as for the HEX segment; a button fails only when it has
    // neither. The search also returns hidden buttons, so those of other views are checked too.
    EXPECT_FALSE(button->accessibleName().isEmpty() && button->text().isEmpty()) << button->objectName().toStdString();
  }
  EXPECT_EQ(bar->modeSegments()->segment(ViewMode::hex)->text(), QStringLiteral("HEX"));
  EXPECT_TRUE(bar->encodingSelect()->accessibleName().startsWith(QStringLiteral("Кодировка.")));
}

}  // namespace
}  // namespace quorl
