#include "services/storage_service.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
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
// no later save copies it over the backup or replaces it. `missing` and `damaged` tell which of
// the two ways it yielded nothing; `read` takes the bytes of a document it yields.
std::optional<Json> tryRead(const QString& path, bool mayRename, bool* missing, bool* damaged, QByteArray* read) {
  QByteArray bytes;
  const DurableFile::ReadStatus status = DurableFile::read(path, &bytes);
  *missing = status == DurableFile::ReadStatus::missing;
  if (status == DurableFile::ReadStatus::missing) return std::nullopt;
  if (status == DurableFile::ReadStatus::ok) {
    if (auto doc = parseDocument(bytes)) {
      *read = std::move(bytes);
      return doc;
    }
  }
  *damaged = true;
  if (mayRename) StorageService::quarantine(path);
  return std::nullopt;
}

struct WriteOutcome {
  bool ok = false;
  QString reason;
};

WriteOutcome failure(const QString& reason) { return {false, reason}; }

// The file steps of one save; runs on the storage thread, under the data directory's lock.
WriteOutcome writeDocument(const QString& mainPath, const QByteArray& text) {
  const QFileInfo info(mainPath);
  const DataDirLock lock(info.absolutePath());
  if (!lock.held()) return failure(DurableFile::describe(lock.errorCode()));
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
      if (StorageService::quarantine(mainPath).isEmpty()) {  // never overwrite what could not be kept
        return failure(QStringLiteral("повреждённый файл рабочего пространства не удаётся отложить"));
      }
      break;
  }
  // The rename replaces the main file in one step: a reader sees the old or the new document.
  if (!DurableFile::write(mainPath, text)) return failure(DurableFile::describe(errno));
  return {true, {}};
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
  _retry.setSingleShot(true);
  connect(&_retry, &QTimer::timeout, this, &StorageService::_onRetry);
}

StorageService::~StorageService() {
  // Saves still queued are written, and the flows waiting for them end here rather than at an
  // event-loop turn that may not come; they no longer report to the service.
  *_alive = false;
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
  _loadReport = LoadReport{};
  const QString main = mainFile();
  if (main.isEmpty()) {
    _loadReport.noDirectory = true;
    co_return Json::object();
  }
  const QString backup = QFileInfo(main).dir().filePath(kBackupName);
  struct Found {
    std::optional<Json> doc;
    QByteArray bytes;
    LoadReport report;
  };
  // Tasks are named locals: g++ 12 destroys temporaries of a co_await expression twice.
  QCoro::Task<Found> reading = runOffThread(_io, [main, backup]() -> Found {
    // Under the lock: another process is never caught between its renames, and a file set
    // aside here is not one it is about to replace.
    const DataDirLock lock(QFileInfo(main).absolutePath());
    Found found;
    LoadReport& report = found.report;
    bool backupMissing = true;
    if ((found.doc = tryRead(main, lock.held(), &report.mainMissing, &report.mainDamaged, &found.bytes))) {
      report.source = LoadReport::Source::main;
    } else if ((found.doc = tryRead(backup, lock.held(), &backupMissing, &report.backupDamaged, &found.bytes))) {
      report.source = LoadReport::Source::backup;
    }
    return found;
  });
  Found found = co_await reading;
  _loadReport = found.report;
  _loadedBytes = std::move(found.bytes);
  co_return found.doc ? std::move(*found.doc) : Json::object();
}

QCoro::Task<bool> StorageService::save(Json document) {
  _debounce.stop();
  _pending.reset();
  return _write(encode(document));
}

QCoro::Task<bool> StorageService::_write(QByteArray text) {
  // A newer document is on its way: a retry of an older one would only be overwritten, or,
  // written after it, go back in time.
  _retry.stop();
  const quint64 number = ++_saves;
  const std::shared_ptr<bool> alive = _alive;
  const QString main = mainFile();
  WriteOutcome outcome = failure(QStringLiteral("не удаётся создать папку рабочего пространства"));
  if (!main.isEmpty()) {
    QCoro::Task<WriteOutcome> writing = runOffThread(_io, [main, text] { return writeDocument(main, text); });
    outcome = co_await writing;
    if (!*alive) co_return outcome.ok;
  }
  _settle(number, text, outcome.ok ? QString() : outcome.reason);
  co_return outcome.ok;
}

void StorageService::_settle(quint64 number, const QByteArray& text, const QString& reason) {
  if (reason.isEmpty()) {
    if (_unsavedNumber <= number) {
      _unsaved.reset();
      _retryMs = kRetryFirstMs;
    }
    if (!_unsaved) _setProblem({});
    return;
  }
  if (number >= _unsavedNumber) {
    _unsaved = text;
    _unsavedNumber = number;
  }
  _setProblem(reason);
  // Saves finish in the order they were asked for: only the newest one asks for a retry, and
  // only when no delayed save will write a newer document anyway.
  if (number == _saves && !_pending) {
    _retry.start(_retryMs);
    _retryMs = std::min(2 * _retryMs, kRetryMaxMs);
  }
}

void StorageService::_setProblem(const QString& reason) {
  if (reason == _problem) return;
  _problem = reason;
  Q_EMIT saveProblemChanged();
}

void StorageService::_onRetry() {
  if (_pending || !_unsaved) return;  // a newer document is due anyway
  _write(*_unsaved);  // nobody waits; a failure asks for the next retry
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
  _retry.stop();  // the newer document is due first; its failure would ask again
  _debounce.start();
}

void StorageService::_onDebounce() {
  if (!_pending) return;
  Json doc = std::move(*_pending);
  _pending.reset();
  save(std::move(doc));  // nobody waits; saves are queued on the storage thread
}

QCoro::Task<bool> StorageService::flush() {
  const std::shared_ptr<bool> alive = _alive;
  if (_pending) {
    Json doc = std::move(*_pending);
    _pending.reset();
    QCoro::Task<bool> saving = save(std::move(doc));
    co_return co_await saving;
  }
  if (_unsaved && _unsavedNumber == _saves) {  // a failed save gets its next try now, unless a newer one is under way
    QCoro::Task<bool> retrying = _write(*_unsaved);
    co_return co_await retrying;
  }
  // The saves under way finish before a job queued behind them.
  QCoro::Task<> waiting = runOffThread(_io, [] {});
  co_await waiting;
  co_return *alive && !_unsaved;
}

}  // namespace quorl
