// Terminal buffer feed throughput per view mode, and the cost of trimming at the row limit.
//
// Every feed benchmark keeps one buffer with the default limits (20,000 rows, 4 MiB of history)
// and feeds it chunk after chunk of a prepared stream, so the figures include recording the
// history, pushing rows and trimming, as in a long session. The chunk size is the argument.
//   text view:     80-character lines ended by CR LF (the common case), and random bytes
//   hex view:      random bytes
//   protocol view: UPTIME replies
// A plain scan of the same bytes for line breaks is measured in the same run as a baseline, and
// so is the bare DAV lens over the UPTIME replies (the protocol view's reference).
// The switch of view mode: 20,000 rows of 80-character lines rebuilt from the history, text → hex
// → text.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <span>
#include <vector>

#include "protocol/dav_lens.h"
#include "protocol/dav_vocabulary.h"
#include "session/terminal_buffer.h"

namespace {

using quorl::DisplaySettings;
using quorl::NewlineMode;
using quorl::RowKind;
using quorl::TerminalBuffer;
using quorl::ViewMode;

constexpr std::size_t kStreamBytes = 4 << 20;  // prepared stream, fed round and round
constexpr std::size_t kLineChars = 80;         // printable characters per text line

std::vector<std::uint8_t> textLines() {
  std::vector<std::uint8_t> out;
  out.reserve(kStreamBytes + kLineChars + 2);
  std::size_t line = 0;
  while (out.size() < kStreamBytes) {
    for (std::size_t i = 0; i < kLineChars; ++i) {
      out.push_back(static_cast<std::uint8_t>(0x20 + (line * 7 + i) % 95));
    }
    out.push_back('\r');
    out.push_back('\n');
    ++line;
  }
  return out;
}

std::vector<std::uint8_t> randomBytes() {
  std::mt19937 random(42);
  std::vector<std::uint8_t> out(kStreamBytes);
  for (auto& b : out) b = static_cast<std::uint8_t>(random());
  return out;
}

// GET replies to UPTIME: status 0xFF and the uptime in seconds, 17 bytes a frame.
std::vector<std::uint8_t> uptimeReplies() {
  std::vector<std::uint8_t> out;
  out.reserve(kStreamBytes + 32);
  for (std::uint32_t id = 1; out.size() < kStreamBytes; ++id) {
    const std::uint32_t seconds = 3600 + id;
    std::vector<std::uint8_t> frame = {0x7E,
                                       0x02,
                                       0x00,
                                       static_cast<std::uint8_t>(id >> 24),
                                       static_cast<std::uint8_t>(id >> 16),
                                       static_cast<std::uint8_t>(id >> 8),
                                       static_cast<std::uint8_t>(id),
                                       0x00,
                                       0x06,
                                       0xFE,
                                       0xFF,
                                       static_cast<std::uint8_t>(seconds >> 24),
                                       static_cast<std::uint8_t>(seconds >> 16),
                                       static_cast<std::uint8_t>(seconds >> 8),
                                       static_cast<std::uint8_t>(seconds)};
    const std::uint16_t crc = quorl::Dav::crc16(std::span(frame).subspan(1));
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
    frame.push_back(static_cast<std::uint8_t>(crc));
    out.insert(out.end(), frame.begin(), frame.end());
  }
  return out;
}

const std::vector<std::uint8_t>& stream(int which) {
  static const std::vector<std::uint8_t> streams[] = {textLines(), randomBytes(), uptimeReplies()};
  return streams[which];
}

void feedStream(benchmark::State& state, ViewMode view, int which) {
  const std::vector<std::uint8_t>& bytes = stream(which);
  const auto chunk = static_cast<std::size_t>(state.range(0));
  DisplaySettings settings;
  settings.viewMode = view;
  settings.newlineMode = NewlineMode::any;
  TerminalBuffer buffer(settings);
  std::size_t at = 0;
  for (auto _ : state) {
    if (at + chunk > bytes.size()) at = 0;
    buffer.feed(RowKind::rx, std::span(bytes).subspan(at, chunk));
    at += chunk;
  }
  benchmark::DoNotOptimize(buffer.rowCount());
  const std::uint64_t rows = buffer.trimmedCount() + buffer.rowCount();  // rows made
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * chunk));
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
}

void BM_FeedTextLines(benchmark::State& state) { feedStream(state, ViewMode::text, 0); }
void BM_FeedTextRandom(benchmark::State& state) { feedStream(state, ViewMode::text, 1); }
void BM_FeedHexRandom(benchmark::State& state) { feedStream(state, ViewMode::hex, 1); }
void BM_FeedProtocolUptime(benchmark::State& state) { feedStream(state, ViewMode::protocol, 2); }

// Baseline: one pass over the same text lines counting CR and LF bytes, nothing kept.
void BM_BaselineScanTextLines(benchmark::State& state) {
  const std::vector<std::uint8_t>& bytes = stream(0);
  const auto chunk = static_cast<std::size_t>(state.range(0));
  std::size_t at = 0;
  for (auto _ : state) {
    if (at + chunk > bytes.size()) at = 0;
    const std::uint8_t* p = bytes.data() + at;
    std::size_t breaks = 0;
    for (std::size_t i = 0; i < chunk; ++i) breaks += (p[i] == '\n') | (p[i] == '\r');
    benchmark::DoNotOptimize(breaks);
    at += chunk;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * chunk));
}

// Reference of the protocol view: the DAV lens alone over the same UPTIME replies, its frames
// dropped as they come.
void BM_BaselineDavLensUptime(benchmark::State& state) {
  const std::vector<std::uint8_t>& bytes = stream(2);
  const auto chunk = static_cast<std::size_t>(state.range(0));
  quorl::DavLens lens(false);
  std::size_t at = 0;
  std::size_t frames = 0;
  for (auto _ : state) {
    if (at + chunk > bytes.size()) at = 0;
    frames += lens.feed(std::span(bytes).subspan(at, chunk)).size();
    at += chunk;
  }
  benchmark::DoNotOptimize(frames);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * chunk));
}

// The same lens cutting the same stream without building frames: the part of the lens that the
// buffer's protocol view runs while it is fed.
void BM_BaselineDavLensCutUptime(benchmark::State& state) {
  const std::vector<std::uint8_t>& bytes = stream(2);
  const auto chunk = static_cast<std::size_t>(state.range(0));
  quorl::DavLens lens(false);
  std::vector<quorl::DavCut> cuts;
  std::size_t at = 0;
  std::size_t frames = 0;
  for (auto _ : state) {
    if (at + chunk > bytes.size()) at = 0;
    cuts.clear();
    lens.cut(std::span(bytes).subspan(at, chunk), cuts);
    frames += cuts.size();
    at += chunk;
  }
  benchmark::DoNotOptimize(frames);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * chunk));
}

// The switch of view mode over 20,000 rows of text lines: each iteration rebuilds all rows from
// the history, in hex view and back in text view (two rebuilds).
void BM_SwitchViewMode(benchmark::State& state) {
  const std::vector<std::uint8_t>& bytes = stream(0);
  DisplaySettings settings;
  settings.newlineMode = NewlineMode::any;
  TerminalBuffer buffer(settings);
  buffer.feed(RowKind::rx, std::span(bytes).first(20000 * (kLineChars + 2)));
  DisplaySettings hex = settings;
  hex.viewMode = ViewMode::hex;
  for (auto _ : state) {
    buffer.setSettings(hex);
    buffer.setSettings(settings);
  }
  state.counters["rows"] = static_cast<double>(buffer.rowCount());
}

// One row past the 20,000-row limit: the push that cuts the list to 18,000 rows. The refill to
// the limit is not timed.
void BM_TrimAtRowLimit(benchmark::State& state) {
  DisplaySettings settings;
  settings.newlineMode = NewlineMode::lf;
  TerminalBuffer buffer(settings);
  std::vector<std::uint8_t> line(kLineChars, 'x');
  line.push_back('\n');
  std::vector<std::uint8_t> refill;
  const auto fillTo = static_cast<std::size_t>(settings.maxRows);
  for (auto _ : state) {
    state.PauseTiming();
    refill.clear();
    for (std::size_t i = buffer.rowCount(); i < fillTo; ++i) refill.insert(refill.end(), line.begin(), line.end());
    buffer.feed(RowKind::rx, refill);
    state.ResumeTiming();
    buffer.feed(RowKind::rx, line);
  }
  state.counters["rows left"] = static_cast<double>(buffer.rowCount());
}

BENCHMARK(BM_BaselineScanTextLines)->Arg(4096)->Arg(65536);
BENCHMARK(BM_FeedTextLines)->Arg(4096)->Arg(65536);
BENCHMARK(BM_FeedTextRandom)->Arg(65536);
BENCHMARK(BM_FeedHexRandom)->Arg(4096)->Arg(65536);
BENCHMARK(BM_FeedProtocolUptime)->Arg(4096)->Arg(65536);
BENCHMARK(BM_BaselineDavLensUptime)->Arg(4096)->Arg(65536);
BENCHMARK(BM_BaselineDavLensCutUptime)->Arg(4096)->Arg(65536);
BENCHMARK(BM_TrimAtRowLimit);
BENCHMARK(BM_SwitchViewMode)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
