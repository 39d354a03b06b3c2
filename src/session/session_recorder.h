#pragma once
// Records a session's traffic to a JSON-lines capture file (session/capture.h): the display
// settings as the first line, then received and sent chunks exactly as they crossed the link
// (a line per received chunk, with the time it arrived), notices, display changes and clears,
// each with the time the output stamped it.
//
// The session hands each line over as it feeds its output; the lines of one event-loop turn go
// to the recording writer thread as one job, which formats and writes them (RecordingFile), so
// nothing is formatted or written on the event loop and the file trails the output by at most
// that turn. The writer is one thread for every recording of the process; it finishes the jobs
// it was given before the process ends.
//
// A failure (disk full, folder gone, no permission, a writer that cannot keep up) stops the
// recording and is told through `failed` and `failure()`. The path is kept after a stop, so that
// recording again appends to the same file.
#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/off_thread.h"
#include "session/recording_file.h"

namespace quorl {

struct RecordingOutcome;

class SessionRecorder : public QObject {
  Q_OBJECT

 public:
  // Bytes handed to the writer and not yet written beyond which the recording gives up rather
  // than hold an ever larger backlog in memory.
  static constexpr std::uint64_t kMaxBacklogBytes = 64ull * 1024 * 1024;

  explicit SessionRecorder(QObject* parent = nullptr);
  // Stops; what was handed over is still written.
  ~SessionRecorder() override;

  // Records to `path` from now on, appending when the file exists; the first line holds
  // `display`. A recording already running stops first.
  void start(const QString& path, RowTime now, const DisplaySettings& display);
  // Stops; what was handed over is still written. Nothing when not recording.
  void stop();

  bool active() const { return static_cast<bool>(_file); }
  // The file of the current or last recording; empty before the first.
  const QString& path() const { return _path; }
  // Bytes in the file as the writer last reported them.
  std::uint64_t fileBytes() const { return _fileBytes; }
  // Why the last recording stopped by itself (Russian), until the next start.
  const std::optional<QString>& failure() const { return _failure; }

  // ---- the lines; ignored while not recording ----
  void received(RowTime arrived, const QByteArray& chunk);
  void sent(RowTime time, const QByteArray& bytes, bool newRow);
  void notice(RowTime time, std::string_view text);
  void displaySettings(RowTime time, const DisplaySettings& display);
  void cleared(RowTime time);

  // Blocks until the writer has written everything handed to it so far, and tells the
  // recorders now: for the end of a program that will not run its event loop again, and tests.
  static void waitForWriter();

 Q_SIGNALS:
  // Started, stopped or the file grew.
  void changed();
  // The recording stopped by itself; `reason` is Russian ("нет места на диске").
  void failed(const QString& reason);

 private:
  void _add(RecordingEntry entry);
  void _post();
  QCoro::Task<> _awaitWrite(OffThreadRun run, std::shared_ptr<RecordingOutcome> outcome,
                            std::uint64_t generation, std::uint64_t weight);
  void _fail(const QString& reason);

  QString _path;
  std::shared_ptr<RecordingFile> _file;  // touched on the writer only; set while recording
  std::uint64_t _generation = 0;         // one per start
  std::vector<RecordingEntry> _pending;  // lines of this turn, not yet handed to the writer
  bool _postQueued = false;
  std::uint64_t _backlogBytes = 0;  // handed to the writer, not yet written
  std::uint64_t _fileBytes = 0;
  std::optional<QString> _failure;
};

}  // namespace quorl
