#pragma once
// Capture files for the recording tab's tests: lines written by the capture writer at known
// times, and opening them through the top bar's "Открыть запись…" with the file prompt answered.
#include <QFile>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "screens/top_bar.h"
#include "session/capture.h"
#include "session/recording_session.h"
#include "ui/window_fixture.h"
#include "widgets/glow_icon_button.h"

namespace quorl::test {

// 15.12.2026 03:04:05 UTC plus `ms` milliseconds.
inline RowTime recordedAt(int ms) {
  using namespace std::chrono;
  return RowTime(sys_days(year(2026) / 12 / 15) + hours(3) + minutes(4) + seconds(5)) + milliseconds(ms);
}

// "[HH:MM:SS.mmm] " of that time, as the export writes it.
inline std::string stampOf(int ms) { return "[" + TerminalBuffer::formatTime(recordedAt(ms)) + "] "; }

inline std::vector<std::uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

inline std::vector<std::uint8_t> bytesOfArray(const QByteArray& bytes) { return {bytes.begin(), bytes.end()}; }

class RecordingFixture : public WindowFixture {
 protected:
  // Writes the lines, each followed by a line break, to `name` in the temporary home.
  QString writeFile(const QString& name, const std::vector<std::string>& lines) {
    const QString path = _home.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    for (const std::string& line : lines) {
      file.write(line.data(), qint64(line.size()));
      file.write("\n");
    }
    return path;
  }

  // Clicks "Открыть запись…" and answers the file prompt with `path`.
  void clickOpen(const QString& path) {
    window()->setRecordingPrompt([this, path](QWidget*) -> QCoro::Task<std::optional<QString>> {
      ++_prompts;
      co_return path;
    });
    QTest::mouseClick(window()->topBar()->openRecordingButton(), Qt::LeftButton);
  }

  // Opens `path` as a recording tab and waits until its rows are shown; null when no tab came.
  RecordingSession* openRecording(const QString& path) {
    const std::size_t before = sessions().state().sessions.size();
    clickOpen(path);
    if (!spinUntil([&] { return sessions().state().sessions.size() > before; })) return nullptr;
    auto* recording = qobject_cast<RecordingSession*>(state().activeSession());
    if (!recording || !spinUntil([&] { return !recording->loading(); }, 60000)) return nullptr;
    QCoreApplication::processEvents();
    return recording;
  }

  // The export's lines (timestamps on).
  static std::vector<std::string> exportLines(const SessionController& session) {
    std::vector<std::string> lines;
    const std::string text = session.buffer().exportText(true);
    std::size_t start = 0;
    while (start < text.size()) {
      const std::size_t end = text.find('\n', start);
      lines.push_back(text.substr(start, end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return lines;
  }

  int _prompts = 0;
};

}  // namespace quorl::test
