#pragma once
// A tab that shows a capture file (see capture.h) instead of a link. It is read-only: no link,
// nothing to send, not stored in the workspace; the panels show it like a live session, with
// its own display settings, and a change of them rebuilds the rows from the recorded bytes.
//
// The file is read on a worker thread into a terminal buffer whose rows carry the recorded
// times, and that buffer is handed to the session whole when the read ends: the event loop never
// parses or decodes the file, however large. Meanwhile `changed()` reports the progress. A
// malformed line leaves a notice that names it in its place and the read goes on; a line longer
// than kMaxLineBytes or a failed read ends it, with a notice. A file larger than the buffer's
// limits leaves its newest rows, and `statusText()` says so.
#include <QCoroTask>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "session/capture.h"
#include "session/session_controller.h"

namespace quorl {

struct RecordingReadState;

class RecordingSession : public SessionController {
  Q_OBJECT

 public:
  static constexpr int kProgressMs = 100;  // how often a read under way reports
  // A line longer than this (no line break for 16 MiB) is not a capture line.
  static constexpr std::size_t kMaxLineBytes = kMaxCaptureLineBytes;

  // `path`: the capture file. The tab is titled with the file's name.
  RecordingSession(std::string id, QString path, QObject* parent = nullptr);
  ~RecordingSession() override;

  // Whether the file at `path` can be read, found out on a worker thread: none when it can,
  // else the Russian text that says why not.
  static QCoro::Task<std::optional<QString>> check(QString path);

  // Reads the file on a worker thread, then shows its rows. Only the first call reads.
  QCoro::Task<> read();

  const QString& path() const { return _path; }
  QString fileName() const;
  // From the first read() until its rows are shown.
  bool loading() const { return _loading; }
  // Share of the file read so far, 0..1.
  double progress() const;
  // The first line (1 = the first) that could not be read, or none; how many could not.
  std::optional<std::uint64_t> badLine() const { return _badLine; }
  std::uint64_t badLineCount() const { return _badLines; }
  // Whether the rows shown now are all the rows of the recording (false: only the newest fit).
  bool showsAll() const;
  // The status bar's line about the recording: the progress while reading, then why the read
  // stopped early and whether only the newest rows are shown; "" when there is nothing to say.
  QString statusText() const;

  void dispose() override;

 private:
  void _report();

  QString _path;
  std::shared_ptr<RecordingReadState> _shared;  // with the worker that reads
  QTimer _progressTicker;
  bool _started = false;
  bool _loading = false;
  std::optional<std::uint64_t> _badLine;
  std::uint64_t _badLines = 0;
  QString _badText;   // the notice of the first line that could not be read
  QString _stopText;  // why the read ended early, or ""
  // What the read left: whether rows were lost already, whether the history that a settings
  // change rebuilds from lost records, and the buffer's reset count then.
  bool _rowsLost = false;
  bool _historyLost = false;
  std::uint64_t _readResets = 0;
};

}  // namespace quorl
