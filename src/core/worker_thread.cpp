#include "core/worker_thread.h"

#include <utility>

namespace quorl {

WorkerThread::~WorkerThread() {
  {
    const std::lock_guard lock(_mutex);
    _stopping = true;
  }
  _wake.notify_one();
  if (_thread.joinable()) _thread.join();
}

void WorkerThread::post(std::function<void()> job) {
  {
    const std::lock_guard lock(_mutex);
    _jobs.push_back(std::move(job));
    if (!_thread.joinable()) _thread = std::thread([this] { _run(); });
  }
  _wake.notify_one();
}

void WorkerThread::waitForIdle() {
  std::unique_lock lock(_mutex);
  _idle.wait(lock, [this] { return _jobs.empty() && !_busy; });
}

void WorkerThread::_run() {
  std::unique_lock lock(_mutex);
  for (;;) {
    _wake.wait(lock, [this] { return _stopping || !_jobs.empty(); });
    if (_jobs.empty()) return;  // stopping with nothing left to do
    std::function<void()> job = std::move(_jobs.front());
    _jobs.pop_front();
    _busy = true;
    lock.unlock();
    job();
    job = nullptr;  // its captures go before the caller can hear that the job is done
    lock.lock();
    _busy = false;
    if (_jobs.empty()) _idle.notify_all();
  }
}

}  // namespace quorl
