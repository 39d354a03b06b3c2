#pragma once
// One background thread that runs jobs in the order they were given. Blocking work (files,
// devices, the key store) goes here so that the event loop never waits for it.
//
// Built on the standard library's thread, mutex and condition variable, so the thread checker
// of `make tsan` sees every hand-over between the caller and the worker.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace quorl {

class WorkerThread {
 public:
  WorkerThread() = default;
  // Waits for the jobs already given, then ends the thread.
  ~WorkerThread();
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // Queues `job`; the thread starts with the first job.
  void post(std::function<void()> job);
  // Waits until every job given so far has returned.
  void waitForIdle();

 private:
  void _run();

  std::mutex _mutex;
  std::condition_variable _wake;
  std::condition_variable _idle;
  std::deque<std::function<void()>> _jobs;
  bool _busy = false;
  bool _stopping = false;
  std::thread _thread;
};

}  // namespace quorl
