#pragma once
// The one way work leaves the event loop and comes back: a job runs on a `WorkerThread` and the
// coroutine that awaits it resumes on the thread that started it, through that thread's event
// queue.
//
// The queue to the worker is the standard library's, which the thread checker of `make tsan`
// sees. The way back is Qt's event queue, guarded inside a library that is not built with the
// checker, so `handOver`/`takeOver` tell it about the ordering Qt gives there; in every other
// build they compile to nothing.
#include <QCoroTask>
#include <QObject>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/worker_thread.h"

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif


namespace quorl {

// Everything this thread did before handOver(token) is seen by a thread after takeOver(token).
inline void handOver([[maybe_unused]] const void* token) {
#if defined(__SANITIZE_THREAD__)
  __tsan_release(const_cast<void*>(token));
#endif
}

inline void takeOver([[maybe_unused]] const void* token) {
#if defined(__SANITIZE_THREAD__)
  __tsan_acquire(const_cast<void*>(token));
#endif
}

// The end of a job as the starting thread learns it; touched only on that thread.
class OffThreadCompletion {
 public:
  bool isDone() const { return _done; }
  void finish() {
    _done = true;
    // Resumed coroutines may wait again or let this go: take the list first.
    const std::vector<std::coroutine_handle<>> waiters = std::exchange(_waiters, {});
    for (const std::coroutine_handle<> waiter : waiters) waiter.resume();
  }

  // Holds a plain pointer: the awaiting coroutine keeps the completion alive, and a temporary
  // awaiter must not own anything (g++ 12 may destroy a co_await temporary twice).
  struct Awaiter {
    OffThreadCompletion* completion;
    bool await_ready() const noexcept { return completion->_done; }
    void await_suspend(std::coroutine_handle<> waiter) { completion->_waiters.push_back(waiter); }
    void await_resume() const noexcept {}
  };

 private:
  bool _done = false;
  std::vector<std::coroutine_handle<>> _waiters;
};

// Where another thread hands work back to this object's thread: `post` may be called from any
// thread; the job then runs here, in the order posted, seeing everything the poster did before
// posting. Jobs still queued when the mailbox goes are dropped with it. (Qt's own queued calls
// fill their storage after any mark the caller could set, which the thread checker then reports.)
class OwnerMailbox : public QObject {
 public:
  using QObject::QObject;
  void post(std::function<void()> job);

 protected:
  bool event(QEvent* event) override;
};

// The object of this thread that receives the ends of its jobs (made on first use, kept).
QObject* offThreadReceiver();
// Called by the worker as its last step: the receiver's thread finishes `completion`.
void postCompletion(QObject* receiver, std::shared_ptr<OffThreadCompletion> completion);
// Lets `worker` finish what it was given and resumes, now, the flows of this thread that wait
// for jobs already done: for an owner going away, when the event loop may never turn again.
void finishOffThreadJobs(WorkerThread& worker);

// A job started on a worker whose end is awaited later (or never): `finished()` resumes once the
// job has returned, with everything it did visible. Copies share the one job.
class OffThreadRun {
 public:
  OffThreadRun() = default;
  explicit OffThreadRun(std::shared_ptr<OffThreadCompletion> completion) : _completion(std::move(completion)) {}

  // Resumes at once when nothing was started. Holds its own share, so the run may go away.
  QCoro::Task<> finished() const { return _finished(_completion); }

 private:
  static QCoro::Task<> _finished(std::shared_ptr<OffThreadCompletion> completion) {
    if (!completion) co_return;
    co_await OffThreadCompletion::Awaiter{completion.get()};
  }

  std::shared_ptr<OffThreadCompletion> _completion;
};

// Starts `job` on `worker`, behind the jobs it was given before; see OffThreadRun. The calling
// thread must run an event loop for the end to be heard.
template <typename Job>
OffThreadRun startOffThread(WorkerThread& worker, Job job) {
  auto completion = std::make_shared<OffThreadCompletion>();
  // The job's captures go, and the completion leaves, before the end is told: nothing of the
  // job is touched on the worker once the starting thread may resume.
  worker.post([job = std::optional<Job>(std::move(job)), completion, receiver = offThreadReceiver()]() mutable {
    (*job)();
    job.reset();
    postCompletion(receiver, std::move(completion));
  });
  return OffThreadRun(std::move(completion));
}

// Runs `job` on `worker` and returns what it returned.
template <typename Job, typename Result = std::invoke_result_t<Job&>>
QCoro::Task<Result> runOffThread(WorkerThread& worker, Job job) {
  if constexpr (std::is_void_v<Result>) {
    const OffThreadRun run = startOffThread(worker, std::move(job));
    co_await run.finished();
  } else {
    auto slot = std::make_shared<std::optional<Result>>();
    const OffThreadRun run = startOffThread(worker, [job = std::move(job), slot]() mutable { slot->emplace(job()); });
    co_await run.finished();
    co_return std::move(**slot);
  }
}

}  // namespace quorl
