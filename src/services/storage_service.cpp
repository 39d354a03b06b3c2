#include "services/storage_service.h"

#include <QCoroFuture>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QtConcurrent/QtConcurrentRun>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace quorl {

namespace {

constexpr const char* kMainName = "workspace.json";
constexpr const char* kBackupName = "workspace.bak.json";
constexpr const char* kTempSuffix = ".tmp";

// Outcome of reading one workspace file.
std::optional<Json> tryRead(const QString& path) {
  QFile file(path);
  if (!file.exists()) return std::nullopt;
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;  // unreadable: left in place
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) return std::nullopt;
  file.close();

  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = decoder.decode(bytes);
  if (decoder.hasError()) return std::nullopt;  // not UTF-8: left in place
  if (text.trimmed().isEmpty()) return std::nullopt;  // blank: left in place

  Json parsed = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded() || !parsed.is_object()) {
    StorageService::quarantine(path);
    return std::nullopt;
  }
  return parsed;
}

bool writeDurably(const QString& path, const std::string& text) {
  const QByteArray native = QFile::encodeName(path);
  const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      ::close(fd);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  const bool synced = ::fsync(fd) == 0;
  return ::close(fd) == 0 && synced;
}

void syncDirectory(const QString& dir) {
  const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// The file steps of one save; runs on the storage thread.
void writeDocument(const QString& mainPath, const std::string& text) {
  const QFileInfo info(mainPath);
  const QString backup = info.dir().filePath(kBackupName);
  if (QFile::exists(mainPath)) {
    QFile::remove(backup);
    QFile::copy(mainPath, backup);  // a failed backup copy does not stop the save
  }
  const QString temp = mainPath + kTempSuffix;
  if (!writeDurably(temp, text)) return;
  // rename(2) replaces the main file in one step: a reader sees the old or the new document.
  if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(mainPath).constData()) != 0) {
    return;
  }
  syncDirectory(info.absolutePath());
}

}  // namespace

StorageService::StorageService(QObject* parent) : QObject(parent) {
  _io.setMaxThreadCount(1);
  _io.setExpiryTimeout(-1);
  _debounce.setSingleShot(true);
  _debounce.setInterval(kDebounceMs);
  connect(&_debounce, &QTimer::timeout, this, &StorageService::_onDebounce);
}

StorageService::~StorageService() { _io.waitForDone(); }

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
  const QString base = file + ".broken-" + brokenStamp();
  QString target = base;
  for (int n = 2; QFileInfo::exists(target); ++n) target = base + "-" + QString::number(n);
  return QFile::rename(file, target) ? target : QString();
}

QCoro::Task<Json> StorageService::load() {
  const QString main = mainFile();
  if (main.isEmpty()) co_return Json::object();
  const QString backup = QFileInfo(main).dir().filePath(kBackupName);
  // The future is a named local: g++ 12 destroys temporaries of a co_await expression twice.
  QFuture<std::optional<Json>> reading = QtConcurrent::run(&_io, [main, backup]() -> std::optional<Json> {
    if (auto doc = tryRead(main)) return doc;
    return tryRead(backup);
  });
  std::optional<Json> doc = co_await reading;
  co_return doc ? std::move(*doc) : Json::object();
}

QCoro::Task<> StorageService::save(Json document) {
  _debounce.stop();
  _pending.reset();
  const QString main = mainFile();
  if (main.isEmpty()) co_return;
  std::string text = document.dump(2, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace);
  text += '\n';
  QFuture<void> writing = QtConcurrent::run(&_io, [main, text = std::move(text)] { writeDocument(main, text); });
  co_await writing;
}

void StorageService::keepCopy(const Json& document) {
  const QString main = mainFile();
  if (main.isEmpty()) return;
  std::string text = document.dump(2, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace);
  text += '\n';
  (void)QtConcurrent::run(&_io, [main, text = std::move(text)] {
    const QString base = main + ".broken-" + brokenStamp();
    QString target = base;
    for (int n = 2; QFileInfo::exists(target); ++n) target = base + "-" + QString::number(n);
    writeDurably(target, text);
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
