/*
 * Holds the trusted host keys as a list read from a JSON file. Every change goes through _update,
 * which locks the directory, reads the file again, lets a callback edit the entries and writes
 * them back. check and the two OffLoop functions build a fresh store for each call, and the
 * OffLoop ones share one worker thread. A file that cannot be read or parsed stops the operation
 * with an error instead of passing for an empty list.
 */
#include "services/known_hosts.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cstdint>

#include "core/json_reader.h"
#include "core/off_thread.h"
#include "models/json.h"
#include "services/data_dir_lock.h"
#include "services/durable_file.h"

namespace quorl {

namespace {

constexpr const char* kDamagedText = "Файл доверенных ключей повреждён: %1";
constexpr const char* kUnreadableText = "Не удалось прочитать файл доверенных ключей %1: %2";
constexpr const char* kUnwritableText = "Не удалось сохранить доверенный ключ в %1: %2";
constexpr int kMaxPort = 65535;

// Host names ignore case but the port must match: "Gate":22 and "gate":22 are one gateway,
// "gate":22 and "gate":2222 are two.
bool sameGateway(const TrustedHostKey& key, const QString& host, int port) {
  return key.port == port && key.host.compare(host, Qt::CaseInsensitive) == 0;
}

std::vector<TrustedHostKey>::const_iterator findIn(const std::vector<TrustedHostKey>& entries,
                                                   const QString& host, int port) {
  return std::find_if(entries.begin(), entries.end(),
                      [&](const TrustedHostKey& key) { return sameGateway(key, host, port); });
}

// A non-empty string member of `item`, or nullopt.
std::optional<QString> textOf(const Json& item, const char* name, bool mayBeEmpty) {
  const auto it = item.find(name);
  if (it == item.end() || !it->is_string()) return std::nullopt;
  const std::string& text = it->get_ref<const std::string&>();
  if (text.empty() && !mayBeEmpty) return std::nullopt;
  return QString::fromStdString(text);
}

// Reads the file at `path`: its entries, or the error that makes it unusable.
ParsedKnownHosts readFile(const QString& path, std::optional<QString>* error) {
  QByteArray bytes;
  QString why;
  switch (DurableFile::read(path, &bytes, &why)) {
    case DurableFile::ReadStatus::missing:
      // No file yet means no keys yet: the result has no entries and no error, so it counts as
      // valid.
      return {};
    case DurableFile::ReadStatus::failed:
      *error = QString::fromUtf8(kUnreadableText).arg(path, why);
      return {{}, why.toStdString()};
    case DurableFile::ReadStatus::ok:
      break;
  }
  ParsedKnownHosts parsed = KnownHosts::parse(std::string_view(bytes.constData(), std::size_t(bytes.size())));
  if (!parsed.ok()) *error = QString::fromUtf8(kDamagedText).arg(path);
  return parsed;
}

}  // namespace

KnownHosts::KnownHosts(QString filePath) : _filePath(std::move(filePath)) {
  // On an error _entries stays empty, so callers must look at error() before taking a failed
  // find() to mean an unknown gateway.
  ParsedKnownHosts parsed = readFile(_filePath, &_error);
  if (parsed.ok()) _entries = std::move(parsed.entries);
}

QString KnownHosts::defaultFilePath() {
  return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
      .filePath(QLatin1String(kFileName));
}

ParsedKnownHosts KnownHosts::parse(std::string_view text) {
  std::string error;
  const std::optional<Json> read = JsonReader::parse(text, &error);
  if (!read) return {{}, error};
  const Json& document = *read;
  if (!document.is_object()) return {{}, "not a JSON object"};
  const auto hosts = document.find("hosts");
  if (hosts == document.end() || !hosts->is_array()) return {{}, "\"hosts\" is not an array"};

  ParsedKnownHosts parsed;
  // One bad entry rejects the whole text, including the entries already read. The index in the
  // message counts from 0, so a first entry lacking its host gives "entry 0: no host".
  for (std::size_t i = 0; i < hosts->size(); ++i) {
    const Json& item = (*hosts)[i];
    const std::string where = "entry " + std::to_string(i) + ": ";
    if (!item.is_object()) return {{}, where + "not an object"};
    const auto host = textOf(item, "host", false);
    // Only the key type may be an empty string, but the member must still be there.
    const auto keyType = textOf(item, "keyType", true);
    const auto fingerprint = textOf(item, "fingerprint", false);
    const auto port = item.find("port");
    if (!host) return {{}, where + "no host"};
    if (!keyType) return {{}, where + "no key type"};
    if (!fingerprint) return {{}, where + "no fingerprint"};
    // Values such as "22" or 22.0 fail here, since neither is a JSON integer.
    if (port == item.end() || !port->is_number_integer()) return {{}, where + "no port"};
    // Read as wide numbers first: a huge value must not wrap into the valid range.
    const bool inRange = port->is_number_unsigned()
                             ? port->get<std::uint64_t>() >= 1 && port->get<std::uint64_t>() <= kMaxPort
                             : port->get<std::int64_t>() >= 1 && port->get<std::int64_t>() <= kMaxPort;
    if (!inRange) return {{}, where + "port out of range"};
    TrustedHostKey key{*host, port->get<int>(), *keyType, *fingerprint};
    // The first entry for a gateway wins. Later ones are dropped here, and so vanish from the file
    // the next time it is written.
    if (findIn(parsed.entries, key.host, key.port) != parsed.entries.end()) continue;
    parsed.entries.push_back(std::move(key));
  }
  return parsed;
}

std::string KnownHosts::serialize(const std::vector<TrustedHostKey>& entries) {
  // Starts as an array so that an empty list is written as [], not as null, which parse would
  // reject.
  Json hosts = Json::array();
  for (const TrustedHostKey& key : entries) {
    hosts.push_back(Json{{"host", key.host.toStdString()},
                         {"port", key.port},
                         {"keyType", key.keyType.toStdString()},
                         {"fingerprint", key.fingerprint.toStdString()}});
  }
  return Json{{"hosts", std::move(hosts)}}.dump(4) + '\n';
}

// A gateway already in the file is answered from the first read, without lock or write. Only an
// unknown one goes through _update.
HostKeyCheck KnownHosts::check(const QString& filePath, const TrustedHostKey& shown) {
  KnownHosts store(filePath);
  const auto compare = [&](const TrustedHostKey& trusted) {
    // The fingerprint alone decides; a different key type with the same fingerprint still counts
    // as known.
    if (trusted.fingerprint == shown.fingerprint) return HostKeyCheck{HostKeyCheck::Outcome::known, trusted, {}};
    return HostKeyCheck{HostKeyCheck::Outcome::mismatch, trusted, {}};
  };
  if (store.error()) return HostKeyCheck{HostKeyCheck::Outcome::failed, {}, *store.error()};
  if (auto trusted = store.find(shown.host, shown.port)) return compare(*trusted);

  // First seen here: stored unless another process has trusted a key for it meanwhile.
  std::optional<TrustedHostKey> meanwhile;
  bool changed = false;
  const bool stored = store._update(
      [&](std::vector<TrustedHostKey>& entries) {
        // This second look runs under the lock, on entries just read again. If two processes meet
        // a new gateway together, the later one finds the earlier one's key here and compares with
        // it instead of adding a second entry.
        const auto it = findIn(entries, shown.host, shown.port);
        if (it != entries.end()) {
          // Copied, because `entries` does not outlive _update. Returning false then skips the
          // write.
          meanwhile = *it;
          return false;
        }
        entries.push_back(shown);
        return true;
      },
      &changed);
  if (!stored) return HostKeyCheck{HostKeyCheck::Outcome::failed, {}, store.error().value_or(QString())};
  if (meanwhile) return compare(*meanwhile);
  return HostKeyCheck{HostKeyCheck::Outcome::newlyTrusted, shown, {}};
}

namespace {
// The thread that reads and writes the trusted-keys file away from the event loop; made once and
// kept to the end of the process.
WorkerThread& keysWorker() {
  // A pointer that is never deleted, so no destructor runs for the worker while the process exits.
  static WorkerThread* const worker = new WorkerThread;
  return *worker;
}
}  // namespace

QCoro::Task<std::optional<QString>> KnownHosts::forgetOffLoop(QString filePath, QString host, int port) {
  // A named task: g++ 12 mishandles temporaries that live across a co_await.
  QCoro::Task<std::optional<QString>> forgetting =
      runOffThread(keysWorker(), [filePath, host, port]() -> std::optional<QString> {
        KnownHosts store(filePath);
        if (store.error()) return store.error();
        // forget() returns false both when nothing was stored and when the file could not be
        // changed; only the second sets error().
        if (!store.forget(host, port) && store.error()) return store.error();
        return std::nullopt;
      });
  std::optional<QString> failure = co_await forgetting;
  co_return failure;
}

// The parameters are taken by value, so the coroutine and the worker's lambda own their data even
// after the caller's arguments are gone.
QCoro::Task<HostKeyCheck> KnownHosts::checkOffLoop(QString filePath, TrustedHostKey shown) {
  WorkerThread& worker = keysWorker();
  // A named task: g++ 12 mishandles temporaries that live across a co_await.
  QCoro::Task<HostKeyCheck> checking = runOffThread(worker, [filePath, shown] { return check(filePath, shown); });
  HostKeyCheck result = co_await checking;
  co_return result;
}

// Searches the entries in memory, as of the last read or successful _update; it does not look at
// the file again.
std::optional<TrustedHostKey> KnownHosts::find(const QString& host, int port) const {
  const auto it = findIn(_entries, host, port);
  if (it == _entries.end()) return std::nullopt;
  return *it;
}

bool KnownHosts::trust(const TrustedHostKey& key) {
  bool changed = false;
  return _update(
      [&](std::vector<TrustedHostKey>& entries) {
        // Removing before adding keeps one entry per gateway. A replaced key moves to the end of
        // the list, and the file is written even if the key is the same as before.
        std::erase_if(entries, [&](const TrustedHostKey& k) { return sameGateway(k, key.host, key.port); });
        entries.push_back(key);
        return true;
      },
      &changed);
}

bool KnownHosts::forget(const QString& host, int port) {
  bool changed = false;
  const bool ok = _update(
      [&](std::vector<TrustedHostKey>& entries) {
        // The number of removed entries tells _update whether a write is needed: 0 leaves the file
        // untouched.
        return std::erase_if(entries, [&](const TrustedHostKey& k) { return sameGateway(k, host, port); }) > 0;
      },
      &changed);
  return ok && changed;
}

bool KnownHosts::_update(const std::function<bool(std::vector<TrustedHostKey>&)>& change, bool* changed) {
  *changed = false;
  const QString dir = QFileInfo(_filePath).absolutePath();
  const auto unwritable = [&](const QString& why) {
    _error = QString::fromUtf8(kUnwritableText).arg(_filePath, why);
    return false;
  };
  // The lock file lives in this folder, so the folder has to exist before the lock can be taken.
  if (!QDir().mkpath(dir)) return unwritable(QStringLiteral("не удалось создать папку %1").arg(dir));
  // Held until the function returns, so that reading, changing and writing form one step for other
  // processes. Releasing it earlier would let another writer's key be lost.
  const DataDirLock lock(dir);
  if (!lock.held()) return unwritable(lock.error());
  DurableFile::removeLeftovers(_filePath);

  // What the file holds now, with the changes of other processes since this store read it.
  std::optional<QString> readError;
  ParsedKnownHosts current = readFile(_filePath, &readError);
  // Leaves before `change` runs, so a damaged file is never overwritten and _entries keeps its
  // former content.
  if (readError) {
    _error = readError;
    return false;
  }
  std::vector<TrustedHostKey> entries = std::move(current.entries);
  if (change(entries)) {
    QString why;
    const std::string text = serialize(entries);
    // The edit was made on a local list, so a failed write leaves _entries as it was.
    if (!DurableFile::write(_filePath, QByteArray::fromStdString(text), &why)) return unwritable(why);
    *changed = true;
  }
  // Taken over even when `change` altered nothing, which brings in keys that other processes have
  // stored since the last read.
  _entries = std::move(entries);
  // Success also clears an older error, such as one from the constructor if the file has been
  // repaired since.
  _error.reset();
  return true;
}

}  // namespace quorl
