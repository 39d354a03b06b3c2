#include "core/off_thread.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

namespace quorl {

namespace {

class CompletionEvent : public QEvent {
 public:
  explicit CompletionEvent(std::shared_ptr<OffThreadCompletion> completion)
      : QEvent(type()), completion(std::move(completion)) {}

  static QEvent::Type type() {
    static const auto registered = static_cast<QEvent::Type>(QEvent::registerEventType());
    return registered;
  }

  std::shared_ptr<OffThreadCompletion> completion;
};

// The hand-over is marked on the receiver, not on the event: the event was made on the worker,
// so even reading its type must come after the take-over.
class CompletionReceiver : public QObject {
 protected:
  bool event(QEvent* event) override {
    takeOver(this);
    if (event->type() != CompletionEvent::type()) return QObject::event(event);
    static_cast<CompletionEvent*>(event)->completion->finish();
    return true;
  }
};

class JobEvent : public QEvent {
 public:
  explicit JobEvent(std::function<void()> job) : QEvent(type()), job(std::move(job)) {}

  static QEvent::Type type() {
    static const auto registered = static_cast<QEvent::Type>(QEvent::registerEventType());
    return registered;
  }

  std::function<void()> job;
};

}  // namespace

void OwnerMailbox::post(std::function<void()> job) {
  auto* event = new JobEvent(std::move(job));
  handOver(this);  // after the event is made: the receiving thread reads all of it
  QCoreApplication::postEvent(this, event);
}

bool OwnerMailbox::event(QEvent* event) {
  takeOver(this);
  if (event->type() != JobEvent::type()) return QObject::event(event);
  static_cast<JobEvent*>(event)->job();
  return true;
}

QObject* offThreadReceiver() {
  // Kept to the end of the thread: a job may end after everything that started it has gone.
  thread_local QObject* const receiver = new CompletionReceiver;
  return receiver;
}

void finishOffThreadJobs(WorkerThread& worker) {
  // Must come first: once the worker is idle, every job given before has posted its end, so the
  // next line can deliver them without an event loop.
  worker.waitForIdle();
  QCoreApplication::sendPostedEvents(offThreadReceiver(), CompletionEvent::type());
}

void postCompletion(QObject* receiver, std::shared_ptr<OffThreadCompletion> completion) {
  auto* event = new CompletionEvent(std::move(completion));
  handOver(receiver);
  QCoreApplication::postEvent(receiver, event);
}

}  // namespace quorl
