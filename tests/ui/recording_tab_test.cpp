// A capture file opened as a read-only tab of the real window: its rows in every view with the
// times they were recorded, a malformed line, a file larger than the buffer, files that cannot be
// opened, a file still being written (a pipe), and what a recording tab is not: a link, a send
// bar, a stored session.
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QTimer>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "screens/connection_panel.h"
#include "screens/display_bar.h"
#include "screens/elided_label.h"
#include "screens/mode_segments.h"
#include "screens/output_empty_state.h"
#include "screens/quick_commands_panel.h"
#include "screens/send_bar.h"
#include "screens/session_tab.h"
#include "screens/session_tabs.h"
#include "screens/side_panel.h"
#include "screens/status_bar.h"
#include "screens/terminal_view.h"
#include "session/dav_simulator.h"
#include "session/speed_test.h"
#include "ui/recording_support.h"
#include "widgets/floating_notice.h"
#include "widgets/glow_dot.h"
#include "widgets/pulse_glow.h"

namespace quorl {
namespace {

using test::bytesOf;
using test::bytesOfArray;
using test::recordedAt;
using test::spinUntil;
using test::stampOf;

std::string line(CaptureLine capture) { return formatCaptureLine(capture); }

std::string untimed(CaptureLine capture) {
  capture.time.reset();
  return formatCaptureLine(capture);
}

bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

class RecordingTabTest : public test::RecordingFixture {
 protected:
  template <class T>
  T* panel(const char* prefix, const SessionController& session) {
    return window()->findChild<T*>(QLatin1String(prefix) + QString::fromStdString(session.id()));
  }

  void chooseView(SessionController& session, ViewMode mode) {
    auto* bar = panel<DisplayBar>("display-", session);
    ASSERT_NE(bar, nullptr);
    QTest::mouseClick(bar->modeSegments()->segment(mode), Qt::LeftButton);
    ASSERT_EQ(session.display().viewMode, mode);
  }

  QString statusMessage(SessionController& session) {
    auto* bar = panel<StatusBar>("status-", session);
    return bar && bar->message()->isVisible() ? bar->message()->text() : QString();
  }

  // A console session's traffic, recorded first in the hex view and then switched to text with
  // LF line splitting, and one DAV UPTIME request with the controller's reply.
  std::vector<std::string> consoleCapture() {
    const QByteArray request = SpeedTest::buildUptimeRequest(7);
    DavSimulator controller(3600);
    const QByteArray reply =
        controller.answer(std::span(reinterpret_cast<const std::uint8_t*>(request.constData()), std::size_t(request.size())))
            .reply;
    EXPECT_FALSE(reply.isEmpty());
    const DisplaySettings hex = DisplaySettings{}.copyWith({.viewMode = ViewMode::hex});
    const DisplaySettings text =
        DisplaySettings{}.copyWith({.viewMode = ViewMode::text, .newlineMode = NewlineMode::lf});
    return {
        line(CaptureLine::displayLine(recordedAt(0), hex)),
        line(CaptureLine::received(recordedAt(1001), bytesOf("boot ok\n"))),
        line(CaptureLine::sent(recordedAt(2002), bytesOf("status\n"), true)),
        line(CaptureLine::noticeLine(recordedAt(3003), "Порт открыт")),
        untimed(CaptureLine::received(recordedAt(0), bytesOf("relay 1 ON\n"))),  // takes 3003
        "",
        line(CaptureLine::displayLine(recordedAt(4004), text)),
        line(CaptureLine::sent(recordedAt(5005), bytesOfArray(request), true)),
        line(CaptureLine::received(recordedAt(5105), bytesOfArray(reply))),
    };
  }
};

TEST_F(RecordingTabTest, RowsOfEveryViewCarryTheRecordedTimes) {
  start();
  const QString path = writeFile(QStringLiteral("site.jsonl"), consoleCapture());
  RecordingSession* recording = openRecording(path);
  ASSERT_NE(recording, nullptr);
  EXPECT_EQ(_prompts, 1);

  // The display the recording ended with: text, split at LF; the untimed line kept the time of
  // the line before it.
  EXPECT_EQ(recording->display().viewMode, ViewMode::text);
  std::vector<std::string> rows = exportLines(*recording);
  ASSERT_GE(rows.size(), 4u);
  EXPECT_EQ(rows[0], stampOf(1001) + "boot ok");
  EXPECT_EQ(rows[1], stampOf(2002) + ">> status");
  EXPECT_EQ(rows[2], stampOf(3003) + "--- Порт открыт");
  EXPECT_EQ(rows[3], stampOf(3003) + "relay 1 ON");

  // Hex: the same bytes again from the recording, per direction, with the same times.
  chooseView(*recording, ViewMode::hex);
  rows = exportLines(*recording);
  ASSERT_GE(rows.size(), 4u);
  EXPECT_TRUE(startsWith(rows[0], stampOf(1001) + "< 00000000  62 6F 6F 74 20 6F 6B 0A")) << rows[0];
  EXPECT_TRUE(startsWith(rows[1], stampOf(2002) + "> 00000000  73 74 61 74 75 73 0A")) << rows[1];
  EXPECT_EQ(rows[2], stampOf(3003) + "--- Порт открыт");
  EXPECT_TRUE(startsWith(rows[3], stampOf(3003) + "< 00000008  72 65 6C 61 79 20 31")) << rows[3];

  // DAV: the request and the reply as frames, at the times they were sent and received.
  chooseView(*recording, ViewMode::protocol);
  rows = exportLines(*recording);
  std::vector<std::string> frames;
  for (const std::string& row : rows) {
    if (row.find("UPTIME") != std::string::npos) frames.push_back(row);
  }
  ASSERT_EQ(frames.size(), 2u) << recording->buffer().exportText(true);
  EXPECT_TRUE(startsWith(frames[0], stampOf(5005) + "> ")) << frames[0];
  EXPECT_TRUE(startsWith(frames[1], stampOf(5105) + "< ")) << frames[1];

  // Back to text: selecting and copying, and copying everything, work as in a live tab.
  chooseView(*recording, ViewMode::text);
  auto* view = panel<TerminalView>("term-", *recording);
  ASSERT_NE(view, nullptr);
  view->select(0, 0, 1, 1000);
  view->copySelection();
  EXPECT_EQ(QGuiApplication::clipboard()->text(),
            QString::fromStdString(TerminalBuffer::formatTime(recordedAt(1001))) + QStringLiteral("◂boot ok\n") +
                QString::fromStdString(TerminalBuffer::formatTime(recordedAt(2002))) + QStringLiteral("▸status"));
  QTest::mouseClick(window()->topBar()->copyButton(), Qt::LeftButton);
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), recording->buffer().exportText(true));
}

TEST_F(RecordingTabTest, IsOnlyShownNeverStoredOrTreatedAsALink) {
  start();
  SessionController* live = sessions().addSession(SessionKind::tcpClient);
  RecordingSession* recording = openRecording(writeFile(QStringLiteral("bench.jsonl"), consoleCapture()));
  ASSERT_NE(recording, nullptr);
  ASSERT_EQ(sessions().state().active(), recording);

  // The tab: the file's name, "запись", a dark lamp; its menu can rename and close only.
  SessionTab* tab = window()->topBar()->tabs()->tabs().back();
  ASSERT_EQ(tab->session(), recording);
  EXPECT_EQ(tab->shownTitle(), QStringLiteral("bench.jsonl"));
  EXPECT_EQ(tab->shownSummary(), QStringLiteral("запись"));
  EXPECT_FALSE(tab->lamp()->isLit());
  EXPECT_FALSE(tab->lampGlow()->isActive());
  QMenu* menu = tab->openMenu(QPoint(10, 10));
  QStringList items;
  for (QAction* action : menu->actions())
    if (!action->isSeparator()) items << action->text();
  menu->close();
  EXPECT_EQ(items, QStringList({QStringLiteral("Переименовать"), QStringLiteral("Закрыть")}));

  // Only the display bar, the output and the status bar; no panels to open beside them.
  auto* displayBar = panel<DisplayBar>("display-", *recording);
  ASSERT_NE(displayBar, nullptr);
  EXPECT_FALSE(displayBar->recordButton()->isVisibleTo(displayBar)) << "a recording cannot record itself";
  EXPECT_NE(panel<TerminalView>("term-", *recording), nullptr);
  EXPECT_EQ(window()->findChild<SendBar*>(), nullptr);
  EXPECT_EQ(window()->findChild<ConnectionPanel*>(), nullptr);
  EXPECT_EQ(window()->findChild<QuickCommandsPanel*>(), nullptr);
  EXPECT_EQ(window()->settingsPanel()->content(), nullptr);
  EXPECT_FALSE(window()->topBar()->settingsButton()->isEnabled());
  EXPECT_FALSE(window()->topBar()->macrosButton()->isEnabled());
  EXPECT_TRUE(window()->topBar()->copyButton()->isEnabled());
  auto* status = panel<StatusBar>("status-", *recording);
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->stateLabel()->text(), QStringLiteral("Запись"));
  EXPECT_EQ(status->summary()->text(), QStringLiteral("bench.jsonl"));
  EXPECT_FALSE(status->lamp()->isLit());
  EXPECT_FALSE(status->pulse()->isActive());

  // No link to open, nothing to send.
  const std::size_t rowsBefore = recording->buffer().rowCount();
  QCoro::waitFor(recording->openLink());
  QTest::qWait(100);
  EXPECT_EQ(recording->linkStatus().state, LinkState::idle);
  EXPECT_EQ(recording->buffer().rowCount(), rowsBefore);
  EXPECT_FALSE(recording->canSend());
  EXPECT_TRUE(QCoro::waitFor(recording->sendInput(QStringLiteral("AT"))).has_value());

  // Not copied, not offered to the book as the current session.
  EXPECT_EQ(sessions().duplicate(*recording), nullptr);
  QSignalSpy book(window(), &HomeScreen::connectionBookRequested);
  QTest::mouseClick(window()->topBar()->bookButton(), Qt::LeftButton);
  ASSERT_EQ(book.size(), 1);
  EXPECT_EQ(book[0][0].value<SessionController*>(), nullptr);
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible()) dialog->reject();

  // Not in the workspace: only the live session is stored, and it is the active one there.
  sessions().persist();
  const Json saved = flushedDocument();
  ASSERT_EQ(saved["sessions"].size(), 1u);
  EXPECT_EQ(saved["sessions"][0]["id"], live->id());
  EXPECT_EQ(saved["activeIndex"], 0);

  // Closing it asks nothing: the file stays where it is.
  QTest::mouseClick(tab->closeButton(), Qt::LeftButton);
  ASSERT_TRUE(spinUntil([&] { return sessions().state().sessions.size() == 1; }));
  EXPECT_EQ(sessions().state().active(), live);
}

// A line that cannot be read leaves a notice naming it where it stood, and the rest is read:
// hostile lines among them (a number past a double once took the whole window down).
TEST_F(RecordingTabTest, MalformedLineIsNamedInItsPlaceAndTheReadGoesOn) {
  const struct {
    const char* name;
    std::string bad;  // line 4
    const char* reason;
    bool last;        // the file ends with it, without a line break
  } cases[] = {
      {"bad hex in the middle", R"({"t":"2026-12-15T03:04:08.000+00:00","rx":"4G"})", "«rx»: Недопустимый символ", false},
      {"a number past a double", R"({"rx":"43 0A","x":1e400})", "число вне допустимого диапазона", false},
      {"nested 100,000 deep", R"({"rx":"43","x":)" + std::string(100000, '[') + std::string(100000, ']') + "}",
       "JSON вложен глубже 128 уровней", false},
      {"last line cut short", R"({"t":"2026-12-15T03:04:08.000+00:00","rx":"41 4)", "JSON оборван", true},
  };
  start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> lines = {
        line(CaptureLine::received(recordedAt(1000), bytesOf("one\n"))),
        line(CaptureLine::received(recordedAt(2000), bytesOf("two\n"))),
        "",
        c.bad,
    };
    if (!c.last) lines.push_back(line(CaptureLine::received(recordedAt(5000), bytesOf("three\n"))));
    QString path = writeFile(QStringLiteral("cut.jsonl"), lines);
    if (c.last) {  // no line break after the cut line
      QFile file(path);
      ASSERT_TRUE(file.open(QIODevice::ReadWrite));
      ASSERT_TRUE(file.resize(file.size() - 1));
    }
    RecordingSession* recording = openRecording(path);
    ASSERT_NE(recording, nullptr);
    EXPECT_EQ(recording->badLine(), std::optional<std::uint64_t>(4));
    EXPECT_EQ(recording->badLineCount(), 1u);
    const std::vector<std::string> rows = exportLines(*recording);
    ASSERT_EQ(rows.size(), c.last ? 3u : 4u) << recording->buffer().exportText(true);
    EXPECT_EQ(rows[0], stampOf(1000) + "one");
    EXPECT_EQ(rows[1], stampOf(2000) + "two");
    const std::string notice = "--- Строка 4 записи не прочитана: " + std::string(c.reason);
    EXPECT_TRUE(startsWith(rows[2], stampOf(2000) + notice)) << rows[2];
    if (!c.last) EXPECT_EQ(rows[3], stampOf(5000) + "three");
    EXPECT_TRUE(statusMessage(*recording).startsWith(QString::fromStdString(notice.substr(4))))
        << statusMessage(*recording).toStdString();
  }

  // Several: each in its place, the bar counts them and names the first.
  const std::vector<std::string> lines = {
      "[1]",
      line(CaptureLine::received(recordedAt(1000), bytesOf("one\n"))),
      R"({"rx":"4G"})",
  };
  RecordingSession* recording = openRecording(writeFile(QStringLiteral("two.jsonl"), lines));
  ASSERT_NE(recording, nullptr);
  EXPECT_EQ(recording->badLineCount(), 2u);
  const std::vector<std::string> rows = exportLines(*recording);
  ASSERT_EQ(rows.size(), 3u) << recording->buffer().exportText(true);
  EXPECT_TRUE(rows[0].find("--- Строка 1 записи не прочитана: не объект JSON") != std::string::npos) << rows[0];
  EXPECT_EQ(rows[1], stampOf(1000) + "one");
  EXPECT_TRUE(rows[2].find("--- Строка 3 записи не прочитана: «rx»") != std::string::npos) << rows[2];
  EXPECT_EQ(statusMessage(*recording), QStringLiteral("Не прочитано строк записи: 2, первая — 1"));

  // A line past 16 MiB is no capture line and ends the read: nothing after it is taken.
  const std::vector<std::string> endless = {
      line(CaptureLine::received(recordedAt(1000), bytesOf("one\n"))),
      std::string(RecordingSession::kMaxLineBytes + 1, 'x'),
      line(CaptureLine::received(recordedAt(3000), bytesOf("three\n"))),
  };
  recording = openRecording(writeFile(QStringLiteral("endless.jsonl"), endless));
  ASSERT_NE(recording, nullptr);
  EXPECT_EQ(exportLines(*recording),
            (std::vector<std::string>{stampOf(1000) + "one", stampOf(1000) + "--- Строка 2 записи не прочитана: длиннее 16 МиБ"}));
  EXPECT_EQ(statusMessage(*recording), QStringLiteral("Строка 2 записи не прочитана: длиннее 16 МиБ"));
}

TEST_F(RecordingTabTest, FileLargerThanTheBufferShowsItsNewestRowsAndSaysSo) {
  constexpr int kLines = 25000;  // over the 20,000 rows a buffer keeps
  std::vector<std::string> lines;
  lines.reserve(kLines);
  for (int i = 1; i <= kLines; ++i) {
    char text[24];
    std::snprintf(text, sizeof text, "line %05d\n", i);
    lines.push_back(line(CaptureLine::received(recordedAt(i), bytesOf(text))));
  }
  start();
  RecordingSession* recording = openRecording(writeFile(QStringLiteral("long.jsonl"), lines));
  ASSERT_NE(recording, nullptr);

  // The newest rows, in order up to the last line, each with its own time.
  const std::size_t count = recording->buffer().rowCount();
  ASSERT_LE(count, std::size_t(DisplaySettings{}.maxRows));
  ASSERT_GT(count, 10000u);
  const std::vector<std::string> rows = exportLines(*recording);
  char first[24];
  std::snprintf(first, sizeof first, "line %05d", int(kLines - count + 1));
  EXPECT_EQ(rows.front(), stampOf(int(kLines - count + 1)) + first);
  EXPECT_EQ(rows.back(), stampOf(kLines) + "line 25000");
  EXPECT_FALSE(recording->showsAll());
  EXPECT_EQ(statusMessage(*recording), QStringLiteral("Показаны последние %1 строк записи").arg(count));

  // In the hex view all 275,000 bytes fit (the history holds them): every row, nothing to say.
  chooseView(*recording, ViewMode::hex);
  QCoreApplication::processEvents();
  EXPECT_TRUE(recording->showsAll());
  EXPECT_TRUE(startsWith(exportLines(*recording).front(), stampOf(1) + "< 00000000  6C 69 6E 65 20 30 30 30 30 31"));
  EXPECT_EQ(statusMessage(*recording), QString());

  // Back to text: the rows outgrow the buffer again, and the bar says so again.
  chooseView(*recording, ViewMode::text);
  QCoreApplication::processEvents();
  EXPECT_FALSE(recording->showsAll());
  EXPECT_EQ(statusMessage(*recording),
            QStringLiteral("Показаны последние %1 строк записи").arg(recording->buffer().rowCount()));
}

TEST_F(RecordingTabTest, FileThatCannotBeOpenedIsReportedAndOpensNoTab) {
  start();
  SessionController* live = sessions().addSession(SessionKind::serial);
  ASSERT_TRUE(QDir(_home.path()).mkdir(QStringLiteral("captures")));
  const struct {
    const char* name;
    QString path;
    QString notice;
  } cases[] = {
      {"missing", _home.filePath(QStringLiteral("gone.jsonl")),
       QStringLiteral("Не удалось открыть запись «gone.jsonl»: файл не найден")},
      {"a folder", _home.filePath(QStringLiteral("captures")),
       QStringLiteral("Не удалось открыть запись «captures»: это папка, а не файл")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clickOpen(c.path);
    FloatingNotice* notice = nullptr;
    ASSERT_TRUE(spinUntil([&] {
      notice = window()->findChild<FloatingNotice*>();
      return notice && notice->text() == c.notice;
    })) << (notice ? notice->text().toStdString() : "no notice");
    EXPECT_EQ(sessions().state().sessions.size(), 1u);
    EXPECT_EQ(sessions().state().active(), live);
  }
}

TEST_F(RecordingTabTest, FileIsReadOffTheEventLoopWithProgressUntilItEnds) {
  // A pipe whose writer the test holds: the read cannot end before the test closes it, so the
  // tab shows its reading state for as long as the test looks.
  const QString path = _home.filePath(QStringLiteral("live.jsonl"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
  const int writer = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  const std::string first = line(CaptureLine::received(recordedAt(1000), bytesOf("first\n"))) + "\n";
  ASSERT_EQ(::write(writer, first.data(), first.size()), ssize_t(first.size()));

  start();
  clickOpen(path);
  ASSERT_TRUE(spinUntil([&] { return qobject_cast<RecordingSession*>(state().activeSession()) != nullptr; }));
  auto* recording = qobject_cast<RecordingSession*>(state().activeSession());
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
  ticker.start(20);
  QTest::qWait(400);
  EXPECT_GE(ticks, 5);  // the event loop turned while the file was being read
  EXPECT_TRUE(recording->loading());
  EXPECT_EQ(statusMessage(*recording), QStringLiteral("Чтение записи…"));
  auto* view = panel<TerminalView>("term-", *recording);
  ASSERT_NE(view, nullptr);
  ASSERT_NE(view->emptyState(), nullptr);
  EXPECT_EQ(view->emptyState()->title(), QStringLiteral("Чтение записи…"));

  const std::string second = line(CaptureLine::received(recordedAt(2000), bytesOf("second\n"))) + "\n";
  ASSERT_EQ(::write(writer, second.data(), second.size()), ssize_t(second.size()));
  ::close(writer);
  ASSERT_TRUE(spinUntil([&] { return !recording->loading(); }, 20000));
  QCoreApplication::processEvents();
  const std::vector<std::string> rows = exportLines(*recording);
  EXPECT_EQ(rows, (std::vector<std::string>{stampOf(1000) + "first", stampOf(2000) + "second"}));
  EXPECT_EQ(view->emptyState(), nullptr);
  EXPECT_EQ(statusMessage(*recording), QString());
}

TEST_F(RecordingTabTest, ClosingTheTabWhileItsFileIsReadDropsTheRead) {
  const QString path = _home.filePath(QStringLiteral("pipe.jsonl"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
  const int writer = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  start();
  clickOpen(path);
  ASSERT_TRUE(spinUntil([&] { return qobject_cast<RecordingSession*>(state().activeSession()) != nullptr; }));
  QPointer<RecordingSession> recording = qobject_cast<RecordingSession*>(state().activeSession());
  ASSERT_TRUE(recording->loading());
  QCoro::waitFor(sessions().closeSession(recording.data()));
  ASSERT_TRUE(spinUntil([&] { return recording.isNull(); }));

  const std::string rest = line(CaptureLine::received(recordedAt(1000), bytesOf("late\n"))) + "\n";
  ASSERT_EQ(::write(writer, rest.data(), rest.size()), ssize_t(rest.size()));
  ::close(writer);
  // The next recording is read by the same worker: it opens once the dropped read has ended.
  RecordingSession* next = openRecording(writeFile(QStringLiteral("next.jsonl"), {line(CaptureLine::received(recordedAt(3000), bytesOf("next\n")))}));
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(exportLines(*next), std::vector<std::string>{stampOf(3000) + "next"});
  EXPECT_EQ(sessions().state().sessions.size(), 1u);
}

}  // namespace
}  // namespace quorl
