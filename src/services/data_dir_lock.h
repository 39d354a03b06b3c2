#pragma once
// The write lock of the data directory: an advisory lock (flock) on "write.lock" in it, held for
// each write of the workspace or the trusted keys, so that two processes on the same data (two
// windows, the window and the `quorl` command) never interleave their file steps. Blocks until
// the lock is free: take it only on a worker thread. The kernel drops it when the holder dies.
#include <QString>

namespace quorl {

class DataDirLock {
 public:
  static constexpr const char* kFileName = "write.lock";

  // Takes the lock of `dir` (which must exist), waiting as long as another holder keeps it.
  explicit DataDirLock(const QString& dir);
  ~DataDirLock();
  DataDirLock(const DataDirLock&) = delete;
  DataDirLock& operator=(const DataDirLock&) = delete;

  bool held() const { return _fd >= 0; }
  // What failed when the lock is not held, and its errno code.
  const QString& error() const { return _error; }
  int errorCode() const { return _errorCode; }

 private:
  int _fd = -1;
  QString _error;
  int _errorCode = 0;
};

}  // namespace quorl
