#include "session/recording_session.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include "core/off_thread.h"
#include "core/worker_thread.h"
#include "session/capture.h"

namespace quorl {

namespace {

constexpr std::size_t kBlockBytes = 1024 * 1024;  // read from the file at a time

// One thread for every recording: reads run one after another. Kept for the life of the
// process; a read whose tab has gone stops at its next line.
WorkerThread& readerThread() {
  static WorkerThread* const worker = new WorkerThread;
  return *worker;
}

QString fileNameOf(const QString& path) { return QFileInfo(path).fileName(); }

QString describeErrno(int error) {
  switch (error) {
    case ENOENT: return QStringLiteral("файл не найден");
    case EACCES:
    case EPERM: return QStringLiteral("нет доступа к файлу");
    case EISDIR: return QStringLiteral("это папка, а не файл");
    default:
      return QStringLiteral("ошибка %1 (%2)").arg(error).arg(QString::fromLocal8Bit(std::strerror(error)));
  }
}

QString openFailure(const QString& path, int error) {
  return QStringLiteral("Не удалось открыть запись «") + fileNameOf(path) + QStringLiteral("»: ") +
         describeErrno(error);
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Opens a regular file for reading; sets errno (EISDIR for a folder) when it cannot.
File openForReading(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return nullptr;
  if (S_ISDIR(info.st_mode)) {
    errno = EISDIR;
    return nullptr;
  }
  return File(std::fopen(path.c_str(), "rb"));
}

// What a read on the worker leaves for the event loop.
struct ReadOutcome {
  std::unique_ptr<CapturePlayer> player;  // its buffer holds the rows; none when not opened
  std::optional<QString> failure;         // the file could not be opened any more
  std::optional<std::uint64_t> badLine;  // the first line that could not be read
  std::uint64_t badLines = 0;
  QString badText;   // what the notice of the first such line says
  QString stopText;  // why the read ended before the end of the file, or ""
  bool rowsLost = false;
  bool historyLost = false;
};

}  // namespace

// What the event loop and the worker that reads share.
struct RecordingReadState {
  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> done{0};  // bytes read
  std::atomic<std::uint64_t> size{0};  // bytes in the file
};

namespace {

// The worker's part: every line of the file through a player, until the end, a line too long
// to be one, a failed read or a stop request. A malformed line leaves a notice in its place.
ReadOutcome readCapture(const std::string& path, const QString& shownPath, DisplaySettings settings,
                        RecordingReadState& shared);

}  // namespace

RecordingSession::RecordingSession(std::string id, QString path, QObject* parent)
    : SessionController(SerialConfig{}, std::move(id), fileNameOf(path).toStdString(), SessionOptions{}, parent),
      _path(std::move(path)),
      _shared(std::make_shared<RecordingReadState>()) {
  _setReadOnly();
  _progressTicker.setInterval(kProgressMs);
  QObject::connect(&_progressTicker, &QTimer::timeout, this, &RecordingSession::_report);
}

RecordingSession::~RecordingSession() { _shared->stop = true; }

void RecordingSession::dispose() {
  _shared->stop = true;
  _progressTicker.stop();
  SessionController::dispose();
}

QString RecordingSession::fileName() const { return fileNameOf(_path); }

double RecordingSession::progress() const {
  if (!_loading) return _started ? 1.0 : 0.0;
  const std::uint64_t size = _shared->size;
  return size == 0 ? 0.0 : std::min(1.0, double(_shared->done) / double(size));
}

bool RecordingSession::showsAll() const {
  const TerminalBuffer& rows = buffer();
  if (_loading || rows.historyRecords() == 0) return true;  // nothing read yet, or cleared
  if (rows.trimmedCount() > 0) return false;
  // Rebuilt since the read (a settings change): from a history that may have lost records.
  if (rows.resetCount() != _readResets) return !_historyLost;
  return !_rowsLost;
}

QString RecordingSession::statusText() const {
  if (_loading) {
    // A file of unknown size (a pipe) reads without a share.
    if (_shared->size == 0) return QStringLiteral("Чтение записи…");
    return QStringLiteral("Чтение записи… %1 %").arg(int(progress() * 100));
  }
  QStringList parts;
  if (_badLines == 1) parts.append(_badText);
  if (_badLines > 1) parts.append(QStringLiteral("Не прочитано строк записи: %1, первая — %2").arg(_badLines).arg(*_badLine));
  if (!_stopText.isEmpty()) parts.append(_stopText);
  if (!showsAll()) parts.append(QStringLiteral("Показаны последние %1 строк записи").arg(buffer().rowCount()));
  return parts.join(QStringLiteral(" · "));
}

void RecordingSession::_report() {
  if (!disposed()) Q_EMIT changed();
}

QCoro::Task<std::optional<QString>> RecordingSession::check(QString path) {
  const std::string localPath = QFile::encodeName(path).toStdString();
  // A named task: g++ 12 mishandles temporaries that live across a co_await.
  QCoro::Task<int> opening = runOffThread(readerThread(), [localPath] {
    errno = 0;
    const File file = openForReading(localPath);
    return file ? 0 : (errno != 0 ? errno : EIO);
  });
  const int error = co_await opening;
  if (error == 0) co_return std::nullopt;
  co_return openFailure(path, error);
}

QCoro::Task<> RecordingSession::read() {
  if (_started || disposed()) co_return;
  _started = true;
  _loading = true;
  QPointer<RecordingSession> self(this);
  const std::shared_ptr<RecordingReadState> shared = _shared;
  const std::string localPath = QFile::encodeName(_path).toStdString();
  const DisplaySettings settings = display();
  _progressTicker.start();
  _report();

  QCoro::Task<ReadOutcome> reading = runOffThread(readerThread(), [localPath, path = _path, settings, shared] {
    return readCapture(localPath, path, settings, *shared);
  });
  ReadOutcome outcome = co_await reading;
  if (!self || disposed()) co_return;

  _progressTicker.stop();
  _loading = false;
  _badLine = outcome.badLine;
  _badLines = outcome.badLines;
  _badText = outcome.badText;
  _stopText = outcome.failure.value_or(outcome.stopText);
  _rowsLost = outcome.rowsLost;
  _historyLost = outcome.historyLost;
  if (outcome.player) {
    buffer().adopt(std::move(outcome.player->buffer()));
  } else if (outcome.failure) {
    buffer().addNotice(outcome.failure->toStdString());
  }
  _readResets = buffer().resetCount();
  // The display the recording ended with is the tab's own from now on; equal settings leave
  // the rows as they are.
  setDisplay(buffer().settings());
  _report();
}

namespace {

ReadOutcome readCapture(const std::string& path, const QString& shownPath, DisplaySettings settings,
                        RecordingReadState& shared) {
  ReadOutcome outcome;
  errno = 0;
  const File file = openForReading(path);
  if (!file) {
    outcome.failure = openFailure(shownPath, errno != 0 ? errno : EIO);
    return outcome;
  }
  if (std::fseek(file.get(), 0, SEEK_END) == 0) {
    const long size = std::ftell(file.get());
    if (size > 0) shared.size = std::uint64_t(size);
    std::fseek(file.get(), 0, SEEK_SET);
  }

  outcome.player = std::make_unique<CapturePlayer>(std::move(settings));
  CapturePlayer& player = *outcome.player;
  const TerminalBuffer& rows = player.buffer();
  std::uint64_t noticeBytes = 0;  // text of the notices since the last clear, which the history holds too
  // Whether the history has dropped records since the last clear. Its bytes are the data and
  // notices fed while every line is applied on its own; once records are gone, received lines are
  // gathered, whose records also hold the lines' times, and the history stays short of them until
  // the next clear.
  bool lost = false;
  const auto historyLost = [&] {
    lost = lost || rows.rxBytes() + rows.txBytes() + noticeBytes > rows.historyBytes();
    return lost;
  };

  std::uint64_t number = 0;
  CaptureLine line;  // every line read into the same one, whose storage is reused
  // Plays one line; one that cannot be read leaves a notice that names it, and the read goes on
  // until it is stopped.
  const auto take = [&](std::string_view text) {
    ++number;
    if (isBlankCaptureLine(text)) return !shared.stop;
    try {
      parseCaptureLine(text, line);
      if (line.action == CaptureLine::Action::rx && lost) {
        player.gather(line);
        return !shared.stop;
      }
    } catch (const MalformedCaptureLine& e) {
      const QString notice = QStringLiteral("Строка %1 записи не прочитана: ").arg(number) + QString::fromUtf8(e.what());
      if (!outcome.badLine) {
        outcome.badLine = number;
        outcome.badText = notice;
      }
      ++outcome.badLines;
      line = CaptureLine::noticeLine({}, notice.toStdString());
      line.time.reset();  // the rows around it keep their times
    }
    player.flush();
    const bool lostBefore = historyLost();
    const std::uint64_t resetsBefore = rows.resetCount();
    player.apply(line);
    if (line.action == CaptureLine::Action::notice) noticeBytes += line.notice.size();
    if (line.action == CaptureLine::Action::clear && line.clear) {
      noticeBytes = 0;
      lost = false;
      outcome.rowsLost = false;
    } else if (rows.resetCount() != resetsBefore && lostBefore) {
      outcome.rowsLost = true;  // rebuilt from a history that no longer held the oldest records
    }
    return !shared.stop;
  };

  std::vector<char> block(kBlockBytes);
  CaptureLineSplitter lines;
  bool ended = false;
  while (!ended && !shared.stop) {
    const std::size_t count = std::fread(block.data(), 1, block.size(), file.get());
    if (count == 0) {
      if (std::ferror(file.get())) {
        outcome.stopText = QStringLiteral("Запись прочитана не до конца: ") + describeErrno(errno);
        ended = true;
      }
      break;
    }
    shared.done += count;
    if (lines.feed(std::string_view(block.data(), count), take) == CaptureLineSplitter::Fed::tooLong) {
      if (!outcome.badLine) outcome.badLine = number + 1;
      outcome.stopText = QStringLiteral("Строка %1 записи не прочитана: длиннее %2 МиБ")
                             .arg(number + 1)
                             .arg(RecordingSession::kMaxLineBytes / (1024 * 1024));
      ended = true;
    }
  }
  if (!ended && !shared.stop) lines.finish(take);  // the last line, without a break
  player.flush();

  if (!outcome.stopText.isEmpty()) {
    player.buffer().addNotice(outcome.stopText.toStdString());
    noticeBytes += std::size_t(outcome.stopText.toUtf8().size());
  }
  outcome.historyLost = historyLost();
  return outcome;
}

}  // namespace

}  // namespace quorl
