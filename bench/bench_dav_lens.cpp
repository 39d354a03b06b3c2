// Throughput of the DAV lens and the ID scanner, against a bare table-driven CRC-16 pass over
// the same bytes measured in the same run (counter "xCRC": lens time / CRC time).
//
//   make bench   (or: build-release/bench_dav_lens)
//
// Streams: "uptime" (GET replies to UPTIME, 17 bytes each), "mixed" (replies, events and junk),
// and three degenerate ones fed in a single call at 1 MiB and 4 MiB, whose time must grow in
// proportion to their size: "no7E" (no start byte), "all7E" (start bytes only), "badCrc"
// (version-1 frames with wrong CRCs, all dissolved into junk), and "worst" (a start byte every
// 9 bytes announcing a 512-byte frame that never checks out: the most CRC work per byte).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <cstdint>
#include <span>
#include <vector>

#include "protocol/dav_id_scanner.h"
#include "protocol/dav_lens.h"
#include "protocol/dav_vocabulary.h"

namespace {

using quorl::Dav;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kMiB = 1024 * 1024;
constexpr std::size_t kChunk = 4096;  // bytes per feed in the throughput runs, about one tick's worth

void appendFrame(Bytes& out, int version, int flag, std::uint32_t id, int command, const Bytes& data,
                 bool goodCrc = true) {
  const std::size_t at = out.size();
  out.insert(out.end(), {0x7E, static_cast<std::uint8_t>(version), static_cast<std::uint8_t>(flag),
                         static_cast<std::uint8_t>(id >> 24), static_cast<std::uint8_t>(id >> 16),
                         static_cast<std::uint8_t>(id >> 8), static_cast<std::uint8_t>(id),
                         static_cast<std::uint8_t>((data.size() + 1) >> 8),
                         static_cast<std::uint8_t>(data.size() + 1), static_cast<std::uint8_t>(command)});
  out.insert(out.end(), data.begin(), data.end());
  std::uint16_t crc = Dav::crc16(std::span(out).subspan(at + 1));
  if (!goodCrc) crc ^= 0x5A5A;
  out.push_back(static_cast<std::uint8_t>(crc >> 8));
  out.push_back(static_cast<std::uint8_t>(crc));
}

Bytes uptimeStream(std::size_t size) {
  Bytes out;
  for (std::uint32_t id = 0x0101FE00; out.size() < size; ++id) {
    appendFrame(out, 2, 0, id, 0xFE, {0xFF, 0x00, static_cast<std::uint8_t>(id >> 16), static_cast<std::uint8_t>(id >> 8),
                                      static_cast<std::uint8_t>(id)});
  }
  return out;
}

Bytes mixedStream(std::size_t size) {
  Bytes out;
  for (std::uint32_t i = 0; out.size() < size; ++i) {
    appendFrame(out, 2, 0, i, 0xFE, {0xFF, 0x00, 0x01, 0x5F, 0x90});                     // uptime reply
    appendFrame(out, 2, 2, i, 0x18, {0x00, 0x00, 0x28, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x0C, 0x08,
                                     0x66});                                              // bus sensor event
    appendFrame(out, 2, 1, i, 0x34, {0xFE, 0x03});                                        // error reply
    out.insert(out.end(), {0x0D, 0x0A, 'O', 'K', 0x0D, 0x0A});                            // junk
    appendFrame(out, 2, 0, i, 0x01, {0xFF, 0x02, 0x05, 0x01, 0x00, 0x32, 0x01, 0xF4, 0x00, 0x00, 0x01, 0x02,
                                     0x01});                                              // input reply
  }
  return out;
}

Bytes degenerateStream(int kind, std::size_t size) {
  Bytes out;
  out.reserve(size + 600);
  switch (kind) {
    case 0:  // no start byte
      for (std::size_t i = 0; i < size; ++i) out.push_back(static_cast<std::uint8_t>(i % 0x7D));
      break;
    case 1:  // start bytes only
      out.assign(size, 0x7E);
      break;
    case 2:  // frames with bad CRCs that are not kept
      for (std::uint32_t i = 0; out.size() < size; ++i) appendFrame(out, 1, 0, i, 0xFE, {0xFF, 0, 0, 0, 1}, false);
      break;
    default:  // a start byte every 9 bytes announcing 512 bytes
      while (out.size() < size) out.insert(out.end(), {0x7E, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00});
      break;
  }
  return out;
}

// CPU time of this thread spent in `work`, in seconds: the machine may be shared, so the ratio
// to the CRC pass is taken on CPU time, like the rates that Google Benchmark reports.
double secondsOf(auto&& work) {
  auto now = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
  };
  const double start = now();
  work();
  return now() - start;
}

// The fastest of a few bare CRC-16 passes over `stream`, in seconds.
double crcPassSeconds(const Bytes& stream) {
  double best = 1e9;
  for (int i = 0; i < 5; ++i) {
    best = std::min(best, secondsOf([&] { benchmark::DoNotOptimize(Dav::crc16(stream)); }));
  }
  return best;
}

std::size_t feedStream(const Bytes& stream, std::size_t chunk, bool texts) {
  quorl::DavLens lens(false);
  std::size_t frames = 0;
  for (std::size_t at = 0; at < stream.size(); at += chunk) {
    const auto out = lens.feed(std::span(stream).subspan(at, std::min(chunk, stream.size() - at)));
    frames += out.size();
    if (texts) {
      for (const auto& f : out) {
        benchmark::DoNotOptimize(f.segments().data());
        benchmark::DoNotOptimize(f.summary().data());
        benchmark::DoNotOptimize(f.detail().has_value());
      }
    }
  }
  return frames;
}

void report(benchmark::State& state, const Bytes& stream, std::size_t framesPerPass, double lensSeconds) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
  state.counters["frames/s"] =
      benchmark::Counter(static_cast<double>(framesPerPass * state.iterations()), benchmark::Counter::kIsRate);
  state.counters["xCRC"] = lensSeconds / static_cast<double>(state.iterations()) / crcPassSeconds(stream);
}

void runLens(benchmark::State& state, const Bytes& stream, bool texts) {
  std::size_t frames = 0;
  double seconds = 0;
  for (auto _ : state) seconds += secondsOf([&] { frames = feedStream(stream, kChunk, texts); });
  report(state, stream, frames, seconds);
}

void BM_Crc16Pass(benchmark::State& state) {
  const Bytes stream = uptimeStream(kMiB);
  for (auto _ : state) benchmark::DoNotOptimize(Dav::crc16(stream));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_Crc16Pass)->Unit(benchmark::kMillisecond);

void BM_LensUptime(benchmark::State& state) { runLens(state, uptimeStream(kMiB), state.range(0) != 0); }
BENCHMARK(BM_LensUptime)->ArgName("texts")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_LensMixed(benchmark::State& state) { runLens(state, mixedStream(kMiB), state.range(0) != 0); }
BENCHMARK(BM_LensMixed)->ArgName("texts")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One call over the whole stream: the case where per-byte shifting would turn quadratic.
void BM_LensDegenerate(benchmark::State& state) {
  const Bytes stream = degenerateStream(static_cast<int>(state.range(0)), static_cast<std::size_t>(state.range(1)) * kMiB);
  std::size_t frames = 0;
  double seconds = 0;
  for (auto _ : state) seconds += secondsOf([&] { frames = feedStream(stream, stream.size(), false); });
  report(state, stream, frames, seconds);
}
BENCHMARK(BM_LensDegenerate)
    ->ArgNames({"kind", "MiB"})
    ->ArgsProduct({{0, 1, 2, 3}, {1, 4}})
    ->Unit(benchmark::kMillisecond);

void BM_ScannerUptime(benchmark::State& state) {
  const Bytes stream = uptimeStream(kMiB);
  std::size_t frames = 0;
  double seconds = 0;
  for (auto _ : state) {
    seconds += secondsOf([&] {
      quorl::DavIdScanner scanner;
      frames = 0;
      for (std::size_t at = 0; at < stream.size(); at += kChunk) {
        frames += scanner.feed(std::span(stream).subspan(at, std::min(kChunk, stream.size() - at))).size();
      }
    });
  }
  report(state, stream, frames, seconds);
}
BENCHMARK(BM_ScannerUptime)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
