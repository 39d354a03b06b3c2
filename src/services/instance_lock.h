#pragma once
// One window per data directory: the window takes this lock before it reads anything, and a
// second window on the same data finds it taken and quits without touching the files. An
// advisory lock (flock) on "instance.lock" in the data directory; the kernel drops it when the
// holder exits or dies, so a crashed window never blocks the next start.
#include <QString>

namespace quorl {

class InstanceLock {
 public:
  static constexpr const char* kFileName = "instance.lock";
  static constexpr const char* kAlreadyRunningMessage =
      "QUORL-Terminal уже запущен: второе окно с теми же данными не откроется.";

  enum class State {
    held,           // this process is the one window on the data
    heldElsewhere,  // another window holds it
    failed,         // the lock file cannot be made or locked
  };

  // Tries once, without waiting; creates `dataDir` when it is missing.
  explicit InstanceLock(const QString& dataDir);
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  State state() const { return _state; }
  bool held() const { return _state == State::held; }
  // kAlreadyRunningMessage when another window holds the lock; what failed when it failed;
  // "" when held.
  QString message() const;

 private:
  int _fd = -1;
  State _state = State::failed;
  QString _error;
};

}  // namespace quorl
