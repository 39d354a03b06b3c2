// Find in the output over 20,000 rows, as the find bar runs it on the UI thread: a new search
// text, then slices of `OutputSearch::kSliceRows` rows until every row is counted.
//   text view:  80-character console lines, a word in every 7th line (case-insensitive), and a
//               Cyrillic word
//   hex view:   random bytes with 0D 0A planted at every 97th byte (many cross a dump line), as
//               bytes; and a text against the ASCII column
//   DAV view:   UPTIME replies; hex pairs (frame bytes and summaries) and a word of the detail
// Reported per search: the time of a full count (the iteration time; CPU is what the UI thread
// spends), the longest single slice in CPU time of the thread ("slice max cpu ms": what a slice
// holds the event loop on an unloaded machine) and in wall time ("slice max ms", which on a
// loaded machine includes being preempted; on a virtual machine the CPU time counts stolen time
// too, so the median is given beside the maximum), the slices and the matches; and the cost of
// highlighting one screen of rows (40 `hits` calls) after a count.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>

#include <time.h>
#include <string>
#include <vector>

#include "protocol/dav_vocabulary.h"
#include "session/output_search.h"
#include "session/terminal_buffer.h"

namespace {

using quorl::DisplaySettings;
using quorl::NewlineMode;
using quorl::OutputSearch;
using quorl::RowKind;
using quorl::TerminalBuffer;
using quorl::ViewMode;

constexpr int kRows = 20000;
constexpr std::size_t kLineChars = 80;
constexpr int kScreenRows = 40;

std::vector<std::uint8_t> consoleLines() {
  std::vector<std::uint8_t> out;
  for (int line = 0; line < kRows; ++line) {
    std::string text = "relay " + std::to_string(line % 22) + " state " + std::to_string(line) + " ";
    if (line % 7 == 0) text += "ALARM overheat ";
    if (line % 50 == 0) text += "\xD1\x82\xD0\xB5\xD0\xBC\xD0\xBF\xD0\xB5\xD1\x80\xD0\xB0\xD1\x82\xD1\x83\xD1\x80\xD0\xB0 ";  // "температура"
    while (text.size() < kLineChars) text += char('a' + text.size() % 26);
    out.insert(out.end(), text.begin(), text.end());
    out.push_back('\r');
    out.push_back('\n');
  }
  return out;
}

std::vector<std::uint8_t> dumpBytes() {
  std::mt19937 random(11);
  std::vector<std::uint8_t> out(std::size_t(kRows) * 16);
  for (auto& b : out) b = std::uint8_t(random());
  for (std::size_t i = 15; i + 1 < out.size(); i += 97) {
    out[i] = 0x0D;
    out[i + 1] = 0x0A;
  }
  return out;
}

std::vector<std::uint8_t> uptimeReplies() {
  std::vector<std::uint8_t> out;
  for (std::uint32_t id = 1; id <= std::uint32_t(kRows); ++id) {
    const std::uint32_t seconds = 3600 + id;
    std::vector<std::uint8_t> frame = {0x7E, 0x02, 0x00, std::uint8_t(id >> 24), std::uint8_t(id >> 16),
                                       std::uint8_t(id >> 8), std::uint8_t(id), 0x00, 0x06, 0xFE, 0xFF,
                                       std::uint8_t(seconds >> 24), std::uint8_t(seconds >> 16),
                                       std::uint8_t(seconds >> 8), std::uint8_t(seconds)};
    const std::uint16_t crc = quorl::Dav::crc16(std::span(frame).subspan(1));
    frame.push_back(std::uint8_t(crc >> 8));
    frame.push_back(std::uint8_t(crc));
    out.insert(out.end(), frame.begin(), frame.end());
  }
  return out;
}

double threadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// A buffer of the view holding 20,000 rows.
const TerminalBuffer& buffer(ViewMode mode) {
  auto make = [](ViewMode view, const std::vector<std::uint8_t>& bytes) {
    DisplaySettings settings;
    settings.viewMode = view;
    settings.maxBytes = 64 << 20;
    auto* made = new TerminalBuffer(settings);
    made->feed(RowKind::rx, bytes);
    return made;
  };
  static const TerminalBuffer* text = make(ViewMode::text, consoleLines());
  static const TerminalBuffer* hex = make(ViewMode::hex, dumpBytes());
  static const TerminalBuffer* dav = make(ViewMode::protocol, uptimeReplies());
  return mode == ViewMode::text ? *text : mode == ViewMode::hex ? *hex : *dav;
}

void fullCount(benchmark::State& state, ViewMode mode, const char* query) {
  const TerminalBuffer& rows = buffer(mode);
  OutputSearch search(rows);
  double sliceMax = 0;
  double sliceCpuMax = 0;
  std::vector<double> sliceCpu;
  int slices = 0;
  for (auto _ : state) {
    search.setQuery(QString::fromUtf8(query));
    slices = 0;
    bool done = false;
    while (!done) {
      const auto start = std::chrono::steady_clock::now();
      const double cpuStart = threadCpuMs();
      done = search.advance(OutputSearch::kSliceRows);
      sliceCpu.push_back(threadCpuMs() - cpuStart);
      sliceCpuMax = std::max(sliceCpuMax, sliceCpu.back());
      const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
      sliceMax = std::max(sliceMax, took.count());
      ++slices;
    }
  }
  state.counters["rows"] = double(rows.rowCount());
  state.counters["matches"] = double(search.total());
  state.counters["slices"] = slices;
  state.counters["slice max ms"] = sliceMax;
  state.counters["slice max cpu ms"] = sliceCpuMax;
  std::nth_element(sliceCpu.begin(), sliceCpu.begin() + std::ptrdiff_t(sliceCpu.size() / 2), sliceCpu.end());
  state.counters["slice median cpu ms"] = sliceCpu[sliceCpu.size() / 2];
}

// One screen of highlights after a count: what a paint of the output asks for.
void screenHits(benchmark::State& state, ViewMode mode, const char* query) {
  const TerminalBuffer& rows = buffer(mode);
  OutputSearch search(rows);
  search.setQuery(QString::fromUtf8(query));
  while (!search.advance()) {
  }
  search.selectNear(rows.rowCount() - kScreenRows);
  std::size_t lit = 0;
  for (auto _ : state) {
    lit = 0;
    for (std::size_t i = rows.rowCount() - kScreenRows; i < rows.rowCount(); ++i) lit += search.hits(i).size();
    benchmark::DoNotOptimize(lit);
  }
  state.counters["hits"] = double(lit);
}

void BM_FindTextWord(benchmark::State& s) { fullCount(s, ViewMode::text, "alarm"); }
void BM_FindTextCyrillic(benchmark::State& s) { fullCount(s, ViewMode::text, "ТЕМПЕРАТУРА"); }
void BM_FindHexBytesAcrossLines(benchmark::State& s) { fullCount(s, ViewMode::hex, "0D 0A"); }
void BM_FindHexAscii(benchmark::State& s) { fullCount(s, ViewMode::hex, "a.b"); }
void BM_FindDavBytesAndSummary(benchmark::State& s) { fullCount(s, ViewMode::protocol, "FE FF"); }
void BM_FindDavDetail(benchmark::State& s) { fullCount(s, ViewMode::protocol, "\xD0\xB0\xD0\xBF\xD1\x82\xD0\xB0\xD0\xB9\xD0\xBC"); }  // "аптайм"
void BM_ScreenHitsText(benchmark::State& s) { screenHits(s, ViewMode::text, "alarm"); }
void BM_ScreenHitsHex(benchmark::State& s) { screenHits(s, ViewMode::hex, "0D 0A"); }
void BM_ScreenHitsDav(benchmark::State& s) { screenHits(s, ViewMode::protocol, "FE FF"); }

BENCHMARK(BM_FindTextWord)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindTextCyrillic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindHexBytesAcrossLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindHexAscii)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindDavBytesAndSummary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindDavDetail)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScreenHitsText)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScreenHitsHex)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScreenHitsDav)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
