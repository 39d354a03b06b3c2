// `quorl replay` run as a process on small captures.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include <fstream>
#include <string>
#include <vector>

namespace {

// Holds the defaults until a run is filled in: an exit code of -1 matches neither 0 nor 2, the two
// statuses the tests compare with.
struct ReplayRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Puts "replay" ahead of the caller's arguments, runs the program to its end and collects both
// output streams. Start and finish are checked with EXPECT, so a failure is recorded here and the
// caller still gets a result to compare.
ReplayRun runReplay(const QStringList& args, const std::string& input = {}) {
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("TZ"), QStringLiteral("UTC0"));  // recorded times print in UTC
  process.setProcessEnvironment(env);
  process.start(QStringLiteral(QUORL_CLI_PATH), QStringList{"replay"} + args);
  EXPECT_TRUE(process.waitForStarted(10000)) << "cannot start " << QUORL_CLI_PATH;
  process.write(input.data(), static_cast<qint64>(input.size()));
  // Closing the channel gives the child its end of file. Without it a run that reads standard
  // input would wait for more until the 30-second limit.
  process.closeWriteChannel();
  EXPECT_TRUE(process.waitForFinished(30000)) << "quorl replay did not finish";
  // The exit code means something only after a normal exit, so a crash is turned into -1.
  return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
          process.readAllStandardOutput().toStdString(),
          process.readAllStandardError().toStdString()};
}

class ReplayCommand : public testing::Test {
 protected:
  // Each call takes the next number, so one test can write several captures side by side. Binary
  // mode keeps the "\r\n" of kCapture as written on every platform. The stream is a temporary,
  // closed at the end of its statement, so the text is on disk before the process starts.
  QString write(const std::string& text) {
    const QString path = dir.filePath(QStringLiteral("capture%1.jsonl").arg(++files));
    std::ofstream(path.toStdString(), std::ios::binary) << text;
    return path;
  }
  // Removes itself and the captures when the fixture is destroyed, after each test.
  QTemporaryDir dir;
  int files = 0;
};

// Text view: a CR LF split across two received chunks, a send on its own row, a notice.
const std::string kCapture =
    "{\"rx\": \"48 69 0D\"}\n"
    "{\"rx\": \"0A 6F 6B\"}\n"
    "\n"
    "{\"tx\": \"41 54 0D 0A\", \"newRow\": true}\r\n"
    "{\"notice\": \"Отключено\"}\n";

TEST_F(ReplayCommand, PrintsTheExportOfTheCapture) {
  struct Case {
    const char* name;
    std::string tail;  // lines after kCapture
    QStringList options;
    std::string expected;
  };
  // The display line comes last, yet it changes the rows of the data before it: 48 69 0D 0A 6F 6B
  // fills one hex row, because line breaks do not end rows in that view.
  const std::vector<Case> cases = {
      {"text view", "", {}, "Hi\nok\n>> AT\n--- Отключено\n"},
      {"display change rebuilds as hex",
       "{\"display\": {\"viewMode\": \"hex\"}}\n",
       {},
       "< 00000000  48 69 0D 0A 6F 6B                                Hi..ok\n"
       "> 00000000  41 54 0D 0A                                      AT..\n"
       "--- Отключено\n"},
      {"start settings hide sends",
       "",
       {"--settings", "{\"showTx\": false, \"newlineMode\": \"crlf\"}"},
       "Hi\nok\n--- Отключено\n"},
      {"clear forgets what came before", "{\"clear\": true}\n{\"rx\": \"7A\"}\n", {}, "z\n"},
  };
  for (const Case& c : cases) {
    const ReplayRun run = runReplay(c.options + QStringList{write(kCapture + c.tail)});
    EXPECT_EQ(run.exitCode, 0) << c.name << ": " << run.err;
    EXPECT_EQ(run.out, c.expected) << c.name;
  }
}

// Each form of --timestamps; a row begun in one line and ended in the next has the time of the
// first, a line without "t" the time of the line before it.
TEST_F(ReplayCommand, TimestampsPrintTheRecordedTimesInEachForm) {
  const std::string capture =
      "{\"t\": \"2026-12-15T18:20:01.250999+03:00\", \"rx\": \"48 69 0A 6F\"}\n"
      "{\"t\": \"2026-12-15T18:20:01.262100+03:00\", \"rx\": \"6B 0A\"}\n"
      "{\"notice\": \"без времени\"}\n"
      "{\"t\": \"2026-12-15T15:21:00.5Z\", \"tx\": \"41 54 0A\", \"newRow\": true}\n";
  const QString path = write(capture);
  const std::string inMillis =
      "[15:20:01.250] Hi\n[15:20:01.250] ok\n[15:20:01.262] --- без времени\n[15:21:00.500] >> AT\n";
  const struct {
    QStringList options;
    std::string expected;
  } cases[] = {
      {{}, "Hi\nok\n--- без времени\n>> AT\n"},
      {{"--timestamps"}, inMillis},
      {{"--timestamps=ms"}, inMillis},
      {{"--timestamps=us"},
       "[15:20:01.250999] Hi\n[15:20:01.250999] ok\n[15:20:01.262100] --- без времени\n"
       "[15:21:00.500000] >> AT\n"},
      {{"--timestamps=delta"},
       "[+0.000000] Hi\n[+0.000000] ok\n[+0.011101] --- без времени\n[+59.237900] >> AT\n"},
  };
  for (const auto& c : cases) {
    const ReplayRun run = runReplay(c.options + QStringList{path});
    EXPECT_EQ(run.exitCode, 0) << c.options.join(' ').toStdString() << ": " << run.err;
    EXPECT_EQ(run.out, c.expected) << c.options.join(' ').toStdString();
  }
  const ReplayRun wrong = runReplay({QStringLiteral("--timestamps=s"), path});
  EXPECT_EQ(wrong.exitCode, 2);
  EXPECT_EQ(wrong.out, "");
  EXPECT_NE(wrong.err.find("--timestamps: недопустимое значение «s»; допустимы: ms, us, delta"), std::string::npos)
      << wrong.err;
}

TEST_F(ReplayCommand, ReadsStandardInputWithoutAFile) {
  const ReplayRun run = runReplay({}, kCapture);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "Hi\nok\n>> AT\n--- Отключено\n");
}

// A line that cannot be read is named on stderr and skipped: the lines after it are still
// played, and the status says that something was skipped.
TEST_F(ReplayCommand, AMalformedLineIsNamedAndTheReplayGoesOn) {
  const struct {
    std::string line;
    const char* reason;
  } cases[] = {
      {"{\"rx\": \"7G\"}", "«rx»: Недопустимый символ \"G\""},
      {"{\"rx\": ", "JSON оборван"},
      {"[\"rx\", \"41\"]", "не объект JSON"},
      {"{\"bogus\": true}", "неизвестный ключ «bogus»"},
      {"{\"rx\": \"41\", \"tx\": \"42\"}", "в строке и «rx», и «tx»"},
      {"{\"rx\": 65}", "«rx» должно быть строкой"},
      {"{\"display\": {\"maxRows\": \"many\"}}", "«display»: ключ \"maxRows\": ожидается целое число"},
      {"{\"rx\":\"43 0A\",\"x\":1e400}", "число вне допустимого диапазона"},
      {"{\"rx\":\"43\",\"x\":" + std::string(100000, '[') + std::string(100000, ']') + "}",
       "JSON вложен глубже 128 уровней"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    const ReplayRun run = runReplay({write("{\"rx\": \"41\"}\n\n" + c.line + "\n{\"rx\": \"42\"}\n")});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.err.starts_with("quorl replay: строка 3: " + std::string(c.reason))) << run.err;
    EXPECT_EQ(run.out, "AB\n");
  }

  // Every bad line is named, each once.
  const ReplayRun two = runReplay({write("{\"rx\": 1}\n{\"rx\": \"41\"}\n[]\n")});
  EXPECT_EQ(two.exitCode, 2);
  EXPECT_EQ(two.err, "quorl replay: строка 1: «rx» должно быть строкой\nquorl replay: строка 3: не объект JSON\n");
  EXPECT_EQ(two.out, "A\n");
}

// A line past 16 MiB ends the replay, as it ends the read of a recording tab, and so does a
// failed read; neither is taken for the end of the capture.
TEST_F(ReplayCommand, AnEndlessLineOrAFailedReadEndsTheReplayWithAnError) {
  const std::string longNotice = "{\"notice\": \"" + std::string(16 * 1024 * 1024, 'x') + "\"}\n";
  const ReplayRun tooLong = runReplay({write("{\"rx\": \"41 0A\"}\n" + longNotice + "{\"rx\": \"42\"}\n")});
  EXPECT_EQ(tooLong.exitCode, 2);
  EXPECT_EQ(tooLong.err, "quorl replay: строка 2: длиннее 16 МиБ\n");
  EXPECT_EQ(tooLong.out, "A\n");

  const ReplayRun zeros = runReplay({QStringLiteral("/dev/zero")});
  EXPECT_EQ(zeros.exitCode, 2);
  EXPECT_EQ(zeros.err, "quorl replay: строка 1: длиннее 16 МиБ\n");

  const ReplayRun folder = runReplay({dir.path()});
  EXPECT_EQ(folder.exitCode, 1);
  EXPECT_EQ(folder.err, "quorl replay: запись прочитана не до конца: это папка, а не файл\n");
}

// JSON given on the command line is read like any other: refused with the reason, in Russian.
TEST_F(ReplayCommand, SettingsThatCannotBeReadAreRefused) {
  const struct {
    const char* settings;
    const char* message;
  } cases[] = {
      {"{\"fontSize\": 1e400}", "quorl replay: --settings не прочитаны: число вне допустимого диапазона (байт 18)\n"},
      {"[]", "quorl replay: --settings не прочитаны: не объект JSON\n"},
      {"{\"maxRows\": true}", "quorl replay: --settings не прочитаны: ключ \"maxRows\": ожидается целое число, а здесь true или false\n"},
  };
  for (const auto& c : cases) {
    const ReplayRun run = runReplay({"--settings", c.settings, write(kCapture)});
    EXPECT_EQ(run.exitCode, 2) << c.settings;
    EXPECT_EQ(run.err, c.message);
    EXPECT_EQ(run.out, "");
  }
}

TEST_F(ReplayCommand, AMissingFileIsReported) {
  const ReplayRun run = runReplay({dir.filePath("absent.jsonl")});
  EXPECT_NE(run.exitCode, 0);
  EXPECT_NE(run.err.find("absent.jsonl"), std::string::npos) << run.err;
}

}  // namespace
