#pragma once
// The file steps that survive a crash at any moment: a file is written whole to a temporary file
// of a name no other writer uses, flushed to the disk and renamed over its target, so that a
// reader sees the old content or the new, never a mix. Every file written here is private to the
// user (0600): the workspace and the trusted keys can hold secrets and pins.
#include <QByteArray>
#include <QString>

namespace quorl {

class DurableFile {
 public:
  static constexpr int kPrivateMode = 0600;  // read and write for the owner only

  enum class ReadStatus { ok, missing, failed };

  // Reads the whole file into `bytes`. `failed` (with `error` set) when it exists but cannot be
  // opened or read, for example a directory in its place.
  static ReadStatus read(const QString& path, QByteArray* bytes, QString* error = nullptr);

  // Writes `bytes` to `path` through "<name>.tmp-<pid>-<random>" beside it: created 0600, written,
  // fsync'ed, renamed over `path`, then the directory is fsync'ed unless `syncDirectory` is
  // false. On failure the temporary file is removed, `path` is left as it was, `error` says
  // what failed and errno holds its code (for describe()).
  static bool write(const QString& path, const QByteArray& bytes, QString* error = nullptr,
                    bool syncDirectory = true);

  // The Russian words for why a file in a folder could not be written ("на диске нет места"),
  // for the window's messages.
  static QString describe(int errorCode);

  // Flushes the directory's entries (renames, new files) to the disk.
  static void syncDirectory(const QString& dir);

  // True for a name that `write` uses as a temporary file of `path` (or the ".tmp" of older
  // builds): such a file is never data.
  static bool isTemporaryOf(const QString& path, const QString& candidate);

  // Removes the temporary files of `path` that writers killed mid-write left behind. Call only
  // while holding the data directory's write lock: no live writer has one open then.
  static void removeLeftovers(const QString& path);
};

}  // namespace quorl
