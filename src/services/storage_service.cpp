#include "services/storage_service.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <string>

#include "core/json_reader.h"
#include "core/off_thread.h"
#include "services/data_dir_lock.h"
#include "services/durable_file.h"

namespace quorl {

namespace {

constexpr const char* kMainName = "workspace.json";
constexpr const char* kBackupName = "workspace.bak.json";

// The document a workspace file's bytes hold: a JSON object in UTF-8 text. A blank text, bytes
// that are not UTF-8 and anything but an object are no document.
std::optional<Json> parseDocument(const QByteArray& bytes) {
  std::optional<Json> parsed = JsonReader::parse(std::string_view(bytes.constData(), std::size_t(bytes.size())));
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return parsed;
}

// Reads one workspace file; runs on the storage thread. A file that holds no document (damaged,
// blank, not UTF-8, unreadable) is set aside when `mayRename` (the write lock is held), so that
// no later save copies it over the backup or replaces it.
std::optional<Json> tryRead(const QString& path, bool mayRename, QByteArray* read) {
  QByteArray bytes;
  const DurableFile::ReadStatus status = DurableFile::read(path, &bytes);
  if (status == DurableFile::ReadStatus::missing) return std::nullopt;
  if (status == DurableFile::ReadStatus::ok) {
    if (auto doc = parseDocument(bytes)) {
      *read = std::move(bytes);
      return doc;
    }
  }
  if (mayRename) StorageService::quarantine(path);
  return std::nullopt;
}

// The file steps of one save; runs on the storage thread, under the data directory's lock.
void writeDocument(const QString& mainPath, const QByteArray& text) {
  const QFileInfo info(mainPath);
  const DataDirLock lock(info.absolutePath());
  if (!lock.held()) return;
  const QString backup = info.dir().filePath(kBackupName);
  DurableFile::removeLeftovers(mainPath);
  DurableFile::removeLeftovers(backup);

  // The previous document becomes the backup, written as carefully as the main file: the old
  // backup stays until the new one is complete. A main file with no document in it is set
  // aside instead, so the good backup is kept and nothing unreadable is lost.
  QByteArray previous;
  switch (DurableFile::read(mainPath, &previous)) {
    case DurableFile::ReadStatus::missing:
      break;
    case DurableFile::ReadStatus::ok:
      if (parseDocument(previous)) {
        DurableFile::write(backup, previous, nullptr, /*syncDirectory=*/false);  // a failure does not stop the save
        break;
      }
      [[fallthrough]];
    case DurableFile::ReadStatus::failed:
      if (StorageService::quarantine(mainPath).isEmpty()) return;  // never overwrite what could not be kept
      break;
  }
  // The rename replaces the main file in one step: a reader sees the old or the new document.
  DurableFile::write(mainPath, text);
}

QByteArray encode(const Json& document) {
  std::string text = document.dump(2, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace);
  text += '\n';
  return QByteArray::fromStdString(text);
}

QString freeBrokenName(const QString& file) {
  const QString base = file + ".broken-" + StorageService::brokenStamp();
  QString target = base;
  for (int n = 2; QFileInfo::exists(target); ++n) target = base + "-" + QString::number(n);
  return target;
}

}  // namespace

StorageService::StorageService(QObject* parent) : QObject(parent) {
  _debounce.setSingleShot(true);
  _debounce.setInterval(kDebounceMs);
  connect(&_debounce, &QTimer::timeout, this, &StorageService::_onDebounce);
}

StorageService::~StorageService() {
  // Saves still queued are written, and the flows waiting for them end here rather than at an
  // event-loop turn that may not come.
  finishOffThreadJobs(_io);
}

QString StorageService::_dir() {
  const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  if (dir.isEmpty() || !QDir().mkpath(dir)) return {};
  return dir;
}

QString StorageService::mainFile() {
  if (!_mainFile) {
    const QString dir = _dir();
    if (dir.isEmpty()) return {};  // tried again on the next call
    _mainFile = QDir(dir).filePath(kMainName);
  }
  return *_mainFile;
}

QString StorageService::brokenStamp() {
  QString stamp = QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
  stamp.replace(':', '-').replace('.', '-');
  return stamp.left(19);
}

QString StorageService::quarantine(const QString& file) {
  const QString target = freeBrokenName(file);
  if (!QFile::rename(file, target)) return {};
  // A set-aside document may hold secrets: it stays private even if an older build left it open.
  if (QFileInfo(target).isFile()) QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
  return target;
}

QCoro::Task<Json> StorageService::load() {
  const QString main = mainFile();
  if (main.isEmpty()) co_return Json::object();
  const QString backup = QFileInfo(main).dir().filePath(kBackupName);
  // Tasks are named locals: g++ 12 destroys temporaries of a co_await expression twice.
  using Read = std::pair<std::optional<Json>, QByteArray>;
  QCoro::Task<Read> reading = runOffThread(_io, [main, backup]() -> Read {
    // Under the lock: another process is never caught between its renames, and a file set
    // aside here is not one it is about to replace.
    const DataDirLock lock(QFileInfo(main).absolutePath());
    QByteArray bytes;
    if (auto doc = tryRead(main, lock.held(), &bytes)) return {std::move(doc), std::move(bytes)};
    auto doc = tryRead(backup, lock.held(), &bytes);
    return {std::move(doc), std::move(bytes)};
  });
  Read read = co_await reading;
  _loadedBytes = std::move(read.second);
  co_return read.first ? std::move(*read.first) : Json::object();
}

QCoro::Task<> StorageService::save(Json document) {
  _debounce.stop();
  _pending.reset();
  const QString main = mainFile();
  if (main.isEmpty()) co_return;
  QCoro::Task<> writing = runOffThread(_io, [main, text = encode(document)] { writeDocument(main, text); });
  co_await writing;
}

void StorageService::keepCopy() {
  const QString main = mainFile();
  if (main.isEmpty() || _loadedBytes.isEmpty()) return;
  startOffThread(_io, [main, text = _loadedBytes] {
    const DataDirLock lock(QFileInfo(main).absolutePath());
    if (lock.held()) DurableFile::write(freeBrokenName(main), text);
  });
}

void StorageService::saveDebounced(Json document) {
  _pending = std::move(document);
  _debounce.start();
}

void StorageService::_onDebounce() {
  if (!_pending) return;
  Json doc = std::move(*_pending);
  _pending.reset();
  save(std::move(doc));  // nobody waits; saves are queued on the storage thread
}

QCoro::Task<> StorageService::flush() {
  if (!_pending) co_return;
  Json doc = std::move(*_pending);
  _pending.reset();
  co_await save(std::move(doc));
}

}  // namespace quorl
