#pragma once
// The file end of a session's recording: appends capture lines (session/capture.h) to one file
// with plain system writes, so that what it wrote is in the operating system's hands as soon as
// `append` returns. Blocking: it runs on the recording writer thread, never on the event loop.
//
// A failure ends the file for good: later appends write nothing and report the same reason, a
// short Russian text ("нет места на диске") that the window shows after "Запись в файл
// остановлена: ". Besides failed writes it notices, at most once a second, that the file or its
// folder was removed or replaced while it was open (the writes themselves would go on
// succeeding into a file nobody can reach).
#include <QByteArray>

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "models/view_settings.h"
#include "session/capture.h"
#include "session/terminal_buffer.h"

namespace quorl {

// One line to be recorded, as the session hands it over; bytes are shared, not copied.
struct RecordingEntry {
  CaptureLine::Action action = CaptureLine::Action::rx;
  RowTime time{};
  std::vector<QByteArray> pieces;  // rx, tx: the chunk, possibly in several pieces
  bool newRow = false;             // tx
  std::string notice;              // notice
  DisplaySettings display;         // display

  // Bytes the entry holds (what a backlog is measured in).
  std::uint64_t weight() const;
};

class RecordingFile {
 public:
  static constexpr std::chrono::milliseconds kCheckPeriod{1000};  // is the file still there?
  // Lines are formatted into a buffer of this size that is written whenever it fills, so that a
  // long chunk never needs its whole text in memory at once.
  static constexpr std::size_t kBufferBytes = 256 * 1024;

  explicit RecordingFile(std::string path);
  ~RecordingFile();
  RecordingFile(const RecordingFile&) = delete;
  RecordingFile& operator=(const RecordingFile&) = delete;

  // Opens the file for appending on the first call (creating it), then writes the entries, one
  // line each. Returns the reason of a failure, or none.
  std::optional<std::string> append(std::span<const RecordingEntry> entries);
  void close();
  // Bytes in the file: what it held when it was opened plus what was written since.
  std::uint64_t size() const { return _size; }

  // What a failed system call on the file means, in Russian.
  static std::string describe(int errorNumber);

 private:
  std::optional<std::string> _open();
  std::optional<std::string> _checkStillThere();
  std::optional<std::string> _fail(std::string reason);
  // Formats the entry into the buffer, writing the buffer out as it fills; false on a failure
  // (in `_writeError`).
  bool _put(const RecordingEntry& entry);
  bool _putText(std::string_view text);
  bool _writeOut();

  std::string _path;
  int _fd = -1;
  std::uint64_t _size = 0;
  std::uint64_t _device = 0;
  std::uint64_t _inode = 0;
  std::chrono::steady_clock::time_point _checkedAt;
  std::optional<std::string> _failure;
  std::vector<char> _buffer;  // kBufferBytes, allocated on the first append
  std::size_t _used = 0;      // bytes of `_buffer` waiting to be written
  int _writeError = 0;
};

}  // namespace quorl
