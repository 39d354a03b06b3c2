#pragma once
// Keeps the workspace document in "workspace.json" in the application-support directory, with a
// backup of the previous content, each written to a temporary file that is fsync'ed and renamed
// into place, and files that hold no document (damaged, blank, not UTF-8, unreadable) set aside
// rather than overwritten or backed up. Every file is private (0600). The file steps run on a
// single worker thread, one at a time, in the order they were asked for, under the data
// directory's write lock so that another process never interleaves with them; the event loop
// never waits on the disk.
#include <QObject>
#include <QString>
#include <QTimer>
#include <QCoroTask>
#include <optional>

#include "core/worker_thread.h"
#include "models/json.h"

namespace quorl {

class StorageService : public QObject {
  Q_OBJECT

 public:
  static constexpr int kDebounceMs = 600;  // delay of a debounced save after the last change

  explicit StorageService(QObject* parent = nullptr);
  // Waits for a save that is still in its file steps, so nothing is left half-written.
  ~StorageService() override;

  // The document of "workspace.json", else of the backup, else an empty object. Never fails.
  QCoro::Task<Json> load();
  // Writes `document` now (after any save already under way). Never reports a failure.
  QCoro::Task<> save(Json document);
  // Writes `document` 600 ms from now, replacing a delayed save not yet begun.
  void saveDebounced(Json document);
  // Writes the pending delayed save now, if there is one, and completes when it is on disk.
  QCoro::Task<> flush();

  // Writes the bytes of the file the last load() read its document from beside the main file
  // as "workspace.json.broken-" + stamp, exactly as they were, before any save asked for after
  // this call: a copy of a document the program could only partly use. Nothing without a load.
  void keepCopy();

  bool hasPendingSave() const { return _pending.has_value(); }
  // The main file's path ("" when the directory cannot be found or created). Resolved once.
  QString mainFile();
  // Renames `file` to its name + ".broken-" + local time stamp; keeps an older file of that
  // name by adding a counter, and makes the set-aside file private. Returns the new path, or ""
  // when the rename failed.
  static QString quarantine(const QString& file);
  // "2025-01-31T09-15-42": the local time stamp of a set-aside file.
  static QString brokenStamp();

 private:
  QString _dir();
  void _onDebounce();

  WorkerThread _io;  // one thread: saves never interleave
  QTimer _debounce;
  std::optional<Json> _pending;
  std::optional<QString> _mainFile;
  QByteArray _loadedBytes;  // of the document load() yielded
};

}  // namespace quorl
