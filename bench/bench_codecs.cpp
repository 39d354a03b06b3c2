// Display decoders and input syntax against the cost of a plain copy of the same bytes.
// Row sizes: 64 bytes (a typical terminal row, so the per-call cost shows) and 64 KiB.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "core/byte_codec.h"
#include "core/bytes.h"
#include "core/cp1251.h"

namespace {

using quorl::ByteArray;
using quorl::TextEncoding;

enum class Sample { asciiText, cyrillicUtf8, cyrillicCp1251, binary };

// The generator has a fixed seed, so a given kind and size yields the same bytes on every run. The
// texts repeat cyclically through k, one byte per pass, and the loop stops at exactly `size`
// bytes.
ByteArray makeSample(Sample kind, std::size_t size) {
  std::mt19937 rnd(1);
  ByteArray out;
  out.reserve(size + 4);
  const std::string ascii = "AT+STATUS=1,OK temperature 21.5 C relay 3 on; ";
  const std::string cyr = "Привет, контроллер: реле 3 включено. ";
  std::size_t k = 0;
  while (out.size() < size) {
    switch (kind) {
      case Sample::asciiText: out.push_back(static_cast<std::uint8_t>(ascii[k++ % ascii.size()])); break;
      // The text is 65 bytes of UTF-8. A 64-byte row stops after the full stop, and 64 KiB is 1008
      // repeats plus 16 bytes, ending after "к", so both sizes hold whole characters. Another
      // size, or an edited text, may cut a character in half.
      case Sample::cyrillicUtf8: out.push_back(static_cast<std::uint8_t>(cyr[k++ % cyr.size()])); break;
      case Sample::cyrillicCp1251: {
        // Encoded again for each byte; this lengthens the setup only, as the samples are built
        // before the timed loops.
        const auto bytes = quorl::Cp1251::encode(cyr);
        out.push_back(bytes[k++ % bytes.size()]);
        break;
      }
      case Sample::binary: out.push_back(static_cast<std::uint8_t>(rnd())); break;
    }
  }
  out.resize(size);
  return out;
}

// Call after the timed loop, when iterations() holds the final count.
void setBytes(benchmark::State& state, std::size_t perIteration) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * perIteration));
}

void BM_CopyBaseline(benchmark::State& state) {
  const ByteArray bytes = makeSample(Sample::asciiText, state.range(0));
  for (auto _ : state) {
    std::string s(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    benchmark::DoNotOptimize(s.data());
  }
  setBytes(state, bytes.size());
}

template <TextEncoding E, Sample S>
void BM_Display(benchmark::State& state) {
  const ByteArray bytes = makeSample(S, state.range(0));
  for (auto _ : state) {
    std::string s = quorl::decodeForDisplay(E, bytes);
    benchmark::DoNotOptimize(s.data());
  }
  setBytes(state, bytes.size());
}

void BM_SanitiseClean(benchmark::State& state) {
  const ByteArray bytes = makeSample(Sample::cyrillicUtf8, state.range(0));
  std::string text(bytes.begin(), bytes.end());
  for (auto _ : state) {
    // The string is moved in and the result kept, so each pass after the first works on the
    // previous output. The byte rate holds only while the text keeps its length.
    text = quorl::sanitise(std::move(text));
    benchmark::DoNotOptimize(text.data());
  }
  setBytes(state, bytes.size());
}

void BM_ToHexString(benchmark::State& state) {
  const ByteArray bytes = makeSample(Sample::binary, state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(quorl::Bytes::toHexString(bytes));
  // Counts the bytes going in, whereas BM_ParseHexInput counts characters of hex text, so the two
  // rates have different units.
  setBytes(state, bytes.size());
}

void BM_ParseHexInput(benchmark::State& state) {
  const std::string text = quorl::Bytes::toHexString(makeSample(Sample::binary, state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(quorl::Bytes::parseHexInput(text));
  setBytes(state, text.size());
}

void BM_EncodeTextCp1251(benchmark::State& state) {
  const ByteArray sample = makeSample(Sample::cyrillicUtf8, state.range(0));
  std::string text(sample.begin(), sample.end());
  while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) text.pop_back();
  // Appends five literal characters, #0D and then a backslash and an n, not a line feed.
  text += "#0D\\n";
  for (auto _ : state) {
    benchmark::DoNotOptimize(quorl::Bytes::encodeText(text, quorl::ByteCodec::cp1251, "\r\n"));
  }
  setBytes(state, text.size());
}

// Expands to calls chained on the registration, so state.range(0) is 64 in one run and 65536 in
// the other.
#define SIZES ->Arg(64)->Arg(64 * 1024)

BENCHMARK(BM_CopyBaseline) SIZES;
BENCHMARK(BM_Display<TextEncoding::utf8, Sample::asciiText>) SIZES;
BENCHMARK(BM_Display<TextEncoding::utf8, Sample::cyrillicUtf8>) SIZES;
// Random bytes are mostly malformed UTF-8, unlike the two samples above.
BENCHMARK(BM_Display<TextEncoding::utf8, Sample::binary>) SIZES;
BENCHMARK(BM_Display<TextEncoding::ascii, Sample::asciiText>) SIZES;
BENCHMARK(BM_Display<TextEncoding::cp1251, Sample::asciiText>) SIZES;
BENCHMARK(BM_Display<TextEncoding::cp1251, Sample::cyrillicCp1251>) SIZES;
BENCHMARK(BM_SanitiseClean) SIZES;
BENCHMARK(BM_ToHexString) SIZES;
BENCHMARK(BM_ParseHexInput) SIZES;
BENCHMARK(BM_EncodeTextCp1251) SIZES;

}  // namespace

BENCHMARK_MAIN();
