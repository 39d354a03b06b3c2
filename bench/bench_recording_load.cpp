// Opening a large recording: a 100 MB capture (a console's text lines, sends, notices and DAV
// frames, each line with its time) is read as a recording tab reads it. Reports the time to the
// rows, the longest the event loop went without turning while the file was read (a timer asks for
// a turn every 5 ms) and in the turn that handed the rows over, the rows and history bytes held
// at the end (bounded by maxRows and maxBytes) and the peak resident memory.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "core/allocator_tuning.h"
#include "session/capture.h"
#include "session/recording_session.h"
#include "session/speed_test.h"

namespace {

constexpr std::uint64_t kFileBytes = 100ull * 1000 * 1000;
constexpr int kTurnMs = 5;

double peakResidentMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// Writes about kFileBytes of capture lines to `path`.
std::uint64_t writeCapture(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
  quorl::RowTime time = std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
  const QByteArray frame = quorl::SpeedTest::buildUptimeRequest(7);
  const std::vector<std::uint8_t> frameBytes(frame.begin(), frame.end());
  std::uint64_t written = 0;
  std::string block;
  for (std::uint64_t i = 0; written < kFileBytes; ++i) {
    time += std::chrono::microseconds(1733);
    quorl::CaptureLine line;
    switch (i % 10) {
      case 3:
        line = quorl::CaptureLine::sent(time, bytesOf("status " + std::to_string(i) + "\r\n"), true);
        break;
      case 7:
        line = quorl::CaptureLine::received(time, frameBytes);
        break;
      case 9:
        line = i % 1000 == 9 ? quorl::CaptureLine::noticeLine(time, "Переподключение…")
                             : quorl::CaptureLine::received(time, bytesOf("relay " + std::to_string(i % 22) + " ON\r\n"));
        break;
      default:
        line = quorl::CaptureLine::received(
            time, bytesOf("t=" + std::to_string(i) + " температура щита 23.4 °C, влажность 41 %, ток 3.2 А\r\n"));
    }
    block += quorl::formatCaptureLine(line);
    block += '\n';
    if (block.size() > (1 << 20)) {
      written += std::uint64_t(file.write(block.data(), qint64(block.size())));
      block.clear();
    }
  }
  written += std::uint64_t(file.write(block.data(), qint64(block.size())));
  return written;
}

void BM_OpenRecording100MB(benchmark::State& state) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("big.jsonl"));
  const std::uint64_t size = writeCapture(path);
  for (auto _ : state) {
    quorl::RecordingSession session("bench", path);
    QEventLoop loop;
    QElapsedTimer clock;
    QElapsedTimer sinceTurn;
    qint64 longestGapMs = 0;
    qint64 handOverGapMs = 0;  // the turn in which the rows were handed to the session
    QTimer turns;
    QObject::connect(&turns, &QTimer::timeout, [&] {
      const qint64 gap = sinceTurn.restart();
      if (!session.loading()) {
        handOverGapMs = gap;
        loop.quit();
      } else {
        longestGapMs = std::max(longestGapMs, gap);
      }
    });
    clock.start();
    sinceTurn.start();
    turns.start(kTurnMs);
    session.read();
    loop.exec();
    state.SetIterationTime(clock.nsecsElapsed() / 1e9);
    state.counters["file_MB"] = size / 1e6;
    state.counters["MB_per_s"] = size / 1e6 / (clock.nsecsElapsed() / 1e9);
    state.counters["longest_loop_gap_ms"] = double(longestGapMs);  // while the file was read
    state.counters["hand_over_gap_ms"] = double(handOverGapMs);
    state.counters["rows"] = double(session.buffer().rowCount());
    state.counters["history_MiB"] = session.buffer().historyBytes() / (1024.0 * 1024.0);
    state.counters["shows_all"] = session.showsAll() ? 1 : 0;
    state.counters["peak_rss_MiB"] = peakResidentMiB();
    session.dispose();
  }
}
BENCHMARK(BM_OpenRecording100MB)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  quorl::tuneAllocatorForStreaming();  // as the program does
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
