#include "session/answer_scanner.h"

#include <span>

namespace quorl {

class AnswerScanner::Worker : public QObject {
 public:
  StreamMatcher matcher;
};

AnswerScanner::AnswerScanner(QObject* parent) : QObject(parent), _worker(new Worker) {
  _thread.setObjectName(QStringLiteral("answer-scanner"));
  _worker->moveToThread(&_thread);
  _thread.start();
}

AnswerScanner::~AnswerScanner() {
  _thread.quit();
  _thread.wait();
  delete _worker;  // its thread is over: nothing runs on it any more
}

void AnswerScanner::setPatterns(std::vector<StreamMatcher::Pattern> patterns, ByteCodec codec) {
  ++_generation;
  _skipping = false;
  QMetaObject::invokeMethod(
      _worker, [worker = _worker, patterns = std::move(patterns), codec] { worker->matcher.setPatterns(patterns, codec); },
      Qt::QueuedConnection);
}

void AnswerScanner::reset() {
  ++_generation;
  _skipping = false;
  QMetaObject::invokeMethod(_worker, [worker = _worker] { worker->matcher.reset(); }, Qt::QueuedConnection);
}

void AnswerScanner::feed(const QByteArray& chunk) {
  if (chunk.isEmpty()) return;
  if (_backlog->load(std::memory_order_relaxed) > kMostBacklogBytes) {
    _skippedBytes += chunk.size();
    if (!_skipping) {
      _skipping = true;
      Q_EMIT fellBehind();
    }
    return;
  }
  if (_skipping) {  // caught up: what was skipped is a gap in the stream
    _skipping = false;
    QMetaObject::invokeMethod(_worker, [worker = _worker] { worker->matcher.reset(); }, Qt::QueuedConnection);
  }
  _backlog->fetch_add(chunk.size(), std::memory_order_relaxed);
  QMetaObject::invokeMethod(
      _worker,
      [this, worker = _worker, backlog = _backlog, chunk, generation = _generation] {
        const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(chunk.constData()),
                                                  static_cast<std::size_t>(chunk.size()));
        std::vector<StreamMatcher::Hit> hits = worker->matcher.feed(bytes);
        backlog->fetch_sub(chunk.size(), std::memory_order_relaxed);
        if (hits.empty()) return;
        // `this` outlives the worker's thread (its destructor waits for it), and a call still
        // queued when it goes is dropped with it.
        QMetaObject::invokeMethod(
            this,
            [this, hits = std::move(hits), generation] {
              if (generation == _generation) Q_EMIT found(hits);
            },
            Qt::QueuedConnection);
      },
      Qt::QueuedConnection);
}

}  // namespace quorl
