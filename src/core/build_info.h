#pragma once
// The program's version, build number and build time, and the texts made from them.
#include <QDateTime>
#include <QString>
#include <QCoroTask>
#include <optional>

namespace quorl {

class BuildInfo {
 public:
  QString version = QStringLiteral("?");  // "?" when unknown
  QString buildNumber;                    // empty when there is none
  std::optional<QDateTime> buildTime;     // local time; none when unknown

  QString full() const;         // 1.4.2+17
  QString shortLabel() const;   // 1.4.2.17
  QString versionLine() const;  // 1.4.2 (сборка 17)
  QString builtAtLine() const;  // 28.09.2026, 21:58 or "неизвестно"
  // What `--version` prints: "PROGRAM 1.4.2 (сборка 17)" and "Собрано 28.09.2026, 21:58",
  // a line each.
  QString versionReport(const QString& program) const;

  // Version and build number from the build, the build time resolved as below. Never fails.
  static QCoro::Task<BuildInfo> load();
  // The build time: the build's own time text if set and valid, else the modification time of
  // "data/app.so" or "data/kernel_blob.bin" beside the executable, else none.
  static std::optional<QDateTime> resolveBuildTime(const QString& buildTimeText, const QString& executableDir);

  // The build's own time text, as the build stamp linked into the program gave it ("" when the
  // program carries none).
  static QString stampedBuildTime();

  // The process-wide value, "?" with no build time until start-up sets it.
  static BuildInfo& current();
};

// Called by the build stamp, a source generated at build time and linked into each program, while
// the program starts: it includes nothing, so it declares this function itself.
bool stampBuildTime(const char* buildTimeText);

}  // namespace quorl
