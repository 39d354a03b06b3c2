// `quorl encode` run as a process: what it prints, on which stream, and its exit status.
#include <gtest/gtest.h>

#include <QProcess>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

namespace {

// Starts the built command-line program as a child process and compares its exit status, stdout
// and stderr with what is expected. One helper does the running and returns all three, so the
// tests themselves hold little more than tables of arguments and results. Every run is a new
// process, so no state passes from one case to the next. The encoding table demands exact output,
// while the help tests look only for fragments, which leaves the wording around them free to
// change.
constexpr int kProcessTimeoutMs = 30000;

struct ProcessResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Blocks until the child exits or the timeout passes. The checks are EXPECT because a gtest ASSERT
// cannot be used in a function that returns a value, so the caller's comparisons still run after a
// timeout. Both streams are passed on as raw bytes, which is why the Russian messages must match
// as UTF-8.
ProcessResult runQuorl(const QStringList& args) {
  QProcess p;
  p.start(QString::fromUtf8(QUORL_CLI_PATH), args);
  EXPECT_TRUE(p.waitForFinished(kProcessTimeoutMs)) << "quorl did not finish: " << QUORL_CLI_PATH;
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  return {p.exitCode(), p.readAllStandardOutput().toStdString(), p.readAllStandardError().toStdString()};
}

struct CliCase {
  const char* name;
  QStringList args;
  int exitCode;
  std::string out;
  std::string err;
};

TEST(QuorlEncode, PrintsBytesOrTheFormatError) {
  // With the defaults, AT#0D gives 41 54, then 0D from the escape, then 0D 0A from the ending,
  // hence two 0D in a row. In ASCII the letter Ж has no code and becomes 3F. Empty text is a
  // success that prints just the newline, while 7EF has three digits and ends with status 2.
  const std::vector<CliCase> cases = {
      {"defaults: text, escapes, CRLF, UTF-8", {"encode", "AT#0D"}, 0, "41 54 0D 0D 0A\n", ""},
      {"Cyrillic in Windows-1251", {"encode", "--encoding", "cp1251", "--ending", "none", "Привет"}, 0,
       "CF F0 E8 E2 E5 F2\n", ""},
      {"Cyrillic in UTF-8, = form", {"encode", "--ending=lf", "Ж"}, 0, "D0 96 0A\n", ""},
      {"ASCII replaces", {"encode", "--encoding", "ascii", "--ending", "cr", "Ж1"}, 0, "3F 31 0D\n", ""},
      {"escapes off, text as typed", {"encode", "--no-escapes", "--ending", "none", "AT\\r"}, 0,
       "41 54 5C 72\n", ""},
      {"hex mode adds no ending", {"encode", "--mode", "hex", "7E FF-22:44,0x10"}, 0, "7E FF 22 44 10\n", ""},
      {"text after -- may look like an option", {"encode", "--ending", "none", "--", "--x"}, 0, "2D 2D 78\n", ""},
      {"nothing to send", {"encode", "--ending", "none", ""}, 0, "\n", ""},
      {"odd hex digits", {"encode", "--mode", "hex", "7EF"}, 2, "", "Нечётное число HEX-цифр (3)\n"},
      {"bad hex character", {"encode", "--mode=hex", "7G"}, 2, "", "Недопустимый символ \"G\" в HEX-строке\n"},
  };
  for (const auto& c : cases) {
    const ProcessResult r = runQuorl(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.name << "\nstderr: " << r.err;
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
  }
}

TEST(QuorlEncode, RejectsBadOptionsWithStatusTwo) {
  // In order: no text, an unknown encoding, an option without its value, an unknown option, and a
  // second text.
  const std::vector<QStringList> cases = {
      {"encode"},
      {"encode", "--encoding", "koi8", "A"},
      {"encode", "--mode"},
      {"encode", "--frobnicate", "A"},
      {"encode", "A", "B"},
  };
  for (const auto& args : cases) {
    const ProcessResult r = runQuorl(args);
    EXPECT_EQ(r.exitCode, 2) << args.join(' ').toStdString();
    EXPECT_EQ(r.out, "") << args.join(' ').toStdString();
    EXPECT_NE(r.err.find("quorl encode: "), std::string::npos) << r.err;
  }
}

TEST(QuorlHelp, EachCommandDescribesItsOptions) {
  struct Case {
    QString command;
    std::vector<const char*> words;
  };
  const std::vector<Case> cases = {
      {"encode", {"--mode", "--encoding", "--ending", "--no-escapes", "cp1251", "crlf"}},
      {"decode", {"--outgoing", "--json"}},
      {"catalog", {"--json"}},
      {"build", {"--op", "--id"}},
      {"replay", {"--settings"}},
      {"monitor", {"--connection", "--password-env", "--passphrase-env", "--view", "--display",
                   "--send", "--timestamps"}},
      {"speedtest", {"--connection", "--password-env", "--passphrase-env", "--seconds", "--timeout-ms"}},
      {"sim", {"--listen", "--uptime"}},
      {"ports", {"--json", "by-id"}},
  };
  for (const Case& c : cases) {
    for (const QString& help : {QStringLiteral("--help"), QStringLiteral("-h")}) {
      const ProcessResult run = runQuorl({c.command, help});
      EXPECT_EQ(run.exitCode, 0) << c.command.toStdString();
      EXPECT_EQ(run.err, "") << c.command.toStdString();
      // The bracket after the name ties the match to the command's own usage line, not to a
      // mention elsewhere.
      EXPECT_NE(run.out.find("quorl " + c.command.toStdString() + " ["), std::string::npos) << run.out;
      for (const char* word : c.words) {
        EXPECT_NE(run.out.find(word), std::string::npos) << c.command.toStdString() << " " << word;
      }
    }
  }
}

TEST(QuorlHelp, TheTopLevelListsTheCommandsAndRefusesUnknownOnes) {
  const char* const names[] = {"build", "catalog", "decode", "encode", "monitor", "ports", "replay",
                               "sim", "speedtest"};
  for (const QStringList& args : {QStringList{"--help"}, QStringList{"help"}, QStringList{"-h"}}) {
    const ProcessResult top = runQuorl(args);
    EXPECT_EQ(top.exitCode, 0) << args.join(' ').toStdString();
    for (const char* name : names) {
      // The newline and two spaces require the name to start an indented line, and the space after
      // it stops a longer name from matching.
      EXPECT_NE(top.out.find(std::string("\n  ") + name + " "), std::string::npos) << name << top.out;
    }
  }
  // Without arguments the usage is an error report, so stdout stays empty.
  const ProcessResult bare = runQuorl({});
  EXPECT_EQ(bare.exitCode, 2);
  EXPECT_EQ(bare.out, "");
  EXPECT_NE(bare.err.find("encode"), std::string::npos) << "the usage goes to stderr: " << bare.err;

  // An unknown command is refused even when --help follows it.
  const ProcessResult unknown = runQuorl({"frobnicate", "--help"});
  EXPECT_EQ(unknown.exitCode, 2);
  EXPECT_EQ(unknown.out, "");
  EXPECT_NE(unknown.err.find("frobnicate"), std::string::npos) << unknown.err;
}

}  // namespace
