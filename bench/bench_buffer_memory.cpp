// Resident memory of the output of 20 sessions: 20 terminal buffers with the default limits (as
// each session holds one), each fed 20,000 lines of 80-column console text ended by CR LF, in the
// chunks a session's ticker hands over. Reported: resident memory (RSS from /proc/self/statm,
// after malloc_trim) of the filled buffers over that of 20 empty ones, divided by the bytes of
// text they hold (20 × 20,000 × 80).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "session/terminal_buffer.h"

namespace {

using quorl::DisplaySettings;
using quorl::RowKind;
using quorl::TerminalBuffer;

constexpr int kSessions = 20;
constexpr int kRows = 20000;
constexpr std::size_t kColumns = 80;
constexpr std::size_t kChunk = 4096;

double residentBytes() {
  malloc_trim(0);
  long pages = 0;
  long resident = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return double(resident) * double(sysconf(_SC_PAGESIZE));
}

// Console lines: a varying prefix and filler, all printable ASCII.
std::vector<std::uint8_t> consoleText(int session) {
  std::vector<std::uint8_t> out;
  out.reserve(std::size_t(kRows) * (kColumns + 2));
  for (int line = 0; line < kRows; ++line) {
    std::string text = "s" + std::to_string(session) + " relay " + std::to_string(line % 22) + " state " +
                       std::to_string(line) + " ";
    while (text.size() < kColumns) text += char('a' + (text.size() + std::size_t(line)) % 26);
    out.insert(out.end(), text.begin(), text.end());
    out.push_back('\r');
    out.push_back('\n');
  }
  return out;
}

void BM_TwentySessionsOfConsoleText(benchmark::State& state) {
  double ratio = 0;
  double held = 0;
  for (auto _ : state) {
    std::vector<std::unique_ptr<TerminalBuffer>> buffers;
    for (int i = 0; i < kSessions; ++i) buffers.push_back(std::make_unique<TerminalBuffer>(DisplaySettings{}));
    const double empty = residentBytes();
    for (int i = 0; i < kSessions; ++i) {
      const std::vector<std::uint8_t> text = consoleText(i);
      for (std::size_t at = 0; at < text.size(); at += kChunk) {
        const std::size_t n = std::min(kChunk, text.size() - at);
        buffers[std::size_t(i)]->feed(RowKind::rx, std::span(text).subspan(at, n));
      }
    }
    const double full = residentBytes();
    held = double(kSessions) * kRows * kColumns;
    ratio = (full - empty) / held;
    std::size_t rows = 0;
    for (const auto& b : buffers) rows += b->rowCount();
    state.counters["rows"] = double(rows);
    state.counters["rss MiB"] = (full - empty) / (1 << 20);
  }
  state.counters["text MiB"] = held / (1 << 20);
  state.counters["rss/text"] = ratio;
}

BENCHMARK(BM_TwentySessionsOfConsoleText)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
