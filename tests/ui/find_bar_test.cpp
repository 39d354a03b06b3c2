// The find bar over a real session fed by a loopback peer, in an output column with the view:
// Ctrl+F, Enter, Shift+Enter and Escape; the count in text, hex and DAV views and with the case
// switch; the count while rows arrive and the front is trimmed; the current match held on
// screen; highlights painted on the matched characters; a count over 20,000 rows that runs in
// slices; and the bar in the real window, above the output.
#include <QAccessible>
#include <QGlyphRun>
#include <QTextLayout>
#include <QLabel>
#include <QScrollBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QVBoxLayout>

#include "protocol/dav_builder.h"
#include "screens/find_bar.h"
#include "screens/row_layout.h"
#include "screens/send_input.h"
#include "screens/terminal_view.h"
#include "session/dav_simulator.h"
#include "session/session_controller.h"
#include "theme/icons.h"
#include "widgets/glow_icon_button.h"
#include "ui/window_fixture.h"
#include "ui/accessible_text.h"

namespace quorl {
namespace {

using test::spinUntil;

constexpr int kContent = RowLayout::kTimeColumns + 3;  // grid column of the content with time stamps

using test::accessibleName;

QByteArray numbered(const QString& pattern, int count, int first = 0) {
  QByteArray bytes;
  for (int i = first; i < first + count; ++i) bytes += pattern.arg(i, 5, 10, QChar('0')).toUtf8() + "\r\n";
  return bytes;
}

class FindBarTest : public ::testing::Test {
 protected:
  void SetUp() override { ThemeFade::shared().setTheme(AppTheme::dark(), false); }

  void TearDown() override {
    delete _column;
    if (_session) _session->dispose();
    _session.reset();
  }

  // A session with `display` connected to the peer, shown in a column of the find bar above the
  // view.
  void open(DisplaySettings display = {}, QSize size = {900, 420}) {
    ASSERT_TRUE(_server.listen(QHostAddress::LocalHost, 0));
    TcpClientConfig config;
    config.host = "127.0.0.1";
    config.port = _server.serverPort();
    _session = std::make_unique<SessionController>(config, "find-test", "find", SessionOptions{false, display, {}, {}});
    _column = new QWidget;
    auto* layout = new QVBoxLayout(_column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    _view = new TerminalView(_session.get());
    _bar = new FindBar(_view);
    layout->addWidget(_bar);
    layout->addWidget(_view, 1);
    _column->resize(size);
    _column->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(_column));
    _session->openLink();
    ASSERT_TRUE(spinUntil([&] { return _server.hasPendingConnections(); }));
    _peer = _server.nextPendingConnection();
    ASSERT_TRUE(spinUntil([&] { return _session->linkStatus().state == LinkState::connected; }));
  }

  // The peer writes `bytes`; returns once the session has them and the bar has counted.
  void receive(const QByteArray& bytes) {
    const std::uint64_t before = _session->buffer().rxBytes();
    _peer->write(bytes);
    ASSERT_TRUE(spinUntil([&] { return _session->buffer().rxBytes() >= before + std::uint64_t(bytes.size()); }));
    settle();
  }

  void settle() {
    QCoreApplication::processEvents();
    ASSERT_TRUE(spinUntil([&] { return !_bar->isCounting() && !_view->isAnimatingEntrance(); }, 10000));
    QCoreApplication::processEvents();
  }

  // Ctrl+F in the view, then the text typed into the field.
  void find(const QString& text) {
    _view->setFocus();
    QTest::keyClick(_view, Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(_bar->isVisible());
    _bar->field()->clear();
    QTest::keyClicks(_bar->field(), text);
    settle();
  }

  QString count() const { return _bar->countLabel()->text(); }

  void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(_bar->field(), Qt::Key(key), modifiers);
    settle();
  }

  QImage picture() { return _view->viewport()->grab().toImage(); }

  // Whether `area` of `image` holds a pixel of `color` itself (a solid fill, not a blend).
  static bool hasSolid(const QImage& image, const QRectF& area, const QColor& color) {
    const QRect box = area.toAlignedRect().intersected(image.rect());
    for (int y = box.top(); y <= box.bottom(); ++y)
      for (int x = box.left(); x <= box.right(); ++x) {
        const QColor pixel = image.pixelColor(x, y);
        if (std::abs(pixel.red() - color.red()) <= 3 && std::abs(pixel.green() - color.green()) <= 3 &&
            std::abs(pixel.blue() - color.blue()) <= 3)
          return true;
      }
    return false;
  }

  QTcpServer _server;
  QTcpSocket* _peer = nullptr;
  std::unique_ptr<SessionController> _session;
  QWidget* _column = nullptr;
  TerminalView* _view = nullptr;
  FindBar* _bar = nullptr;
};

TEST_F(FindBarTest, CtrlFOpensEnterAndShiftEnterWalkEscapeGivesTheFocusBack) {
  open();
  receive("hello one\r\nnothing\r\nHello two, hello three\r\n");
  EXPECT_FALSE(_bar->isVisible());

  find(QStringLiteral("hello"));
  EXPECT_TRUE(_bar->field()->hasFocus());
  EXPECT_EQ(_view->search(), _bar->search());
  EXPECT_EQ(count(), QStringLiteral("1 из 3"));  // case-insensitive; the first one on screen
  press(Qt::Key_Return);
  EXPECT_EQ(count(), QStringLiteral("2 из 3"));
  press(Qt::Key_Return);
  EXPECT_EQ(count(), QStringLiteral("3 из 3"));
  press(Qt::Key_Return);
  EXPECT_EQ(count(), QStringLiteral("1 из 3"));
  press(Qt::Key_Return, Qt::ShiftModifier);
  EXPECT_EQ(count(), QStringLiteral("3 из 3"));
  press(Qt::Key_Enter, Qt::ShiftModifier);
  EXPECT_EQ(count(), QStringLiteral("2 из 3"));
  QTest::mouseClick(_bar->nextButton(), Qt::LeftButton);
  settle();
  EXPECT_EQ(count(), QStringLiteral("3 из 3"));
  QTest::mouseClick(_bar->previousButton(), Qt::LeftButton);
  settle();
  EXPECT_EQ(count(), QStringLiteral("2 из 3"));

  press(Qt::Key_Escape);
  EXPECT_FALSE(_bar->isVisible());
  EXPECT_TRUE(_view->hasFocus());
  EXPECT_EQ(_view->search(), nullptr);

  // Opened again, it searches for the text still in the field.
  QTest::keyClick(_view, Qt::Key_F, Qt::ControlModifier);
  settle();
  EXPECT_TRUE(_bar->isVisible());
  EXPECT_EQ(_bar->field()->selectedText(), QStringLiteral("hello"));
  EXPECT_EQ(count(), QStringLiteral("1 из 3"));
  QTest::mouseClick(_bar->closeButton(), Qt::LeftButton);
  EXPECT_FALSE(_bar->isVisible());
}

TEST_F(FindBarTest, EveryControlCarriesItsNameAndAnIconOfTheFont) {
  open();
  const QFont font = Icons::font(24);
  for (const QString& name : {_bar->field()->iconName(), _bar->caseButton()->iconName(),
                              _bar->previousButton()->iconName(), _bar->nextButton()->iconName(),
                              _bar->closeButton()->iconName()}) {
    QTextLayout layout(name, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    int glyphs = 0;
    for (const QGlyphRun& run : layout.glyphRuns()) glyphs += int(run.glyphIndexes().size());
    EXPECT_EQ(glyphs, 1) << name.toStdString() << " is not a ligature of the icon font";
  }
  const struct {
    QWidget* widget;
    const char* name;
  } controls[] = {{_bar->field(), "Найти в выводе"},
                  {_bar->caseButton(), "Учитывать регистр"},
                  {_bar->previousButton(), "Предыдущее совпадение"},
                  {_bar->nextButton(), "Следующее совпадение"},
                  {_bar->closeButton(), "Закрыть поиск"}};
  for (const auto& c : controls) {
    EXPECT_EQ(accessibleName(c.widget), QString::fromUtf8(c.name));
    if (c.widget != _bar->field()) {
      EXPECT_EQ(c.widget->toolTip(), QString::fromUtf8(c.name));
    }
  }
  receive("abc\r\n");
  find(QStringLiteral("zzz"));
  EXPECT_EQ(count(), QStringLiteral("Нет совпадений"));
  EXPECT_EQ(accessibleName(_bar->countLabel()), QStringLiteral("Нет совпадений"));
  EXPECT_FALSE(_bar->nextButton()->isEnabled());
}

TEST_F(FindBarTest, CountsInTextHexAndDavViews) {
  open();
  receive("Relay 1 ON\r\nrelay 2 off\r\nRELAY 3 ON\r\n");
  find(QStringLiteral("relay"));
  EXPECT_EQ(count(), QStringLiteral("1 из 3"));
  // A reader hears the current match's row with its number, at the count and at the field.
  const QString spoken = accessibleName(_bar->countLabel());
  EXPECT_TRUE(spoken.startsWith(QStringLiteral("1 из 3: ")) && spoken.endsWith(QStringLiteral("Relay 1 ON")))
      << spoken.toStdString();
  EXPECT_EQ(_bar->field()->accessibleDescription(), spoken);
  _bar->findNext();
  settle();
  EXPECT_TRUE(accessibleName(_bar->countLabel()).endsWith(QStringLiteral("relay 2 off")));
  _bar->findPrevious();
  settle();
  QTest::mouseClick(_bar->caseButton(), Qt::LeftButton);
  settle();
  EXPECT_TRUE(_bar->caseButton()->isChecked());
  EXPECT_EQ(count(), QStringLiteral("1 из 1"));
  QTest::mouseClick(_bar->caseButton(), Qt::LeftButton);
  settle();
  EXPECT_EQ(count(), QStringLiteral("1 из 3"));

  // Hex: CR LF of the first line sits at bytes 10 and 11; 0D 0A of "ab…" crosses lines 1 and 2.
  _session->setDisplay(_session->display().copyWith({.viewMode = ViewMode::hex}));
  settle();
  // 37 bytes so far, the last line break at bytes 35 and 36; ten more, then 0D at byte 47 (the
  // last of a dump line) and 0A at 48 (the first of the next).
  receive(QByteArray("abcdefghij") + "\r\n" + "xyz");
  find(QStringLiteral("0d 0a"));
  EXPECT_EQ(count(), QStringLiteral("1 из 4"));
  find(QStringLiteral("on.."));  // the ASCII column: "ON" and the line break
  EXPECT_EQ(count(), QStringLiteral("1 из 2"));

  // DAV: UPTIME requests and the simulator's replies.
  _session->setDisplay(_session->display().copyWith({.viewMode = ViewMode::protocol}));
  _session->clearOutput();
  DavSimulator simulator(90000);
  QByteArray replies;
  for (std::uint32_t id = 1; id <= 3; ++id) {
    const auto request = buildDavFrame(0xFE, 0, id, {});
    replies += simulator.answer(request).reply;
  }
  receive(replies);
  ASSERT_EQ(_session->buffer().rowCount(), 3U);
  const struct {
    const char* query;
    const char* count;
  } cases[] = {{"uptime", "1 из 3"}, {"#00000002", "1 из 1"}, {"аптайм", "1 из 3"}, {"fe ff", "1 из 3"},
               {"7E 03", "Нет совпадений"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    const QString query = QString::fromUtf8(c.query);
    _bar->field()->setText(query);
    Q_EMIT _bar->field()->textEdited(query);  // Cyrillic cannot be typed by QTest
    settle();
    EXPECT_EQ(count(), QString::fromUtf8(c.count));
  }
}

TEST_F(FindBarTest, CountFollowsRowsArrivingAndTheFrontTrimmed) {
  DisplaySettings display;
  display.maxRows = 40;
  open(display, {900, 800});  // every row on screen: the first match is the first one current
  receive(numbered(QStringLiteral("row %1 alarm"), 10) + numbered(QStringLiteral("row %1"), 10, 10));
  const int before = int(_session->buffer().rowCount()) - 20;  // the link's notices
  find(QStringLiteral("alarm"));
  EXPECT_EQ(count(), QStringLiteral("1 из 10"));
  for (int i = 0; i < 6; ++i) press(Qt::Key_Return);
  EXPECT_EQ(count(), QStringLiteral("7 из 10"));  // "row 00006 alarm"

  receive(numbered(QStringLiteral("row %1 alarm"), 5, 20));
  EXPECT_EQ(count(), QStringLiteral("7 из 15"));

  // Past 40 rows the front is trimmed a tenth at a time: the notices and the first alarms go.
  receive(numbered(QStringLiteral("row %1"), 40 - 25 - before + 1, 25));
  const int trimmed = int(_session->buffer().trimmedCount());
  const int alarmsGone = trimmed - before;
  ASSERT_GT(alarmsGone, 0);
  ASSERT_LT(alarmsGone, 6);
  EXPECT_EQ(count(), QStringLiteral("%1 из %2").arg(7 - alarmsGone).arg(15 - alarmsGone));

  // The current row trimmed too: the oldest match left is current.
  receive(numbered(QStringLiteral("row %1"), 5, 100));
  const int gone = int(_session->buffer().trimmedCount()) - before;
  ASSERT_GT(gone, 6);
  ASSERT_LE(gone, 10);
  EXPECT_EQ(count(), QStringLiteral("1 из %1").arg(15 - gone));
}

TEST_F(FindBarTest, TheCurrentMatchIsShownAndHeldWhileRowsArrive) {
  open({}, {900, 300});
  receive(numbered(QStringLiteral("line %1"), 150) + "needle here\r\n" + numbered(QStringLiteral("line %1"), 150, 150));
  ASSERT_TRUE(_session->display().autoscroll);
  ASSERT_TRUE(_view->atBottom());
  find(QStringLiteral("needle"));
  EXPECT_EQ(count(), QStringLiteral("1 из 1"));
  const int index = int(*_bar->search()->currentRow());
  const QRect shown = _view->rowRect(index);
  ASSERT_FALSE(shown.isEmpty()) << "the match is scrolled into view";
  EXPECT_GE(shown.top(), 0);
  EXPECT_LE(shown.bottom(), _view->viewport()->height());

  // Autoscroll is on, yet the match stays where it is while rows arrive below.
  receive(numbered(QStringLiteral("line %1"), 100, 300));
  EXPECT_EQ(_view->rowRect(index), shown);
  EXPECT_EQ(count(), QStringLiteral("1 из 1"));

  // Back at the newest rows, the view follows them again.
  _view->jumpToBottom();
  ASSERT_TRUE(spinUntil([&] { return _view->atBottom(); }));
  receive(numbered(QStringLiteral("line %1"), 5, 400));
  EXPECT_TRUE(_view->atBottom());
}

TEST_F(FindBarTest, MatchesArePaintedOnTheirCharactersTheCurrentOneSolid) {
  open();
  // Hex: 0D 0A crosses from the last byte of a dump line to the first of the next.
  _session->setDisplay(_session->display().copyWith({.viewMode = ViewMode::hex}));
  receive(QByteArray("0123456789abcde") + "\r\n" + "tail\r\n");
  find(QStringLiteral("0D0A"));
  EXPECT_EQ(count(), QStringLiteral("1 из 2"));
  int first = 0;
  while (!_session->buffer().rowAt(std::size_t(first)).asHex()) ++first;
  ASSERT_EQ(_session->buffer().rowAt(std::size_t(first)).asHex()->size, 16);
  const QColor warn = ThemeFade::shared().theme().palette().warn;
  const int hexColumn = kContent + 10;
  auto slot = [&](int row, int byte) {
    return _view->cellRect(first + row, 0, hexColumn + 3 * byte + (byte >= 8 ? 1 : 0));
  };
  QImage image = picture();
  EXPECT_TRUE(hasSolid(image, slot(0, 15), warn)) << "first half of the current match";
  EXPECT_TRUE(hasSolid(image, slot(1, 0), warn)) << "second half, on the next line";
  EXPECT_FALSE(hasSolid(image, slot(1, 5), warn)) << "the other match is not current";
  EXPECT_FALSE(hasSolid(image, slot(1, 3), warn)) << "no highlight off the matches";
  const QColor background = ThemeFade::shared().theme().palette().background;
  const QColor plain = image.pixelColor(slot(1, 3).toAlignedRect().topLeft() + QPoint(1, 1));
  const QColor lit = image.pixelColor(slot(1, 5).toAlignedRect().topLeft() + QPoint(1, 1));
  EXPECT_EQ(plain, background);
  EXPECT_NE(lit, background) << "the other match lies on the found-text colour";

  press(Qt::Key_Return);
  image = picture();
  EXPECT_FALSE(hasSolid(image, slot(0, 15), warn));
  EXPECT_TRUE(hasSolid(image, slot(1, 5), warn));

  // Closed: no highlight is left.
  press(Qt::Key_Escape);
  image = picture();
  EXPECT_EQ(image.pixelColor(slot(1, 5).toAlignedRect().topLeft() + QPoint(1, 1)), background);
}

TEST_F(FindBarTest, CountingTwentyThousandRowsRunsInSlicesAndTypingRestartsIt) {
  open();
  const int notices = int(_session->buffer().rowCount());
  receive(numbered(QStringLiteral("sensor %1 value"), 20000 - notices));
  ASSERT_EQ(_session->buffer().rowCount(), 20000U);
  _view->setFocus();
  QTest::keyClick(_view, Qt::Key_F, Qt::ControlModifier);
  QTest::keyClicks(_bar->field(), QStringLiteral("sensor 1"));
  // Each key started the count again; none has finished within the key's own event.
  EXPECT_TRUE(_bar->isCounting());
  EXPECT_EQ(count(), QStringLiteral("Поиск…"));
  QTest::keyClicks(_bar->field(), QStringLiteral("999"));
  settle();
  EXPECT_TRUE(count().endsWith(QStringLiteral(" из 9"))) << count().toStdString();  // 19990 … 19998
}

class FindBarWindowTest : public test::WindowFixture {};

TEST_F(FindBarWindowTest, CtrlFInTheOutputColumnOpensTheBarAboveTheView) {
  start();
  window()->activateWindow();  // shortcuts work in the active window
  ASSERT_TRUE(QTest::qWaitForWindowActive(window()));
  SessionController* session = sessions().addSession(SessionKind::tcpClient);
  const QString key = QString::fromStdString(session->id());
  TerminalView* view = nullptr;
  ASSERT_TRUE(spinUntil([&] { return (view = window()->findChild<TerminalView*>(QStringLiteral("term-") + key)); }));
  auto* bar = window()->findChild<FindBar*>(QStringLiteral("find-") + key);
  ASSERT_NE(bar, nullptr);
  EXPECT_FALSE(bar->isVisible());
  QTest::qWait(50);  // the first layout of the window
  const QRect before = view->geometry();

  view->setFocus();
  ASSERT_TRUE(spinUntil([&] { return view->hasFocus(); }));
  QTest::keyClick(view, Qt::Key_F, Qt::ControlModifier);
  ASSERT_TRUE(spinUntil([&] { return bar->isVisible() && view->geometry().top() > before.top(); }));
  EXPECT_TRUE(bar->field()->hasFocus());
  EXPECT_EQ(bar->parentWidget(), view->parentWidget());
  EXPECT_LE(bar->geometry().bottom(), view->geometry().top()) << "the bar sits above the rows, not over them";
  EXPECT_EQ(view->geometry().bottom(), before.bottom());
  QTest::keyClick(bar->field(), Qt::Key_Escape);
  EXPECT_TRUE(view->hasFocus());
  ASSERT_TRUE(spinUntil([&] { return view->geometry() == before; }));
}

}  // namespace
}  // namespace quorl
