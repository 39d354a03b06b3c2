#include "core/build_info.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace quorl {

namespace {
// Set during static initialisation by the stamp, so a plain pointer: no object to construct first.
const char*& stampText() {
  static const char* text = "";
  return text;
}
}  // namespace

bool stampBuildTime(const char* buildTimeText) {
  stampText() = buildTimeText ? buildTimeText : "";
  return true;
}

QString BuildInfo::stampedBuildTime() { return QString::fromUtf8(stampText()); }

QString BuildInfo::full() const {
  return buildNumber.isEmpty() ? version : version + "+" + buildNumber;
}

QString BuildInfo::shortLabel() const {
  return buildNumber.isEmpty() ? version : version + "." + buildNumber;
}

QString BuildInfo::versionLine() const {
  return buildNumber.isEmpty() ? version : version + " (сборка " + buildNumber + ")";
}

QString BuildInfo::builtAtLine() const {
  if (!buildTime || !buildTime->isValid()) return QStringLiteral("неизвестно");
  return buildTime->toString(QStringLiteral("dd.MM.yyyy, HH:mm"));
}

QString BuildInfo::versionReport(const QString& program) const {
  return program + " " + versionLine() + "\nСобрано " + builtAtLine() + "\n";
}

std::optional<QDateTime> BuildInfo::resolveBuildTime(const QString& buildTimeText,
                                                     const QString& executableDir) {
  if (!buildTimeText.isEmpty()) {
    // The whole text must match: "2026-09-28T21:58:00" parses, but a trailing "Z" makes it invalid
    // and the files below decide.
    QDateTime parsed = QDateTime::fromString(buildTimeText, QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
    if (parsed.isValid()) return parsed;  // no zone given: local time
  }
  if (executableDir.isEmpty()) return std::nullopt;
  for (const char* relative : {"data/app.so", "data/kernel_blob.bin"}) {
    const QFileInfo file(QDir(executableDir).filePath(QDir::toNativeSeparators(relative)));
    if (file.exists()) {
      const QDateTime modified = file.lastModified();
      if (modified.isValid()) return modified;
      // The first file that exists decides, so the second is not tried even here.
      return std::nullopt;
    }
  }
  return std::nullopt;
}

QCoro::Task<BuildInfo> BuildInfo::load() {
  BuildInfo info;
  info.version = QStringLiteral(QUORL_VERSION);
  info.buildNumber = QStringLiteral(QUORL_BUILD_NUMBER);
  if (info.version.isEmpty()) info.version = QStringLiteral("?");
  const QString exeDir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
  info.buildTime = resolveBuildTime(stampedBuildTime(), exeDir);
  co_return info;
}

BuildInfo& BuildInfo::current() {
  // Constructed on the first call, so other static initialisers can use it too.
  static BuildInfo value;
  return value;
}

}  // namespace quorl
