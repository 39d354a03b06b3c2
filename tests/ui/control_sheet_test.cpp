// The theme's style sheet of the stock controls: in the window only the controls (and what they
// hold) are under the style-sheet style, and they look exactly as the same controls in a dialog,
// which carries the sheet for everything in it; menus and themes follow.
#include <QAbstractItemView>
#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <QVBoxLayout>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>

#include "screens/session_tab.h"
#include "screens/session_tabs.h"
#include "screens/top_bar.h"
#include "theme/control_sheet.h"
#include "window_fixture.h"

namespace quorl::test {
namespace {

bool styledBySheet(const QWidget* widget) {
  return qstrcmp(widget->style()->metaObject()->className(), "QStyleSheetStyle") == 0;
}

// Whether `widget` or a parent carries a style sheet of its own or the theme's (a sheet reaches
// a popup's window through the control that owns it, as a drop-down's list).
bool underOwnOrThemeSheet(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    if (!w->styleSheet().isEmpty()) return true;
  }
  return false;
}

Json tcpSession(const std::string& id) {
  return Json{{"id", id}, {"title", id}, {"connection", Json{{"kind", "tcpClient"}, {"host", "10.0.0.1"}, {"port", 4001}}}};
}

class ControlSheetTest : public WindowFixture {
 protected:
  void startWithSessions() {
    writeWorkspace(Json{{"sessions", Json::array({tcpSession("a"), tcpSession("b")})}});
    start();
  }
  // Puts `widget` into the window at `geometry` and shows it.
  template <typename W>
  W* placeInWindow(W* widget, const QRect& geometry) {
    widget->setParent(window());
    widget->setGeometry(geometry);
    widget->show();
    return widget;
  }
};

TEST_F(ControlSheetTest, InTheWindowOnlyTheStockControlsAreUnderTheSheet) {
  startWithSessions();
  QStringList strays;
  for (QWidget* widget : window()->findChildren<QWidget*>()) {
    if (styledBySheet(widget) && !underOwnOrThemeSheet(widget)) {
      strays << QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(' ') + widget->objectName();
    }
  }
  EXPECT_TRUE(strays.isEmpty()) << strays.join(QStringLiteral(", ")).toStdString();
  // The widgets that paint themselves are not polished through the sheet.
  EXPECT_FALSE(styledBySheet(window()));
  EXPECT_FALSE(styledBySheet(window()->topBar()));
  for (SessionTab* tab : window()->topBar()->tabs()->tabs()) EXPECT_FALSE(styledBySheet(tab));
  EXPECT_FALSE(styledBySheet(window()->findChild<QWidget*>(QStringLiteral("term-a"))));
  // The text fields on screen carry it.
  int fields = 0;
  int carriers = 0;
  for (QLineEdit* field : window()->findChildren<QLineEdit*>()) {
    if (!field->isVisible()) continue;
    ++fields;
    EXPECT_TRUE(styledBySheet(field)) << field->objectName().toStdString();
    // With only the rules a field uses: it holds no scroll bar.
    if (ControlSheet::carries(field)) {
      ++carriers;
      EXPECT_FALSE(field->styleSheet().contains(QStringLiteral("QScrollBar"))) << field->objectName().toStdString();
    }
  }
  EXPECT_GT(fields, 0);
  EXPECT_GT(carriers, 0);
  // The bars' coloured labels (link state, traffic) take their colour from their palette, not
  // from a sheet of their own that would put them under the style-sheet style.
  QStringList labelsWithSheets;
  for (QLabel* label : window()->findChildren<QLabel*>()) {
    if (!label->styleSheet().isEmpty() || styledBySheet(label)) labelsWithSheets << label->objectName();
  }
  EXPECT_TRUE(labelsWithSheets.isEmpty()) << labelsWithSheets.join(QStringLiteral(", ")).toStdString();
  auto* state = window()->findChild<QLabel*>(QStringLiteral("linkState"));
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->palette().color(QPalette::WindowText),
            ThemeFade::shared().theme().palette().stateColor(LinkState::idle));
}

// The same control, once in the window and once in a dialog (where the whole window carries the
// sheet, as the application did), draws the same pixels; in both themes.
TEST_F(ControlSheetTest, ControlsInTheWindowLookAsInADialogInBothThemes) {
  startWithSessions();
  struct Case {
    const char* name;
    std::function<QWidget*()> make;
  };
  const std::vector<Case> cases = {
      {"line edit", [] { return new QLineEdit(QStringLiteral("10.0.0.1")); }},
      {"button", [] { return new QPushButton(QStringLiteral("Подключить")); }},
      {"outlined button",
       [] {
         auto* button = new QPushButton(QStringLiteral("Отмена"));
         button->setProperty("outlined", true);
         return button;
       }},
      {"drop-down",
       [] {
         auto* box = new QComboBox;
         box->addItems({QStringLiteral("115200"), QStringLiteral("9600")});
         return box;
       }},
      {"scroll bar",
       [] {
         auto* bar = new QScrollBar(Qt::Vertical);
         bar->setRange(0, 100);
         bar->setPageStep(20);
         return bar;
       }},
  };
  QImage firstDark;
  for (const bool dark : {true, false}) {
    ThemeFade::shared().setTheme(dark ? AppTheme::dark() : AppTheme::light(), false);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (dark ? ", dark" : ", light"));
      // Neither has the focus (the dialog would give it to its only control).
      QWidget* inWindow = c.make();
      inWindow->setFocusPolicy(Qt::NoFocus);
      inWindow->setParent(window());
      inWindow->setGeometry(10, 200, 160, 90);
      inWindow->show();
      QDialog dialog;
      dialog.resize(200, 120);
      QWidget* inDialog = c.make();
      inDialog->setFocusPolicy(Qt::NoFocus);
      inDialog->setParent(&dialog);
      inDialog->setGeometry(10, 10, 160, 90);
      dialog.show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
      QCoreApplication::processEvents();
      EXPECT_TRUE(styledBySheet(inWindow));
      EXPECT_EQ(inWindow->sizeHint(), inDialog->sizeHint());
      const QImage a = inWindow->grab().toImage();
      const QImage b = inDialog->grab().toImage();
      EXPECT_EQ(a, b);
      if (&c == &cases.front()) {
        if (dark) firstDark = a;
        else EXPECT_NE(a, firstDark) << "the change of theme reaches the controls";
      }
      delete inWindow;
    }
  }
}

// A scroll bar its area keeps switched off never shows and takes no sheet; switched on later,
// it shows as in a dialog. A drop-down's list, a window of its own, gets the rules through the
// drop-down and opens as a list that carries the whole sheet itself.
TEST_F(ControlSheetTest, BarsNeverShownCarryNoSheetAndTakeItWhenShownListsOpenAsInADialog) {
  startWithSessions();
  SessionTabs* tabs = window()->topBar()->tabs();
  for (QScrollBar* bar : {tabs->horizontalScrollBar(), tabs->verticalScrollBar()}) {
    EXPECT_FALSE(styledBySheet(bar));
    EXPECT_FALSE(ControlSheet::carries(bar));
  }

  const auto makeArea = [] {
    auto* area = new QScrollArea;
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* wide = new QWidget;
    wide->setMinimumSize(600, 40);
    area->setWidget(wide);
    return area;
  };
  QScrollArea* inWindow = placeInWindow(makeArea(), QRect(10, 200, 200, 90));
  QCoreApplication::processEvents();
  EXPECT_FALSE(styledBySheet(inWindow->horizontalScrollBar()));
  inWindow->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

  QDialog dialog;
  dialog.resize(220, 300);
  QScrollArea* inDialog = makeArea();
  inDialog->setParent(&dialog);
  inDialog->setGeometry(10, 10, 200, 90);
  inDialog->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  auto* boxInDialog = new QComboBox(&dialog);
  boxInDialog->setGeometry(10, 120, 160, 30);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  ASSERT_TRUE(spinUntil([&] { return inWindow->horizontalScrollBar()->isVisible(); }));
  QCoreApplication::processEvents();
  EXPECT_TRUE(styledBySheet(inWindow->horizontalScrollBar()));
  EXPECT_EQ(inWindow->horizontalScrollBar()->height(), inDialog->horizontalScrollBar()->height());
  EXPECT_EQ(inWindow->grab().toImage(), inDialog->grab().toImage());

  auto* boxInWindow = new QComboBox(window());
  boxInWindow->setGeometry(10, 320, 160, 30);
  for (QComboBox* box : {boxInWindow, boxInDialog}) {
    box->addItems({QStringLiteral("115200"), QStringLiteral("9600"), QStringLiteral("4800")});
    box->setFocusPolicy(Qt::NoFocus);
  }
  boxInDialog->view()->window()->setStyleSheet(ControlSheet::shared().sheet());
  boxInWindow->show();
  QCoreApplication::processEvents();
  QImage lists[2];
  for (int i = 0; i < 2; ++i) {
    QComboBox* box = i == 0 ? boxInWindow : boxInDialog;
    box->showPopup();
    QWidget* list = box->view()->window();
    ASSERT_TRUE(spinUntil([&] { return list->isVisible(); }));
    QCoreApplication::processEvents();
    lists[i] = list->grab().toImage();
    box->hidePopup();
  }
  EXPECT_FALSE(ControlSheet::carries(boxInWindow->view()->window()));
  EXPECT_EQ(lists[0], lists[1]);
  delete boxInWindow;
  delete inWindow;
}

// Controls with sheets of their own (segments of a switch) keep them winning: the theme's rules
// go onto their holder, which carries only the kinds they need and takes more when a control
// of another kind with a sheet of its own comes; they look as in a dialog.
TEST_F(ControlSheetTest, AHolderOfControlsWithOwnSheetsCarriesOnlyTheirKinds) {
  startWithSessions();
  const QString own = QStringLiteral("QPushButton { border-radius: 0; padding: 6px 0; }"
                                     "QPushButton:checked { background: #336699; }");
  const auto makeHolder = [&] {
    auto* holder = new QWidget;
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    for (const bool checked : {true, false}) {
      auto* button = new QPushButton(checked ? QStringLiteral("Текст") : QStringLiteral("HEX"));
      button->setCheckable(true);
      button->setChecked(checked);
      button->setFocusPolicy(Qt::NoFocus);
      button->setStyleSheet(own);
      row->addWidget(button);
    }
    return holder;
  };
  QWidget* inWindow = placeInWindow(makeHolder(), QRect(10, 200, 200, 40));
  QDialog dialog;
  dialog.resize(220, 60);
  QWidget* inDialog = makeHolder();
  inDialog->setParent(&dialog);
  inDialog->setGeometry(10, 10, 200, 40);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  QCoreApplication::processEvents();
  EXPECT_TRUE(ControlSheet::carries(inWindow));
  EXPECT_TRUE(inWindow->styleSheet().contains(QStringLiteral("QPushButton")));
  EXPECT_FALSE(inWindow->styleSheet().contains(QStringLiteral("QLineEdit")));
  EXPECT_FALSE(inWindow->styleSheet().contains(QStringLiteral("QScrollBar")));
  for (QPushButton* button : inWindow->findChildren<QPushButton*>()) EXPECT_EQ(button->styleSheet(), own);
  EXPECT_EQ(inWindow->grab().toImage(), inDialog->grab().toImage());

  // A field with a sheet of its own joins the holder later.
  const QString fieldSheet = QStringLiteral("QLineEdit { border-radius: 0; }");
  for (QWidget* holder : {inWindow, inDialog}) {
    auto* field = new QLineEdit(QStringLiteral("10.0.0.1"));
    field->setFocusPolicy(Qt::NoFocus);
    field->setStyleSheet(fieldSheet);
    holder->layout()->addWidget(field);
    field->show();
  }
  QCoreApplication::processEvents();
  EXPECT_TRUE(inWindow->styleSheet().contains(QStringLiteral("QLineEdit")));
  EXPECT_EQ(inWindow->findChild<QLineEdit*>()->styleSheet(), fieldSheet);
  EXPECT_EQ(inWindow->grab().toImage(), inDialog->grab().toImage());
  delete inWindow;
}

TEST_F(ControlSheetTest, MenusOfTheWindowTakeTheSheet) {
  startWithSessions();
  for (const bool dark : {true, false}) {
    const AppTheme theme = dark ? AppTheme::dark() : AppTheme::light();
    ThemeFade::shared().setTheme(theme, false);
    QMenu* menu = window()->topBar()->tabs()->tabs().front()->openMenu(window()->mapToGlobal(QPoint(40, 40)));
    ASSERT_TRUE(spinUntil([&] { return menu->isVisible(); }));
    EXPECT_TRUE(ControlSheet::carries(menu));
    // The sheet fills a menu with the high container colour (the plain style would take the
    // window colour of the palette).
    const QImage image = menu->grab().toImage();
    const QColor fill = image.pixelColor(2, image.height() / 2);
    const QColor high = theme.scheme().surfaceContainerHigh;
    EXPECT_LE(std::abs(fill.red() - high.red()) + std::abs(fill.green() - high.green()) + std::abs(fill.blue() - high.blue()), 3)
        << fill.name().toStdString() << " " << high.name().toStdString();
    menu->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

}  // namespace
}  // namespace quorl::test
