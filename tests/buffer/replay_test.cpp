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

TEST_F(ReplayCommand, TimestampsPrintTheRecordedTimes) {
  // 18:20:01.250999 at +03:00 is 15:20:01.250 in UTC, with the microseconds cut off. The notice
  // has no "t" and prints the time of the line before it.
  const std::string capture =
      "{\"t\": \"2026-12-15T18:20:01.250999+03:00\", \"rx\": \"48 69 0A\"}\n"
      "{\"notice\": \"без времени\"}\n"
      "{\"t\": \"2026-12-15T15:21:00.5Z\", \"tx\": \"41 54 0A\", \"newRow\": true}\n";
  const ReplayRun stamped = runReplay({QStringLiteral("--timestamps"), write(capture)});
  EXPECT_EQ(stamped.exitCode, 0) << stamped.err;
  EXPECT_EQ(stamped.out,
            "[15:20:01.250] Hi\n[15:20:01.250] --- без времени\n[15:21:00.500] >> AT\n");
  const ReplayRun plain = runReplay({write(capture)});
  EXPECT_EQ(plain.out, "Hi\n--- без времени\n>> AT\n");
}

TEST_F(ReplayCommand, ReadsStandardInputWithoutAFile) {
  const ReplayRun run = runReplay({}, kCapture);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "Hi\nok\n>> AT\n--- Отключено\n");
}

TEST_F(ReplayCommand, AMalformedLineExitsWithStatus2AndItsNumber) {
  const char* badLines[] = {
      "{\"rx\": \"7G\"}",                  // not hex
      "{\"rx\": ",                         // not JSON
      "[\"rx\", \"41\"]",                  // not an object
      "{\"bogus\": true}",                 // no action
      "{\"rx\": \"41\", \"tx\": \"42\"}",  // two actions
      "{\"rx\": 65}",                      // wrong type
      "{\"display\": {\"maxRows\": \"many\"}}",
  };
  for (const char* bad : badLines) {
    // The bad line is the third: the empty second line is skipped as data but still counted.
    const ReplayRun run = runReplay({write("{\"rx\": \"41\"}\n\n" + std::string(bad) + "\n{\"rx\": \"42\"}\n")});
    EXPECT_EQ(run.exitCode, 2) << bad;
    EXPECT_NE(run.err.find("line 3"), std::string::npos) << bad << " → " << run.err;
    // The valid first line must not be printed either.
    EXPECT_EQ(run.out, "") << bad;
  }
}

TEST_F(ReplayCommand, AMissingFileIsReported) {
  const ReplayRun run = runReplay({dir.filePath("absent.jsonl")});
  EXPECT_NE(run.exitCode, 0);
  EXPECT_NE(run.err.find("absent.jsonl"), std::string::npos) << run.err;
}

}  // namespace
