/*
 * Copies an old trusted-keys file byte for byte to the current place if nothing is there yet. The
 * overload with two paths does the work, checking once without the lock and again under it; the
 * one without arguments only supplies the default paths. The content is not parsed here, so a
 * damaged old file is copied as it stands.
 */
#include "services/legacy_known_hosts.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "services/data_dir_lock.h"
#include "services/durable_file.h"
#include "services/known_hosts.h"

namespace quorl {

namespace {
constexpr const char* kLegacyDirName = "quorl";
}  // namespace

LegacyKnownHostsAdoption adoptLegacyKnownHosts(const QString& legacyFile, const QString& currentFile) {
  using Outcome = LegacyKnownHostsAdoption::Outcome;
  // Cheap checks first: nearly every start has nothing to do and takes no lock.
  if (QFileInfo::exists(currentFile) || !QFileInfo::exists(legacyFile)) return {};
  const QString dir = QFileInfo(currentFile).absolutePath();
  if (!QDir().mkpath(dir)) return {Outcome::failed, QStringLiteral("cannot create %1").arg(dir)};
  // This is the lock in the new file's directory, the same one KnownHosts takes for its updates,
  // so the two cannot write at once.
  const DataDirLock lock(dir);
  if (!lock.held()) return {Outcome::failed, lock.error()};
  // Another process may have written the new file while this one waited for the lock.
  if (QFileInfo::exists(currentFile)) return {};
  QByteArray bytes;
  QString error;
  switch (DurableFile::read(legacyFile, &bytes, &error)) {
    case DurableFile::ReadStatus::missing:
      // The old file can vanish between the first check and this read; then there is nothing to
      // copy.
      return {};
    case DurableFile::ReadStatus::failed:
      return {Outcome::failed, error};
    case DurableFile::ReadStatus::ok:
      break;
  }
  if (!DurableFile::write(currentFile, bytes, &error)) return {Outcome::failed, error};
  return {Outcome::copied, {}};
}

LegacyKnownHostsAdoption adoptLegacyKnownHosts() {
  const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  const QString legacy = QDir(dataHome).filePath(QLatin1String(kLegacyDirName) + QLatin1Char('/') +
                                                 QLatin1String(KnownHosts::kFileName));
  return adoptLegacyKnownHosts(legacy, KnownHosts::defaultFilePath());
}

}  // namespace quorl
