#include "session/session_recorder.h"

#include <QFile>
#include <QPointer>
#include <QSignalBlocker>

#include <algorithm>
#include <utility>

#include "core/worker_thread.h"

namespace quorl {

// What one job of the writer reports back: the file's size after it, or why it failed; and the
// lines it wrote, so that their chunks are freed on the thread that allocated them (freeing them
// on the writer makes it contend with the event loop's allocations for the allocator's lock).
struct RecordingOutcome {
  std::uint64_t size = 0;
  std::optional<std::string> failure;
  std::vector<RecordingEntry> written;
};

namespace {

// One thread writes every recording of the process, in the order the lines were handed over.
// Destroyed at the process's end, after it has finished the jobs it holds: a recording is
// complete even when the event loop never turns again.
WorkerThread& recordingWriter() {
  static WorkerThread writer;
  return writer;
}

const QString kBacklogReason = QStringLiteral("запись не успевает за потоком данных");

}  // namespace

SessionRecorder::SessionRecorder(QObject* parent) : QObject(parent) {}

SessionRecorder::~SessionRecorder() {
  if (!_file) return;
  // No signals from a recorder going away: the same as stop(), quietly.
  const QSignalBlocker quiet(this);
  stop();
}

void SessionRecorder::start(const QString& path, RowTime now, const DisplaySettings& display) {
  stop();
  _path = path;
  _failure.reset();
  _fileBytes = 0;
  _backlogBytes = 0;
  ++_generation;
  _file = std::make_shared<RecordingFile>(QFile::encodeName(path).toStdString());
  RecordingEntry first;
  first.action = CaptureLine::Action::display;
  first.time = now;
  first.display = display;
  _add(std::move(first));
  Q_EMIT changed();
}

void SessionRecorder::stop() {
  if (!_file) return;
  _post();
  // Closed once the writer has written what it holds for this file.
  startOffThread(recordingWriter(), [file = std::move(_file)] { file->close(); });
  _file.reset();
  Q_EMIT changed();
}

void SessionRecorder::received(RowTime arrived, const QByteArray& chunk) {
  if (!_file) return;
  RecordingEntry entry;
  entry.action = CaptureLine::Action::rx;
  entry.time = arrived;
  entry.pieces.push_back(chunk);
  _add(std::move(entry));
}

void SessionRecorder::sent(RowTime time, const QByteArray& bytes, bool newRow) {
  if (!_file) return;
  RecordingEntry entry;
  entry.action = CaptureLine::Action::tx;
  entry.time = time;
  entry.pieces.push_back(bytes);
  entry.newRow = newRow;
  _add(std::move(entry));
}

void SessionRecorder::notice(RowTime time, std::string_view text) {
  if (!_file) return;
  RecordingEntry entry;
  entry.action = CaptureLine::Action::notice;
  entry.time = time;
  entry.notice = std::string(text);
  _add(std::move(entry));
}

void SessionRecorder::displaySettings(RowTime time, const DisplaySettings& display) {
  if (!_file) return;
  RecordingEntry entry;
  entry.action = CaptureLine::Action::display;
  entry.time = time;
  entry.display = display;
  _add(std::move(entry));
}

void SessionRecorder::cleared(RowTime time) {
  if (!_file) return;
  RecordingEntry entry;
  entry.action = CaptureLine::Action::clear;
  entry.time = time;
  _add(std::move(entry));
}

void SessionRecorder::waitForWriter() { finishOffThreadJobs(recordingWriter()); }

void SessionRecorder::_add(RecordingEntry entry) {
  _backlogBytes += entry.weight();
  _pending.push_back(std::move(entry));
  if (_backlogBytes > kMaxBacklogBytes) {
    _fail(kBacklogReason);
    return;
  }
  // The lines of this turn of the event loop go to the writer together, at its end.
  if (!_postQueued) {
    _postQueued = true;
    QMetaObject::invokeMethod(this, [this] {
      _postQueued = false;
      _post();
    }, Qt::QueuedConnection);
  }
}

void SessionRecorder::_post() {
  if (_pending.empty() || !_file) return;
  std::uint64_t weight = 0;
  for (const RecordingEntry& entry : _pending) weight += entry.weight();
  auto outcome = std::make_shared<RecordingOutcome>();
  OffThreadRun run = startOffThread(
      recordingWriter(), [file = _file, lines = std::exchange(_pending, {}), outcome]() mutable {
        outcome->failure = file->append(lines);
        outcome->size = file->size();
        outcome->written = std::move(lines);
      });
  _awaitWrite(std::move(run), std::move(outcome), _generation, weight);
}

QCoro::Task<> SessionRecorder::_awaitWrite(OffThreadRun run, std::shared_ptr<RecordingOutcome> outcome,
                                           std::uint64_t generation, std::uint64_t weight) {
  QPointer<SessionRecorder> self(this);
  co_await run.finished();
  if (!self || generation != _generation) co_return;
  _backlogBytes -= std::min(weight, _backlogBytes);
  if (outcome->failure) {
    // Also after a stop: the last lines did not make it into the file.
    if (!_failure) _fail(QString::fromStdString(*outcome->failure));
    co_return;
  }
  if (outcome->size != _fileBytes) {
    _fileBytes = outcome->size;
    Q_EMIT changed();
  }
}

void SessionRecorder::_fail(const QString& reason) {
  _pending.clear();
  if (_file) startOffThread(recordingWriter(), [file = std::move(_file)] { file->close(); });
  _file.reset();
  _failure = reason;
  Q_EMIT failed(reason);
  Q_EMIT changed();
}

}  // namespace quorl
