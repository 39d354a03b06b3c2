#pragma once
// Looks for the automatic answers' patterns in received data on a thread of its own, so that a
// fast link is not slowed by the search: the event loop only hands each chunk over (shared, not
// copied) and gets the matches back through a queued call. Chunks are searched in the order
// given. Should the search fall behind by more than kMostBacklogBytes, further chunks are not
// searched until it catches up (the stream then restarts there, and `fellBehind` tells so once).
#include <QByteArray>
#include <QObject>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/off_thread.h"
#include "core/worker_thread.h"
#include "session/stream_matcher.h"

namespace quorl {

class AnswerScanner : public QObject {
  Q_OBJECT

 public:
  static constexpr qint64 kMostBacklogBytes = 16 * 1024 * 1024;

  explicit AnswerScanner(QObject* parent = nullptr);
  ~AnswerScanner() override;

  // New patterns; the stream so far and matches not yet told are forgotten.
  void setPatterns(std::vector<StreamMatcher::Pattern> patterns, ByteCodec codec);
  // Forgets the stream so far and the matches not yet told.
  void reset();
  void feed(const QByteArray& chunk);
  // Bytes given that were not searched because the search had fallen behind.
  qint64 skippedBytes() const { return _skippedBytes; }

 Q_SIGNALS:
  // On the owner's thread, in the order the chunks were given.
  void found(const std::vector<StreamMatcher::Hit>& hits);
  void fellBehind();

 private:
  // Touched only by the jobs of `_worker`, which run one after the other on its thread.
  StreamMatcher _matcher;
  std::shared_ptr<std::atomic<qint64>> _backlog = std::make_shared<std::atomic<qint64>>(0);
  std::atomic<bool> _closing = false;  // the owner is going: jobs still queued tell nothing more
  OwnerMailbox* _mailbox = new OwnerMailbox(this);  // where the matches come back
  std::uint64_t _generation = 0;
  bool _skipping = false;
  qint64 _skippedBytes = 0;
  WorkerThread _worker;  // last: it finishes its jobs and ends before the members they use go
};

}  // namespace quorl
