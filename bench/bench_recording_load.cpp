// Opening a large recording: a 100 MB capture (a console's text lines, sends, notices and DAV
// frames, each line with its time) is read as a recording tab reads it, three times. Reports the
// best time to the rows (and the worst), the longest the event loop went without turning while
// the file was read (a timer asks for a turn every 5 ms) and in the turn that handed the rows
// over, the rows and history bytes held at the end (bounded by maxRows and maxBytes) and the
// peak resident memory.
//
// Before each opening, a plain line parser without any JSON reads the same file the same way (1
// MiB blocks, lines split, each line's hex field found and decoded to bytes that are thrown
// away): "vs_plain" is the best open time over its best time, so that what the reader costs
// beyond reading the bytes and decoding the hex shows apart from this machine's speed and load.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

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

// The value of a hex digit, or -1.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The plain parser's work on one line: the bytes of its "rx" or "tx" field, into `bytes`.
void decodeHexField(std::string_view line, std::vector<unsigned char>& bytes) {
  bytes.clear();
  std::size_t at = line.find("x\":\"");
  if (at == std::string_view::npos || at == 0 || (line[at - 1] != 'r' && line[at - 1] != 't')) return;
  at += 4;
  while (at + 1 < line.size() && line[at] != '"') {
    const int high = hexDigit(line[at]);
    const int low = hexDigit(line[at + 1]);
    if (high < 0 || low < 0) return;
    bytes.push_back(static_cast<unsigned char>(high << 4 | low));
    at += 2;
    if (at < line.size() && line[at] == ' ') ++at;
  }
}

// Reads the file as the plain parser would; returns the seconds it took and adds the bytes it
// decoded to `decoded`.
double readPlainly(const std::string& path, std::uint64_t& decoded) {
  const auto began = std::chrono::steady_clock::now();
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return 0;
  std::vector<char> block(1024 * 1024);
  std::vector<unsigned char> bytes;
  std::string partial;  // a line begun in the previous block
  const auto take = [&](std::string_view line) {
    decodeHexField(line, bytes);
    decoded += bytes.size();
  };
  std::size_t count = 0;
  while ((count = std::fread(block.data(), 1, block.size(), file)) > 0) {
    const char* at = block.data();
    const char* const end = at + count;
    while (at < end) {
      const auto* lineEnd = static_cast<const char*>(std::memchr(at, '\n', std::size_t(end - at)));
      if (!lineEnd) {
        partial.append(at, end);
        break;
      }
      if (partial.empty()) {
        take(std::string_view(at, std::size_t(lineEnd - at)));
      } else {
        partial.append(at, lineEnd);
        take(partial);
        partial.clear();
      }
      at = lineEnd + 1;
    }
  }
  if (!partial.empty()) take(partial);
  std::fclose(file);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
}

// One opening of the file in a recording tab, with the event loop's gaps.
struct Opening {
  double seconds = 0;
  qint64 longestGapMs = 0;   // while the file was read
  qint64 handOverGapMs = 0;  // the turn in which the rows were handed to the session
  double rows = 0;
  double historyMiB = 0;
  bool showsAll = false;
};

Opening openOnce(const QString& path) {
  Opening opening;
  quorl::RecordingSession session("bench", path);
  QEventLoop loop;
  QElapsedTimer clock;
  QElapsedTimer sinceTurn;
  QTimer turns;
  QObject::connect(&turns, &QTimer::timeout, [&] {
    const qint64 gap = sinceTurn.restart();
    if (!session.loading()) {
      opening.handOverGapMs = gap;
      loop.quit();
    } else {
      opening.longestGapMs = std::max(opening.longestGapMs, gap);
    }
  });
  clock.start();
  sinceTurn.start();
  turns.start(kTurnMs);
  session.read();
  loop.exec();
  opening.seconds = clock.nsecsElapsed() / 1e9;
  opening.rows = double(session.buffer().rowCount());
  opening.historyMiB = session.buffer().historyBytes() / (1024.0 * 1024.0);
  opening.showsAll = session.showsAll();
  session.dispose();
  return opening;
}

void BM_OpenRecording100MB(benchmark::State& state) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("big.jsonl"));
  const std::uint64_t size = writeCapture(path);
  constexpr int kRounds = 3;
  for (auto _ : state) {
    // The plain parser and the tab one after the other, on the file the page cache now holds,
    // three times: the best time of each, the longest gaps of all.
    double plainSeconds = 0;
    std::uint64_t decoded = 0;
    Opening best;
    double worstSeconds = 0;
    qint64 longestGapMs = 0;
    qint64 handOverGapMs = 0;
    for (int round = 0; round < kRounds; ++round) {
      const double seconds = readPlainly(QFile::encodeName(path).toStdString(), decoded);
      plainSeconds = round == 0 ? seconds : std::min(plainSeconds, seconds);
      const Opening opening = openOnce(path);
      if (round == 0 || opening.seconds < best.seconds) best = opening;
      worstSeconds = std::max(worstSeconds, opening.seconds);
      longestGapMs = std::max(longestGapMs, opening.longestGapMs);
      handOverGapMs = std::max(handOverGapMs, opening.handOverGapMs);
    }
    state.SetIterationTime(best.seconds);
    state.counters["open_worst_s"] = worstSeconds;
    state.counters["plain_ms"] = plainSeconds * 1e3;
    state.counters["plain_MB_decoded"] = decoded / kRounds / 1e6;  // per round
    state.counters["vs_plain"] = plainSeconds > 0 ? best.seconds / plainSeconds : 0;
    state.counters["file_MB"] = size / 1e6;
    state.counters["MB_per_s"] = size / 1e6 / best.seconds;
    state.counters["longest_loop_gap_ms"] = double(longestGapMs);
    state.counters["hand_over_gap_ms"] = double(handOverGapMs);
    state.counters["rows"] = best.rows;
    state.counters["history_MiB"] = best.historyMiB;
    state.counters["shows_all"] = best.showsAll ? 1 : 0;
    state.counters["peak_rss_MiB"] = peakResidentMiB();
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
