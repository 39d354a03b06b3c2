// Input latency of the send bar under a flood: the real window (offscreen platform) with one
// TCP client session in text view, while a loopback peer (a thread of its own with a blocking
// socket) writes 80-character text lines into it at full speed: kWarmUpMs first, then kFloodMs
// over which the figures are taken, so that the start of the flood does not decide them. Every
// 10 ms a key
// press is queued for the send bar's input line, the way the window system queues a real key
// behind whatever the event loop is busy with; the latency is the time from queueing the key to
// the start of the first paint of the input line after the line took the character. Reports
// the median and the worst latency and the bytes absorbed per second. Beside the wall clock, each
// key's latency is also taken in the main thread's CPU time, with whether the system preempted
// the thread meanwhile: on a loaded machine the wall clock also holds the time the thread waited
// for a CPU, which the CPU time does not.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "app/quorl_terminal_app.h"
#include "providers/app_state.h"
#include "screens/home_screen.h"
#include "screens/send_bar.h"
#include "screens/send_input.h"
#include "services/storage_service.h"
#include "session/session_controller.h"
#include "loopback_listener.h"

namespace {

constexpr int kWarmUpMs = 500;
constexpr int kFloodMs = 3000;
constexpr int kKeyEveryMs = 10;
constexpr int kGiveUpMs = 120'000;

// Accepts one client on 127.0.0.1 and writes text lines to it as fast as it takes them, until
// stopped.
class TextFlooder {
 public:
  TextFlooder() {
    _listener = loopbackListener(_port);
    _thread = std::thread([this] { _run(); });
  }
  ~TextFlooder() {
    _stop = true;
    ::shutdown(_listener, SHUT_RDWR);
    if (const int client = _client.load(); client >= 0) ::shutdown(client, SHUT_RDWR);
    _thread.join();
    ::close(_listener);
  }
  quint16 port() const { return _port; }

 private:
  void _run() {
    const int client = ::accept(_listener, nullptr, nullptr);
    if (client < 0) return;
    _client = client;
    std::string chunk;
    for (int line = 0; chunk.size() < 64 * 1024; ++line) {
      std::string text = "t=" + std::to_string(line) + " ";
      text.resize(80, static_cast<char>('a' + line % 26));
      chunk += text + "\r\n";
    }
    std::size_t sent = 0;
    while (!_stop) {
      const std::size_t offset = sent % chunk.size();
      const ssize_t n = ::send(client, chunk.data() + offset, chunk.size() - offset, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    while (!_stop) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    _client = -1;
    ::close(client);
  }

  int _listener = -1;
  quint16 _port = 0;
  std::atomic<bool> _stop{false};
  std::atomic<int> _client{-1};
  std::thread _thread;
};

double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Involuntary context switches of this thread so far.
long preemptions() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_nivcsw;
}

// Times each queued key until the input line next starts painting after taking it.
class KeyToPaint : public QObject {
 public:
  explicit KeyToPaint(QLineEdit* input) : _input(input) { input->installEventFilter(this); }

  void press() {
    if (_pending) return;  // one key in flight at a time
    _pending = true;
    _taken = false;
    _queuedNs = _clock.nsecsElapsed();
    _queuedCpuMs = threadCpuMs();
    _queuedSwitches = preemptions();
    QCoreApplication::postEvent(_input, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a")));
    QCoreApplication::postEvent(_input, new QKeyEvent(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a")));
  }
  std::vector<double>& latenciesMs() { return _latencies; }
  std::vector<double>& cpuLatenciesMs() { return _cpuLatencies; }
  // Keys slower than `ms` on the wall clock, and how many of them the system preempted.
  std::pair<int, int> slowerThan(double ms) const {
    int slow = 0, taken = 0;
    for (std::size_t i = 0; i < _latencies.size(); ++i) {
      if (_latencies[i] <= ms) continue;
      ++slow;
      if (_preempted[i]) ++taken;
    }
    return {slow, taken};
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == _input && _pending) {
      if (event->type() == QEvent::KeyPress) {
        _taken = true;
      } else if (event->type() == QEvent::Paint && _taken) {
        _latencies.push_back(double(_clock.nsecsElapsed() - _queuedNs) / 1e6);
        _cpuLatencies.push_back(threadCpuMs() - _queuedCpuMs);
        _preempted.push_back(preemptions() != _queuedSwitches);
        _pending = false;
        if (_input->text().size() > 200) _input->clear();
      }
    }
    return false;
  }

 private:
  QLineEdit* _input;
  QElapsedTimer _clock{[] {
    QElapsedTimer t;
    t.start();
    return t;
  }()};
  qint64 _queuedNs = 0;
  bool _pending = false;
  bool _taken = false;
  double _queuedCpuMs = 0;
  long _queuedSwitches = 0;
  std::vector<double> _latencies;
  std::vector<double> _cpuLatencies;
  std::vector<bool> _preempted;
};

void BM_SendBarKeyLatencyUnderTextFlood(benchmark::State& state) {
  for (auto _ : state) {
    TextFlooder flooder;
    const quorl::Json document{
        {"window", quorl::Json{{"x", 0}, {"y", 0}, {"width", 1280}, {"height", 780}}},
        {"sessions", quorl::Json::array({quorl::Json{
                         {"id", "bench"},
                         {"title", "flood"},
                         {"connection", quorl::Json{{"kind", "tcpClient"}, {"host", "127.0.0.1"}, {"port", flooder.port()}}},
                         {"send", quorl::Json{{"lineEnding", "none"}}}}})},
        {"activeIndex", 0}};
    auto storage = std::make_shared<quorl::StorageService>();
    quorl::AppState app(storage, document);
    quorl::QuorlTerminalApp shell(app);
    shell.placeWindow(QRect(0, 0, 1280, 780));
    shell.show();
    quorl::SessionController* session = app.activeSession();
    auto* bar = shell.window()->findChild<quorl::SendBar*>(QStringLiteral("send-bench"));
    if (!session || !bar) {
      state.SkipWithError("no session or send bar in the window");
      return;
    }

    QEventLoop loop;
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, &loop, &QEventLoop::quit);
    giveUp.start(kGiveUpMs);
    KeyToPaint keys(bar->input());
    QTimer presser;
    QObject::connect(&presser, &QTimer::timeout, [&] {
      if (session->canSend()) keys.press();
    });
    // From the link's opening: kWarmUpMs of flood, then kFloodMs with keys, over which the
    // latencies and the rate are taken.
    QElapsedTimer flood;
    QElapsedTimer measured;
    std::uint64_t warmBytes = 0;
    const auto watch = QObject::connect(session, &quorl::SessionController::changed, &loop, [&] {
      if (!flood.isValid() && session->canSend()) flood.start();
      if (flood.isValid() && !measured.isValid() && flood.elapsed() >= kWarmUpMs) {
        measured.start();
        warmBytes = session->buffer().rxBytes();
        presser.start(kKeyEveryMs);
      }
      if (measured.isValid() && measured.elapsed() >= kFloodMs) loop.quit();
    });
    session->openLink();
    loop.exec();
    QObject::disconnect(watch);
    presser.stop();
    const double seconds = measured.isValid() ? double(measured.elapsed()) / 1000.0 : 0;
    const std::uint64_t absorbed = session->buffer().rxBytes() - warmBytes;
    if (seconds * 1000 < kFloodMs || absorbed == 0) {
      state.SkipWithError("the flood did not come");
      return;
    }
    std::vector<double>& latencies = keys.latenciesMs();
    if (latencies.empty()) {
      state.SkipWithError("no key was painted");
      return;
    }
    const auto [slow, preempted] = keys.slowerThan(50);
    std::vector<double>& cpu = keys.cpuLatenciesMs();
    std::sort(latencies.begin(), latencies.end());
    std::sort(cpu.begin(), cpu.end());
    state.counters["cpu_median_ms"] = cpu[cpu.size() / 2];
    state.counters["cpu_worst_ms"] = cpu.back();
    state.counters["over_50ms"] = slow;
    state.counters["over_50ms_preempted"] = preempted;
    state.counters["keys"] = double(latencies.size());
    state.counters["median_ms"] = latencies[latencies.size() / 2];
    state.counters["p99_ms"] = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
    state.counters["worst_ms"] = latencies.back();
    state.counters["MB_per_s"] = double(absorbed) / 1e6 / seconds;
    QCoro::waitFor(session->closeLink());
  }
}

BENCHMARK(BM_SendBarKeyLatencyUnderTextFlood)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
  QTemporaryDir home;
  qputenv("XDG_DATA_HOME", home.path().toUtf8());
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
