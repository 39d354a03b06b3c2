#pragma once
// Keeps the workspace document in "workspace.json" in the application-support directory, with a
// backup of the previous content, each written to a temporary file that is fsync'ed and renamed
// into place, and files that hold no document (damaged, blank, not UTF-8, unreadable) set aside
// rather than overwritten or backed up. Every file is private (0600). The file steps run on a
// single worker thread, one at a time, in the order they were asked for, under the data
// directory's write lock so that another process never interleaves with them; the event loop
// never waits on the disk.
//
// A save that fails (a read-only folder, a full disk, no lock) is never taken for done: the
// service keeps the document, says why in saveProblem() (Russian, for the window) and tries again
// after 1 s, 2 s, 4 s … up to 30 s until a save succeeds, which clears the problem. What load()
// found (a damaged main file, the backup used) is told by loadReport() for the window to say.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QCoroTask>
#include <memory>
#include <optional>

#include "core/worker_thread.h"
#include "models/json.h"

namespace quorl {

// What load() found in the workspace files.
struct LoadReport {
  enum class Source { none, main, backup };
  Source source = Source::none;  // where the document came from; none: an empty one
  bool mainDamaged = false;      // the main file was there but held no document
  bool backupDamaged = false;    // so was the backup (read only when the main file held none)
  bool mainMissing = true;       // there was no main file
  bool noDirectory = false;      // the application-support directory could not be made
};

class StorageService : public QObject {
  Q_OBJECT

 public:
  static constexpr int kDebounceMs = 600;  // delay of a debounced save after the last change
  static constexpr int kRetryFirstMs = 1000;  // first retry of a failed save, doubled each time
  static constexpr int kRetryMaxMs = 30000;   // the longest wait between retries

  explicit StorageService(QObject* parent = nullptr);
  // Waits for a save that is still in its file steps, so nothing is left half-written.
  ~StorageService() override;

  // The document of "workspace.json", else of the backup, else an empty object. Never fails;
  // loadReport() tells what it found.
  QCoro::Task<Json> load();
  const LoadReport& loadReport() const { return _loadReport; }
  // Writes `document` now (after any save already under way). Completes with whether it is on
  // disk; a failure is kept for retrying (see saveProblem()).
  QCoro::Task<bool> save(Json document);
  // Writes `document` 600 ms from now, replacing a delayed save not yet begun.
  void saveDebounced(Json document);
  // Writes the pending delayed save now, or else tries a failed one again at once, and waits for
  // the saves under way. Completes with whether everything asked for is on disk.
  QCoro::Task<bool> flush();

  // Why the last save failed, in Russian ("на диске нет места"); "" while saves succeed.
  const QString& saveProblem() const { return _problem; }
  // A failed save waits for its retry.
  bool retryPending() const { return _retry.isActive(); }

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

 Q_SIGNALS:
  // saveProblem() changed: a save failed (or failed for another reason), or one succeeded again.
  void saveProblemChanged();

 private:
  QString _dir();
  void _onDebounce();
  void _onRetry();
  QCoro::Task<bool> _write(QByteArray text);
  // Takes in the end of save `number`: `reason` (Russian) is "" when it was written.
  void _settle(quint64 number, const QByteArray& text, const QString& reason);
  void _setProblem(const QString& reason);

  WorkerThread _io;  // one thread: saves never interleave
  QTimer _debounce;
  QTimer _retry;
  std::optional<Json> _pending;
  std::optional<QString> _mainFile;
  LoadReport _loadReport;
  // The text of the newest save that failed, kept until a save after it succeeds.
  std::optional<QByteArray> _unsaved;
  quint64 _unsavedNumber = 0;
  quint64 _saves = 0;  // saves asked for so far; each one's number
  int _retryMs = kRetryFirstMs;
  QString _problem;
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
  QByteArray _loadedBytes;  // of the document load() yielded
};

}  // namespace quorl
