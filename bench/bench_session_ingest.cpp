// Ingest: a loopback peer (a thread of its own with a blocking socket) floods a TCP client
// session at full speed for 10 s; the session shows it in hex view. Reports the bytes absorbed
// into the output per second, the peak resident memory, the resident memory when the output was
// first trimmed and its growth after that, and the rows and history bytes held at the end (bounded
// by maxRows and maxBytes).
//
// Then the recording's writer alone (what recording a session costs under the output view's
// flood is measured by bench_ui_terminal_view).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "core/allocator_tuning.h"
#include "session/session_controller.h"
#include "session/recording_file.h"
#include "loopback_listener.h"

namespace {

constexpr int kFloodMs = 10'000;
constexpr int kSampleMs = 100;
constexpr std::size_t kWriteChunk = 64 * 1024;  // bytes per write of the flooder

double residentMiB() {
  long pages = 0;
  long resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double peakResidentMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

// Accepts one client on 127.0.0.1 and writes to it as fast as it takes bytes, until stopped.
class Flooder {
 public:
  Flooder() {
    _listener = loopbackListener(_port);
    _thread = std::thread([this] { run(); });
  }
  ~Flooder() {
    _stop = true;
    ::shutdown(_listener, SHUT_RDWR);
    if (const int client = _client.load(); client >= 0) ::shutdown(client, SHUT_RDWR);
    _thread.join();
    ::close(_listener);
  }
  quint16 port() const { return _port; }
  void stop() { _stop = true; }

 private:
  void run() {
    const int client = ::accept(_listener, nullptr, nullptr);
    if (client < 0) return;
    _client = client;
    std::vector<char> chunk(kWriteChunk);
    for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    while (!_stop) {
      if (::send(client, chunk.data(), chunk.size(), MSG_NOSIGNAL) <= 0) break;
    }
    _client = -1;
    ::close(client);
  }

  int _listener = -1;
  quint16 _port = 0;
  std::atomic<bool> _stop{false};
  std::atomic<int> _client{-1};
  std::thread _thread;
};

// Opens the session's link to the flooder; false when it did not connect within 5 s.
bool connectToFlooder(quorl::SessionController& session, QEventLoop& loop) {
  session.openLink();
  QTimer giveUp;
  giveUp.setSingleShot(true);
  QObject::connect(&giveUp, &QTimer::timeout, &loop, &QEventLoop::quit);
  giveUp.start(5000);
  const auto untilConnected =
      QObject::connect(&session, &quorl::SessionController::changed, &loop, [&] {
        if (session.linkStatus().state == quorl::LinkState::connected) loop.quit();
      });
  loop.exec();
  QObject::disconnect(untilConnected);
  return session.linkStatus().state == quorl::LinkState::connected;
}

// A TCP client session towards the flooder, showing hex, with the default limits.
std::unique_ptr<quorl::SessionController> hexViewSession(const Flooder& flooder) {
  quorl::TcpClientConfig config;
  config.port = flooder.port();
  quorl::DisplaySettings display;
  display.viewMode = quorl::ViewMode::hex;
  return std::make_unique<quorl::SessionController>(config, "bench", "bench",
                                                    quorl::SessionOptions{false, display, {}, {}});
}

void BM_IngestFloodHexView(benchmark::State& state) {
  for (auto _ : state) {
    Flooder flooder;
    const std::unique_ptr<quorl::SessionController> made = hexViewSession(flooder);
    quorl::SessionController& session = *made;
    const quorl::DisplaySettings display = session.display();

    QEventLoop loop;
    if (!connectToFlooder(session, loop)) {
      state.SkipWithError("the session did not connect");
      return;
    }

    double rssAtFirstTrim = 0;
    double rssMaxAfterTrim = 0;
    double rssMaxFirstHalf = 0;  // after the first trim, before half time
    double rssMaxSecondHalf = 0;
    std::size_t rowsMax = 0;
    QElapsedTimer clock;
    clock.start();
    const std::uint64_t rxStart = session.buffer().rxBytes();
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
      const double rss = residentMiB();
      rowsMax = std::max(rowsMax, session.buffer().rowCount());
      if (session.buffer().trimmedCount() > 0) {
        if (rssAtFirstTrim == 0) rssAtFirstTrim = rss;
        rssMaxAfterTrim = std::max(rssMaxAfterTrim, rss);
        double& half = clock.elapsed() < kFloodMs / 2 ? rssMaxFirstHalf : rssMaxSecondHalf;
        half = std::max(half, rss);
      }
      if (clock.elapsed() >= kFloodMs) loop.quit();
    });
    sampler.start(kSampleMs);
    loop.exec();
    sampler.stop();
    const double seconds = clock.nsecsElapsed() / 1e9;
    const std::uint64_t absorbed = session.buffer().rxBytes() - rxStart;
    flooder.stop();

    state.SetIterationTime(seconds);
    state.counters["MB_per_s"] = absorbed / seconds / 1e6;
    state.counters["peak_rss_MiB"] = peakResidentMiB();
    state.counters["rss_first_trim_MiB"] = rssAtFirstTrim;
    state.counters["rss_growth_after_trim_MiB"] = rssMaxAfterTrim - rssAtFirstTrim;
    // Flat memory: the second half of the flood needs no more than the first half did.
    state.counters["rss_growth_2nd_half_MiB"] = rssMaxSecondHalf - rssMaxFirstHalf;
    state.counters["rows_max"] = static_cast<double>(rowsMax);
    state.counters["max_rows"] = display.maxRows;
    state.counters["history_MiB"] = session.buffer().historyBytes() / (1024.0 * 1024.0);
    session.dispose();
  }
}
BENCHMARK(BM_IngestFloodHexView)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

// The same flood with 20 enabled automatic answers whose patterns never occur in it (16 text,
// 4 hex: so no answer is sent and the rate limit never pauses them), against none, alternately
// 3 times each for 4 s in one run. Reports both rates and their ratio (rules / none, medians).
double floodRate(const quorl::AnswerSettings& answers, int ms) {
  Flooder flooder;
  const std::unique_ptr<quorl::SessionController> made = hexViewSession(flooder);
  quorl::SessionController& session = *made;
  session.setAnswers(answers);
  QEventLoop loop;
  if (!connectToFlooder(session, loop)) return 0;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  QElapsedTimer clock;
  clock.start();
  const std::uint64_t rxStart = session.buffer().rxBytes();
  loop.exec();
  const double rate = (session.buffer().rxBytes() - rxStart) / (clock.nsecsElapsed() / 1e9) / 1e6;
  flooder.stop();
  const bool searchedAll = session.automation().answersSkippedBytes() == 0;
  const bool answered = session.automation().answersSent() > 0;
  session.dispose();
  return searchedAll && !answered ? rate : 0;  // a skip or an answer: not this case
}

quorl::AnswerSettings twentyRules() {
  quorl::AnswerSettings answers;
  const char* texts[] = {"login:", "Password:", "ERROR", "READY", "OK\r\n", "Press any key", "#0D#0A>",
                         "FAIL", "reboot", "Username", "y/n", "--More--", "$ ", "busy", "ALARM", "overflow"};
  const char* hexes[] = {"7E 01 02 7E", "AA 55", "10 02 00 03", "FE FE FE"};
  int n = 0;
  for (const char* text : texts) {
    quorl::AnswerRule rule;
    rule.id = std::to_string(++n);
    rule.pattern = text;
    rule.reply = "x";
    answers.rules.push_back(rule);
  }
  for (const char* hex : hexes) {
    quorl::AnswerRule rule;
    rule.id = std::to_string(++n);
    rule.match = quorl::MatchKind::hex;
    rule.pattern = hex;
    rule.reply = "00";
    rule.replyMode = quorl::SendMode::hex;
    answers.rules.push_back(rule);
  }
  return answers;
}

void BM_IngestFloodTwentyAnswerRules(benchmark::State& state) {
  constexpr int kRoundMs = 4000;
  constexpr int kRounds = 3;
  const quorl::AnswerSettings rules = twentyRules();
  for (auto _ : state) {
    std::vector<double> none;
    std::vector<double> twenty;
    for (int round = 0; round < kRounds; ++round) {
      none.push_back(floodRate({}, kRoundMs));
      twenty.push_back(floodRate(rules, kRoundMs));
    }
    std::sort(none.begin(), none.end());
    std::sort(twenty.begin(), twenty.end());
    if (none[kRounds / 2] <= 0 || twenty.front() <= 0) {
      state.SkipWithError("a flood did not connect, a rule answered, or the search fell behind");
      return;
    }
    state.SetIterationTime(2.0 * kRounds * kRoundMs / 1000.0);
    state.counters["MB_per_s_no_rules"] = none[kRounds / 2];
    state.counters["MB_per_s_20_rules"] = twenty[kRounds / 2];
    state.counters["ratio"] = twenty[kRounds / 2] / none[kRounds / 2];
  }
}
BENCHMARK(BM_IngestFloodTwentyAnswerRules)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

// CPU seconds used so far by the calling thread: user, system.
std::pair<double, double> threadCpuSplit() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return {double(usage.ru_utime.tv_sec) + double(usage.ru_utime.tv_usec) / 1e6,
          double(usage.ru_stime.tv_sec) + double(usage.ru_stime.tv_usec) / 1e6};
}

// The recording's writer alone: 256 MiB of traffic in 64 KiB chunks, 32 chunks a line as a busy
// turn of the event loop hands them over, written to a file in a temporary folder on this
// thread. Reports the CPU it takes per MB of traffic, split into the formatting (user) and the
// kernel's part (system: the page cache), and the rate.
void BM_RecordingFileWrite(benchmark::State& state) {
  constexpr std::size_t kChunk = 64 * 1024;
  constexpr int kChunksPerLine = 32;
  constexpr std::size_t kTraffic = 256ull * 1024 * 1024;
  QByteArray chunk(int(kChunk), Qt::Uninitialized);
  for (int i = 0; i < chunk.size(); ++i) chunk[i] = char((i * 7 + i / 251) & 0xFF);
  std::vector<quorl::RecordingEntry> lines(1);
  lines[0].action = quorl::CaptureLine::Action::rx;
  lines[0].pieces.assign(kChunksPerLine, chunk);
  const std::size_t perLine = kChunk * kChunksPerLine;
  for (auto _ : state) {
    QTemporaryDir dir;
    quorl::RecordingFile file(dir.filePath(QStringLiteral("writer.jsonl")).toStdString());
    const auto [user0, system0] = threadCpuSplit();
    QElapsedTimer clock;
    clock.start();
    for (std::size_t done = 0; done < kTraffic; done += perLine) {
      lines[0].time = std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
      if (file.append(lines)) {
        state.SkipWithError("the file could not be written");
        return;
      }
    }
    const double seconds = clock.nsecsElapsed() / 1e9;
    const auto [user1, system1] = threadCpuSplit();
    const double mb = kTraffic / 1e6;
    state.SetIterationTime(seconds);
    state.counters["traffic_MB_per_s"] = mb / seconds;
    state.counters["file_MB_per_s"] = file.size() / 1e6 / seconds;
    state.counters["user_ms_per_MB"] = (user1 - user0) * 1e3 / mb;
    state.counters["system_ms_per_MB"] = (system1 - system0) * 1e3 / mb;
  }
}
BENCHMARK(BM_RecordingFileWrite)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  quorl::tuneAllocatorForStreaming();  // as the program and the command-line tool do
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
