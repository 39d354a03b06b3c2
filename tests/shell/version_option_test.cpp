// `--version` of both programs: version, build number and build time on stdout, status 0, and no
// window: it answers with no display at all.
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace quorl {
namespace {

// status stays -1 unless the program ended by itself, so a crash, a failed start or a timeout
// can't pass for exit code 0. After a timeout out and err stay empty as well.
struct Finished {
  int status = -1;
  QString out;
  QString err;
};

Finished runWithoutDisplay(const QString& program, const QStringList& args) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Only the child's copy of the environment loses these. QT_QPA_PLATFORM has to go too: a value
  // such as offscreen, set for the test run, would let a program that needs a window start and
  // hide the dependency.
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(name);
  QProcess process;
  process.setProcessEnvironment(env);
  process.start(program, args);
  Finished run;
  // False on a timeout and also when the program could not be started. The second wait lets a
  // killed child end before the QProcess is destroyed.
  if (!process.waitForFinished(20000)) {
    process.kill();
    process.waitForFinished();
    return run;
  }
  if (process.exitStatus() == QProcess::NormalExit) run.status = process.exitCode();
  run.out = QString::fromUtf8(process.readAllStandardOutput());
  run.err = QString::fromUtf8(process.readAllStandardError());
  return run;
}

TEST(VersionOptionTest, BothProgramsPrintVersionBuildAndBuildTimeWithoutADisplay) {
  // Escaped because it becomes part of a pattern, where a bare dot would match any character.
  const QString version = QRegularExpression::escape(QStringLiteral(QUORL_VERSION));
  const QString build = QStringLiteral(QUORL_BUILD_NUMBER);
  // With an empty build number the bracketed part is absent altogether, not printed empty.
  const QString versionLine = build.isEmpty() ? version
                                              : version + QStringLiteral(" \\(сборка ") +
                                                    QRegularExpression::escape(build) + QStringLiteral("\\)");
  const struct {
    const char* program;
    // These names go into the pattern unescaped by the loop, so brackets are escaped here by hand.
    const char* name;
  } cases[] = {{QUORL_CLI_PATH, "quorl \\(QUORL-Terminal\\)"}, {QUORL_TERMINAL_PATH, "QUORL-Terminal"}};
  QStringList builtLines;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    const Finished run = runWithoutDisplay(QString::fromUtf8(c.program), {QStringLiteral("--version")});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    const QRegularExpression expected(QStringLiteral("^") + QString::fromUtf8(c.name) + QStringLiteral(" ") +
                                      versionLine +
                                      QStringLiteral("\n(Собрано \\d\\d\\.\\d\\d\\.\\d{4}, \\d\\d:\\d\\d)\n$"));
    const QRegularExpressionMatch match = expected.match(run.out);
    ASSERT_TRUE(match.hasMatch()) << run.out.toStdString();
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
    // Group 1 is the build time line, kept so that the two programs can be compared after the
    // loop.
    builtLines << match.captured(1);
  }
  // One stamp for both programs of a build.
  EXPECT_EQ(builtLines.value(0), builtLines.value(1));
}

TEST(VersionOptionTest, WindowHelpNamesItsOptionsWithoutADisplay) {
  const Finished run = runWithoutDisplay(QStringLiteral(QUORL_TERMINAL_PATH), {QStringLiteral("--help")});
  EXPECT_EQ(run.status, 0) << run.err.toStdString();
  EXPECT_TRUE(run.out.startsWith(QStringLiteral("Использование: quorl-terminal"))) << run.out.toStdString();
  EXPECT_TRUE(run.out.contains(QStringLiteral("--version"))) << run.out.toStdString();
}

}  // namespace
}  // namespace quorl
