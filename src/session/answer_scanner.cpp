#include "session/answer_scanner.h"

#include <span>
#include <utility>

#include "core/off_thread.h"

namespace quorl {

AnswerScanner::AnswerScanner(QObject* parent) : QObject(parent) {}

AnswerScanner::~AnswerScanner() {
  _closing = true;
  _worker.waitForIdle();
}

void AnswerScanner::setPatterns(std::vector<StreamMatcher::Pattern> patterns, ByteCodec codec) {
  ++_generation;
  _skipping = false;
  _worker.post([this, patterns = std::move(patterns), codec] { _matcher.setPatterns(patterns, codec); });
}

void AnswerScanner::reset() {
  ++_generation;
  _skipping = false;
  _worker.post([this] { _matcher.reset(); });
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
    _worker.post([this] { _matcher.reset(); });
  }
  _backlog->fetch_add(chunk.size(), std::memory_order_relaxed);
  _worker.post([this, backlog = _backlog, chunk, generation = _generation] {
    if (_closing) return;  // the owner is going: nothing is searched any more
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(chunk.constData()),
                                              static_cast<std::size_t>(chunk.size()));
    auto hits = std::make_shared<std::vector<StreamMatcher::Hit>>(_matcher.feed(bytes));
    backlog->fetch_sub(chunk.size(), std::memory_order_relaxed);
    if (hits->empty() || _closing) return;
    // Back through the owner's mailbox; the owner waits for every job before it goes, and a job
    // still queued then is dropped with the mailbox.
    _mailbox->post([this, hits = std::move(hits), generation] {
      if (generation == _generation) Q_EMIT found(*hits);
    });
  });
}

}  // namespace quorl
