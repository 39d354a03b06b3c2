// Round trips per second against `quorl sim` on loopback: `quorl speedtest` (a real session and
// its speed test on the event loop) versus a minimal blocking client that sends the same UPTIME
// requests one at a time. The two alternate (blocking client, session, blocking client, …), and
// each session turn is compared with the blocking turn just before it. The counter `ratio` is the
// median of those per-turn ratios; every turn is printed on stderr.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "core/allocator_tuning.h"
#include "models/json.h"
#include "session/speed_test.h"

namespace {

constexpr int kRunSeconds = 2;
// The two clients take turns this many times each, so that a change of machine load during the
// run weighs on both alike, and the median shrugs off a turn that a burst of load spoiled.
constexpr int kTurns = 10;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// `quorl sim` on an ephemeral port for the life of the object.
class Simulator {
 public:
  Simulator() {
    _process.setProgram(QStringLiteral(QUORL_CLI_PATH));
    _process.setArguments({"sim", "--listen", "127.0.0.1:0"});
    _process.start();
    if (!_process.waitForStarted(5000)) return;
    QByteArray said;
    while (!said.contains('\n') && _process.waitForReadyRead(5000)) said += _process.readAllStandardOutput();
    auto matches = QRegularExpression(":(\\d+)").globalMatch(QString::fromUtf8(said));
    while (matches.hasNext()) _port = static_cast<quint16>(matches.next().captured(1).toUInt());
  }
  ~Simulator() {
    _process.terminate();
    if (!_process.waitForFinished(5000)) _process.kill();
  }
  quint16 port() const { return _port; }

 private:
  QProcess _process;
  quint16 _port = 0;
};

bool readExactly(int fd, std::uint8_t* into, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::read(fd, into + got, n - got);
    if (r <= 0) return false;
    got += static_cast<std::size_t>(r);
  }
  return true;
}

// Blocking round trips for `seconds`: write a request, read its whole reply, repeat.
// Returns round trips per second, or nothing when the simulator cannot be reached.
std::optional<double> blockingRoundTrips(quint16 port, int seconds) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return std::nullopt;
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  const auto start = std::chrono::steady_clock::now();
  const auto end = start + std::chrono::seconds(seconds);
  std::uint32_t id = 0x0101FE00;
  std::uint64_t trips = 0;
  std::uint8_t reply[600];
  while (std::chrono::steady_clock::now() < end) {
    const QByteArray request = quorl::SpeedTest::buildUptimeRequest(id++);
    if (::write(fd, request.constData(), static_cast<std::size_t>(request.size())) != request.size()) break;
    if (!readExactly(fd, reply, 9)) break;  // header up to the length field
    const std::size_t length = (std::size_t(reply[7]) << 8) | reply[8];
    if (length == 0 || length > 512 || !readExactly(fd, reply + 9, length + 2)) break;
    ++trips;
  }
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ::close(fd);
  return trips / elapsed;
}

// `quorl speedtest` for `seconds`: its "average" (replies per second over the run).
std::optional<double> sessionRoundTrips(quint16 port, int seconds) {
  QProcess process;
  process.setProgram(QStringLiteral(QUORL_CLI_PATH));
  process.setArguments({"speedtest", "--connection",
                        QStringLiteral(R"({"kind":"tcpClient","host":"127.0.0.1","port":%1})").arg(port),
                        "--seconds", QString::number(seconds)});
  process.start();
  if (!process.waitForFinished((seconds + 15) * 1000) || process.exitCode() != 0) return std::nullopt;
  const quorl::Json result = quorl::Json::parse(process.readAllStandardOutput().toStdString(), nullptr, false);
  if (result.is_discarded() || !result.contains("average")) return std::nullopt;
  return result["average"].get<double>();
}

void BM_SpeedtestVersusBlockingClient(benchmark::State& state) {
  Simulator sim;
  if (sim.port() == 0) {
    state.SkipWithError("quorl sim did not start");
    return;
  }
  std::vector<double> blocking;
  std::vector<double> session;
  std::vector<double> ratios;
  for (auto _ : state) {
    blocking.clear();
    session.clear();
    ratios.clear();
    for (int turn = 1; turn <= kTurns; ++turn) {
      const auto b = blockingRoundTrips(sim.port(), kRunSeconds);
      const auto s = sessionRoundTrips(sim.port(), kRunSeconds);
      if (!b || !s || *b <= 0) {
        state.SkipWithError("a round-trip run failed");
        return;
      }
      blocking.push_back(*b);
      session.push_back(*s);
      ratios.push_back(*s / *b);
      std::fprintf(stderr, "turn %2d: blocking %8.0f rt/s, session %8.0f rt/s, ratio %.3f\n", turn,
                   *b, *s, *s / *b);
    }
    state.SetIterationTime(2.0 * kRunSeconds * kTurns);
  }
  state.counters["blocking_rt_per_s"] = median(blocking);
  state.counters["session_rt_per_s"] = median(session);
  state.counters["ratio"] = median(ratios);
  state.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
  state.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
}
BENCHMARK(BM_SpeedtestVersusBlockingClient)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  quorl::tuneAllocatorForStreaming();  // as the program and the command-line tool do
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
