// The output view under a flood: a loopback peer (a thread of its own with a blocking socket)
// sends for a warm-up and then kFloodTime, over which the rate is taken, to a
// connected TCP client session shown in a real TerminalView (offscreen, or
// whatever QT_QPA_PLATFORM names): 80-column text lines in text view, the same bytes in hex view,
// and DAV UPTIME replies (as the simulator sends them) in the DAV view. Reports the rate the
// session absorbs them, the CPU seconds per MB (the process without the peer's thread), the
// resident memory when the output was first trimmed and its peak after, and the view's paint
// times (paintEvent only) during the flood and afterwards with ~20,000 rows held, scrolled to the
// newest rows, the middle and the oldest. Between the held paints a plain widget of the same size
// that only fills itself is painted and timed the same way: its wall-clock times show what the
// machine's load alone does to a paint. Paints over 8 ms of wall clock are counted with how many
// of them the system preempted (an involuntary context switch during the paint).
//
// Beside each view's rate, in the same run: a plain C reader (blocking `recv` into 64 KiB,
// discarding) of the same flood from the same kind of peer ("x_plain": the view's rate as a share
// of the reader's), and in DAV view the DAV lens alone over the same bytes ("x_lens").
//
// Then the cost of recording the traffic to a file: in each view, the same flood (stopped at
// kRecordedFloodBytes) into a fresh session and view, alternately without and with the session
// recording (a temporary folder), three rounds of each, so that both rates come from one run
// under the same load.
//
// Then the same text flood into PuTTY (`putty -raw`) under Xvfb, measured the same way: absorbed
// when the peer's socket has nothing left unread; CPU from /proc/PID/stat between the connection
// and that moment; memory from VmHWM. Skipped when putty or Xvfb is not installed.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPaintEvent>
#include <QPainter>
#include <QProcess>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/allocator_tuning.h"
#include "protocol/dav_lens.h"
#include "screens/terminal_view.h"
#include "session/dav_simulator.h"
#include "session/session_controller.h"
#include "session/session_recorder.h"
#include "session/speed_test.h"
#include "loopback_listener.h"

namespace {

// The peer sends for kWarmUp + kFloodTime, in whole blocks; rates are taken after the warm-up, so
// that the start of a flood (the first trims, the first layout of the glyphs) does not weigh on
// them.
constexpr auto kWarmUp = std::chrono::milliseconds(500);
constexpr auto kFloodTime = std::chrono::seconds(3);
// A flood that is recorded stops earlier, at this many bytes: at the rates of the text and hex
// views a recording's file would grow by gigabytes a second, more than a writer keeps up with.
constexpr std::size_t kRecordedFloodBytes = 64ull * 1024 * 1024;
constexpr std::size_t kWriteChunk = 64 * 1024;  // bytes per write of the peer
constexpr int kLineColumns = 80;
constexpr int kGiveUpMs = 300'000;
constexpr int kSampleMs = 50;
constexpr int kHeldPaints = 100;  // per scroll position

double mib(std::size_t bytes) { return double(bytes) / (1024.0 * 1024.0); }

double residentMiB() {
  long pages = 0;
  long resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double processCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double threadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Involuntary context switches of this thread so far: the times the system took the CPU away.
long preemptions() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_nivcsw;
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t index = std::min(values.size() - 1, std::size_t(p * double(values.size() - 1) + 0.5));
  return values[index];
}

// What the peer sends over and over: a block that repeats seamlessly, so that the flood needs no
// buffer of its own in the measured process.
struct Flood {
  std::vector<char> block;
};

// 80 printable characters and CR LF per line; 95 lines make a block.
Flood textFlood() {
  Flood flood;
  for (int line = 0; line < 95; ++line) {
    for (int i = 0; i < kLineColumns; ++i) flood.block.push_back(char(' ' + (line + i) % 95));
    flood.block.push_back('\r');
    flood.block.push_back('\n');
  }
  return flood;
}

// UPTIME replies, as the simulator sends them, with frame ids 1 to 4096 in a block.
Flood davFlood() {
  quorl::DavSimulator simulator(3600);
  Flood flood;
  for (std::uint32_t id = 1; id <= 4096; ++id) {
    const QByteArray request = quorl::SpeedTest::buildUptimeRequest(id);
    const QByteArray reply =
        simulator.answer({reinterpret_cast<const std::uint8_t*>(request.constData()), std::size_t(request.size())})
            .reply;
    flood.block.insert(flood.block.end(), reply.begin(), reply.end());
  }
  return flood;
}


// Accepts one client on 127.0.0.1 and sends it the flood for kWarmUp + kFloodTime (or until `most` bytes),
// ending with a whole block, then waits until it has read all of it (nothing left in the socket's send queue) and
// notes the moment; hangs up when destroyed.
class Peer {
 public:
  explicit Peer(const Flood& flood, std::size_t most = SIZE_MAX) : _flood(flood), _most(most) {
    _listener = loopbackListener(_port);
    _thread = std::thread([this] { _run(); });
  }
  ~Peer() {
    _stop = true;
    ::shutdown(_listener, SHUT_RDWR);
    if (const int client = _client.load(); client >= 0) ::shutdown(client, SHUT_RDWR);
    _thread.join();
    ::close(_listener);
  }
  quint16 port() const { return _port; }
  bool accepted() const { return _accepted; }
  bool drained() const { return _drained; }
  // The bytes sent in all, once the sending is over.
  bool doneSending() const { return _doneSending; }
  std::size_t sentBytes() const { return _sent; }
  double cpuSeconds() const { return _cpu; }

 private:
  void _run() {
    const double cpuStart = threadCpuSeconds();
    const int client = ::accept(_listener, nullptr, nullptr);
    if (client < 0) return;
    _client = client;
    _accepted = true;
    // Whole blocks of about 64 KiB per write.
    std::vector<char> chunk;
    while (chunk.size() < kWriteChunk) chunk.insert(chunk.end(), _flood.block.begin(), _flood.block.end());
    const auto until = std::chrono::steady_clock::now() + kWarmUp + kFloodTime;
    std::size_t sent = 0;
    bool failed = false;
    while (!_stop) {
      const std::size_t offset = sent % chunk.size();
      if (offset == 0 && (sent >= _most || std::chrono::steady_clock::now() >= until)) break;
      const ssize_t n = ::send(client, chunk.data() + offset, chunk.size() - offset, MSG_NOSIGNAL);
      if (n <= 0) {
        failed = true;
        break;
      }
      sent += std::size_t(n);
    }
    _sent = sent;
    _doneSending = true;
    for (int unread = 1; !_stop && !failed;) {
      if (::ioctl(client, SIOCOUTQ, &unread) != 0 || unread == 0) break;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    _cpu = threadCpuSeconds() - cpuStart;
    _drained = !_stop && !failed;
    while (!_stop) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    _client = -1;
    ::close(client);
  }

  const Flood& _flood;
  const std::size_t _most;
  int _listener = -1;
  quint16 _port = 0;
  std::atomic<bool> _stop{false};
  std::atomic<bool> _accepted{false};
  std::atomic<bool> _drained{false};
  std::atomic<bool> _doneSending{false};
  std::atomic<std::size_t> _sent{0};
  std::atomic<double> _cpu{0};
  std::atomic<int> _client{-1};
  std::thread _thread;
};

// The baseline of a view's rate: a plain C reader on this thread (a blocking `recv` into a 64 KiB
// buffer, the bytes discarded) takes the same flood from the same kind of peer on loopback. What
// the window absorbs is set against this, measured in the same run.
struct PlainRead {
  std::size_t bytes = 0;
  double seconds = 0;
  bool ok = false;
  double rate() const { return seconds > 0 ? double(bytes) / 1e6 / seconds : 0; }
};

PlainRead plainReader(const Flood& flood) {
  PlainRead result;
  Peer peer(flood);
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(peer.port());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return result;
  }
  std::vector<char> buffer(64 * 1024);
  QElapsedTimer clock;
  clock.start();
  std::size_t received = 0;
  std::size_t warmBytes = 0;
  qint64 warmNs = -1;
  while (!(peer.doneSending() && received >= peer.sentBytes())) {
    // The last bytes may be here before the peer notes that it is done: look again then.
    pollfd readable{fd, POLLIN, 0};
    if (::poll(&readable, 1, 10) == 0) continue;
    const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (n <= 0) break;
    received += std::size_t(n);
    if (warmNs < 0 && clock.nsecsElapsed() >= std::chrono::nanoseconds(kWarmUp).count()) {
      warmNs = clock.nsecsElapsed();
      warmBytes = received;
    }
  }
  result.seconds = double(clock.nsecsElapsed() - std::max<qint64>(0, warmNs)) / 1e9;
  result.bytes = received - warmBytes;
  result.ok = peer.doneSending() && received >= peer.sentBytes();
  ::close(fd);
  return result;
}

// The DAV lens alone over the same bytes, 64 KiB at a time (as the socket hands them over),
// for about kFloodTime; the frames are made and dropped. MB per wall-clock second, as the views.
double davLensRate(const Flood& flood) {
  std::vector<std::uint8_t> chunk;
  while (chunk.size() < kWriteChunk) chunk.insert(chunk.end(), flood.block.begin(), flood.block.end());
  quorl::DavLens lens(false);
  std::size_t fed = 0;
  QElapsedTimer clock;
  clock.start();
  double spent = 0;
  while (spent < double(kFloodTime.count())) {
    for (int i = 0; i < 64; ++i) {
      benchmark::DoNotOptimize(lens.feed(chunk));
      fed += chunk.size();
    }
    spent = double(clock.nsecsElapsed()) / 1e9;
  }
  return double(fed) / 1e6 / spent;
}

// Stopwatches around paints: wall clock, this thread's CPU time (what a loaded machine cannot
// stretch), and whether the system preempted the thread during the paint.
struct PaintTimes {
  std::vector<double> wallMs;
  std::vector<double> cpuMs;
  std::vector<bool> preempted;

  template <class Paint>
  void time(Paint&& paint) {
    QElapsedTimer clock;
    clock.start();
    const double cpu = threadCpuSeconds();
    const long switches = preemptions();
    paint();
    cpuMs.push_back((threadCpuSeconds() - cpu) * 1e3);
    wallMs.push_back(double(clock.nsecsElapsed()) / 1e6);
    preempted.push_back(preemptions() != switches);
  }
  void clear() { *this = PaintTimes(); }
  // Paints over `ms` on the wall clock, and how many of them were preempted.
  std::pair<int, int> slowerThan(double ms) const {
    int slow = 0, taken = 0;
    for (std::size_t i = 0; i < wallMs.size(); ++i) {
      if (wallMs[i] <= ms) continue;
      ++slow;
      if (preempted[i]) ++taken;
    }
    return {slow, taken};
  }
};

class TimedView : public quorl::TerminalView {
 public:
  using TerminalView::TerminalView;
  PaintTimes paints;
  double paintedPixels = 0;  // the area the paints covered, in all

 protected:
  void paintEvent(QPaintEvent* event) override {
    for (const QRect& r : event->region()) paintedPixels += double(r.width()) * double(r.height());
    paints.time([&] { TerminalView::paintEvent(event); });
  }
};

// The baseline: a widget of the same size that fills itself and then spends a fixed CPU time
// (about what a paint of the view costs) doing nothing, timed the same way; its wall clock shows
// what the machine's load alone does to a paint of that cost.
class BaselineView : public QWidget {
 public:
  static constexpr double kCpuMs = 1.5;
  PaintTimes paints;

 protected:
  void paintEvent(QPaintEvent*) override {
    paints.time([&] {
      QPainter(this).fillRect(rect(), QColor(4, 9, 26));
      const double start = threadCpuSeconds();
      while ((threadCpuSeconds() - start) * 1e3 < kCpuMs) {
      }
    });
  }
};

// Runs the event loop until `done` holds or `timeoutMs` passed; returns whether it holds.
bool spinUntil(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

const char* modeName(quorl::ViewMode mode) {
  switch (mode) {
    case quorl::ViewMode::text: return "text";
    case quorl::ViewMode::hex: return "hex";
    case quorl::ViewMode::protocol: return "DAV";
  }
  return "?";
}

// A session of the link to `peer`, shown in `mode`, not yet connected.
std::unique_ptr<quorl::SessionController> sessionFor(const Peer& peer, quorl::ViewMode mode) {
  quorl::TcpClientConfig config;
  config.port = peer.port();
  quorl::DisplaySettings display;
  display.viewMode = mode;
  return std::make_unique<quorl::SessionController>(config, "bench", "bench",
                                                    quorl::SessionOptions{false, display, {}, {}});
}

void BM_TerminalViewFlood(benchmark::State& state) {
  const auto mode = static_cast<quorl::ViewMode>(state.range(0));
  const Flood payload = mode == quorl::ViewMode::protocol ? davFlood() : textFlood();
  for (auto _ : state) {
    Peer peer(payload);
    const auto owned = sessionFor(peer, mode);
    quorl::SessionController& session = *owned;
    TimedView view(&session);
    view.resize(1000, 640);
    view.show();
    BaselineView baseline;
    baseline.resize(view.viewport()->size());
    baseline.show();
    session.openLink();
    if (!spinUntil([&] { return session.linkStatus().state == quorl::LinkState::connected && peer.accepted(); },
                   5000)) {
      state.SkipWithError("the session did not connect");
      return;
    }
    view.paints.clear();

    double rssAtFirstTrim = 0;
    double rssPeakAfterTrim = 0;
    double rssPeak = 0;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
      const double rss = residentMiB();
      rssPeak = std::max(rssPeak, rss);
      if (session.buffer().trimmedCount() > 0) {
        if (rssAtFirstTrim == 0) rssAtFirstTrim = rss;
        rssPeakAfterTrim = std::max(rssPeakAfterTrim, rss);
      }
    });
    sampler.start(kSampleMs);
    const double cpuStart = processCpuSeconds();
    QElapsedTimer clock;
    clock.start();
    spinUntil([&] { return clock.nsecsElapsed() >= std::chrono::nanoseconds(kWarmUp).count(); }, kGiveUpMs);
    const std::uint64_t warmBytes = session.buffer().rxBytes();
    const qint64 warmNs = clock.nsecsElapsed();
    const bool done = spinUntil(
        [&] { return peer.doneSending() && session.buffer().rxBytes() >= peer.sentBytes(); }, kGiveUpMs);
    // The rate after the warm-up; CPU per MB over the whole flood (the peer's CPU is known for
    // the whole only).
    const double seconds = double(clock.nsecsElapsed() - warmNs) / 1e9;
    const std::size_t total = peer.sentBytes() - warmBytes;
    const double wholeMb = double(peer.sentBytes()) / 1e6;
    sampler.stop();
    QCoreApplication::processEvents();  // the last tick's paint
    const double cpu = processCpuSeconds() - cpuStart - peer.cpuSeconds();
    if (!done) {
      state.SkipWithError("the flood did not arrive in time");
      return;
    }
    const PaintTimes flood = view.paints;
    const std::vector<double>& floodPaints = flood.wallMs;
    const std::vector<double>& floodPaintsCpu = flood.cpuMs;

    // With the rows held: paints at the newest rows, the middle and the oldest.
    view.paints.clear();
    QScrollBar* bar = view.verticalScrollBar();
    for (const int position : {bar->maximum(), bar->maximum() / 2, 0}) {
      bar->setValue(position);
      for (int i = 0; i < kHeldPaints; ++i) {
        view.viewport()->repaint();
        baseline.repaint();
      }
    }
    const PaintTimes held = view.paints;
    const std::vector<double>& heldPaints = held.wallMs;
    const std::vector<double>& heldPaintsCpu = held.cpuMs;

    const double mb = double(total) / 1e6;
    // The baselines, in the same run: the plain reader on the same flood, and in DAV view the
    // lens alone over the same bytes.
    const PlainRead plain = plainReader(payload);
    if (!plain.ok) {
      state.SkipWithError("the plain reader did not get the flood");
      return;
    }
    state.counters["plain_MB/s"] = plain.rate();
    state.counters["x_plain"] = mb / seconds / plain.rate();
    std::printf("%s view against a plain C reader of the same flood: %.1f / %.1f MB/s = %.3f\n", modeName(mode),
                mb / seconds, plain.rate(), mb / seconds / plain.rate());
    if (mode == quorl::ViewMode::protocol) {
      const double lens = davLensRate(payload);
      state.counters["lens_MB/s"] = lens;
      state.counters["x_lens"] = mb / seconds / lens;
      std::printf("DAV view against the DAV lens alone over the same bytes: %.1f / %.1f MB/s = %.3f\n", mb / seconds,
                  lens, mb / seconds / lens);
    }
    state.SetIterationTime(seconds);
    state.counters["MB/s"] = mb / seconds;
    state.counters["cpu_s/MB"] = cpu / wholeMb;
    state.counters["rows"] = double(session.buffer().rowCount());
    state.counters["paints"] = double(floodPaints.size());
    state.counters["paint_med_ms"] = percentile(floodPaints, 0.5);
    state.counters["paint_p99_ms"] = percentile(floodPaints, 0.99);
    state.counters["paint_max_ms"] = percentile(floodPaints, 1.0);
    state.counters["paint_cpu_p99_ms"] = percentile(floodPaintsCpu, 0.99);
    state.counters["held_cpu_p99_ms"] = percentile(heldPaintsCpu, 0.99);
    state.counters["held_med_ms"] = percentile(heldPaints, 0.5);
    state.counters["held_p99_ms"] = percentile(heldPaints, 0.99);
    state.counters["rss_trim_MiB"] = rssAtFirstTrim;
    state.counters["rss_peak_MiB"] = rssPeakAfterTrim;
    std::printf("%s view: %.1f MiB in %.2f s after the warm-up = %.1f MB/s, %.4f CPU s/MB, %zu rows held\n",
                modeName(mode), mib(total), seconds, mb / seconds, cpu / wholeMb, session.buffer().rowCount());
    std::printf("  paints during the flood: %zu, wall median %.2f / p99 %.2f / max %.2f ms, CPU median %.2f / p99 %.2f / "
                "max %.2f ms\n",
                floodPaints.size(), percentile(floodPaints, 0.5), percentile(floodPaints, 0.99),
                percentile(floodPaints, 1.0), percentile(floodPaintsCpu, 0.5), percentile(floodPaintsCpu, 0.99),
                percentile(floodPaintsCpu, 1.0));
    std::printf("  paints with the rows held: %zu, wall median %.2f / p99 %.2f / max %.2f ms, CPU median %.2f / p99 "
                "%.2f / max %.2f ms\n",
                heldPaints.size(), percentile(heldPaints, 0.5), percentile(heldPaints, 0.99),
                percentile(heldPaints, 1.0), percentile(heldPaintsCpu, 0.5), percentile(heldPaintsCpu, 0.99),
                percentile(heldPaintsCpu, 1.0));
    const std::vector<double>& base = baseline.paints.wallMs;
    state.counters["base_p99_ms"] = percentile(base, 0.99);
    const auto [floodSlow, floodTaken] = flood.slowerThan(8);
    const auto [heldSlow, heldTaken] = held.slowerThan(8);
    const auto [baseSlow, baseTaken] = baseline.paints.slowerThan(8);
    std::printf("  baseline (a fill of the same size and %.1f ms of CPU, between the held paints): %zu, wall median "
                "%.2f / p99 %.2f / max %.2f ms, CPU p99 %.2f ms\n",
                BaselineView::kCpuMs, base.size(), percentile(base, 0.5), percentile(base, 0.99), percentile(base, 1.0),
                percentile(baseline.paints.cpuMs, 0.99));
    std::printf("  paints over 8 ms wall (preempted by the system meanwhile): flood %d (%d), held %d (%d), baseline "
                "%d (%d)\n",
                floodSlow, floodTaken, heldSlow, heldTaken, baseSlow, baseTaken);
    std::printf("  RSS at first trim %.1f MiB, peak after it %.1f MiB, peak of the run %.1f MiB\n", rssAtFirstTrim,
                rssPeakAfterTrim, rssPeak);
    session.dispose();
  }
}

// Rows at a reading pace: accepts one client and sends it a screenful of text lines, then
// kTrickleLines more every 33 ms (a tick of the session) until destroyed.
class Trickle {
 public:
  static constexpr int kTrickleLines = 3;
  Trickle() {
    _listener = loopbackListener(_port);
    _thread = std::thread([this] { _run(); });
  }
  ~Trickle() {
    _stop = true;
    ::shutdown(_listener, SHUT_RDWR);
    _thread.join();
    ::close(_listener);
  }
  quint16 port() const { return _port; }
  bool accepted() const { return _accepted; }

 private:
  void _run() {
    const int client = ::accept(_listener, nullptr, nullptr);
    if (client < 0) return;
    _accepted = true;
    int line = 0;
    auto send = [&](int count) {
      std::string text;
      for (int i = 0; i < count; ++i, ++line) {
        std::string one = "line " + std::to_string(line) + " ";
        one.resize(kLineColumns, char('a' + line % 26));
        text += one + "\r\n";
      }
      return ::send(client, text.data(), text.size(), MSG_NOSIGNAL) > 0;
    };
    bool open = send(60);
    while (!_stop && open) {
      std::this_thread::sleep_for(std::chrono::milliseconds(quorl::SessionController::kTickMs));
      open = send(kTrickleLines);
    }
    ::close(client);
  }

  int _listener = -1;
  quint16 _port = 0;
  std::atomic<bool> _stop{false};
  std::atomic<bool> _accepted{false};
  std::thread _thread;
};

// The view following rows that come at a reading pace (Trickle): the paints per second, their
// CPU time, and the share of the viewport they cover on average (1: all of it). The rows already
// on screen only move up, so a paint needs to draw the new rows only.
void BM_TerminalViewTrickle(benchmark::State& state) {
  constexpr int kSettleMs = 500;
  constexpr int kMeasureMs = 3000;
  for (auto _ : state) {
    Trickle peer;
    quorl::TcpClientConfig config;
    config.port = peer.port();
    quorl::SessionController session(config, "bench", "bench");
    TimedView view(&session);
    view.resize(1000, 640);
    view.show();
    session.openLink();
    if (!spinUntil([&] { return session.linkStatus().state == quorl::LinkState::connected && peer.accepted(); },
                   5000)) {
      state.SkipWithError("the session did not connect");
      return;
    }
    QElapsedTimer clock;
    clock.start();
    spinUntil([&] { return clock.elapsed() >= kSettleMs; }, kSettleMs * 2);
    view.paints.clear();
    view.paintedPixels = 0;
    const std::size_t rowsBefore = session.buffer().rowCount() + session.buffer().trimmedCount();
    clock.restart();
    spinUntil([&] { return clock.elapsed() >= kMeasureMs; }, kMeasureMs * 2);
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    const std::size_t rows = session.buffer().rowCount() + session.buffer().trimmedCount() - rowsBefore;
    const std::vector<double>& cpu = view.paints.cpuMs;
    double cpuSum = 0;
    for (const double ms : cpu) cpuSum += ms;
    const double area = double(view.viewport()->width()) * double(view.viewport()->height());
    const double share = cpu.empty() ? 0 : view.paintedPixels / (double(cpu.size()) * area);
    state.SetIterationTime(seconds);
    state.counters["rows/s"] = double(rows) / seconds;
    state.counters["paints/s"] = double(cpu.size()) / seconds;
    state.counters["paint_cpu_med_ms"] = percentile(cpu, 0.5);
    state.counters["paint_cpu_ms/s"] = cpuSum / seconds;
    state.counters["painted_share"] = share;
    std::printf("trickle: %.0f rows/s, %.1f paints/s, paint CPU median %.3f ms, %.2f ms of paint CPU per second, each "
                "paint covering %.3f of the viewport\n",
                double(rows) / seconds, double(cpu.size()) / seconds, percentile(cpu, 0.5), cpuSum / seconds, share);
    session.dispose();
  }
}

// One flood into a fresh session shown in a view, recording to `recordPath` unless it is empty.
struct FloodRound {
  std::size_t bytes = 0;
  double seconds = 0;
  double cpu = 0;  // the process without the peer's thread: the recording's writer included
  std::uint64_t fileBytes = 0;
  bool ok = false;
};

FloodRound floodRound(const Flood& payload, quorl::ViewMode mode, const QString& recordPath) {
  FloodRound round;
  Peer peer(payload, kRecordedFloodBytes);
  const auto owned = sessionFor(peer, mode);
  quorl::SessionController& session = *owned;
  quorl::TerminalView view(&session);
  view.resize(1000, 640);
  view.show();
  if (!recordPath.isEmpty()) session.startRecording(recordPath);
  session.openLink();
  if (!spinUntil([&] { return session.linkStatus().state == quorl::LinkState::connected && peer.accepted(); },
                 5000)) {
    return round;
  }
  const double cpuStart = processCpuSeconds();
  QElapsedTimer clock;
  clock.start();
  const bool done =
      spinUntil([&] { return peer.doneSending() && session.buffer().rxBytes() >= peer.sentBytes(); }, kGiveUpMs);
  round.seconds = double(clock.nsecsElapsed()) / 1e9;
  round.bytes = peer.sentBytes();
  round.cpu = processCpuSeconds() - cpuStart - peer.cpuSeconds();
  const bool recorded = recordPath.isEmpty() || session.recorder().active();
  session.stopRecording();
  quorl::SessionRecorder::waitForWriter();
  round.fileBytes = session.recorder().fileBytes();
  session.dispose();
  round.ok = done && recorded;
  return round;
}

void BM_TerminalViewFloodRecording(benchmark::State& state) {
  constexpr int kRounds = 3;  // of each kind
  const auto mode = static_cast<quorl::ViewMode>(state.range(0));
  const Flood payload = mode == quorl::ViewMode::protocol ? davFlood() : textFlood();
  for (auto _ : state) {
    QTemporaryDir dir;
    FloodRound plain;
    FloodRound recorded;
    for (int i = 0; i < kRounds * 2; ++i) {
      const bool record = i % 2 == 1;
      const QString path = record ? dir.filePath(QStringLiteral("flood-%1.jsonl").arg(i)) : QString();
      const FloodRound round = floodRound(payload, mode, path);
      if (!round.ok) {
        state.SkipWithError("the flood did not arrive, or the recording stopped by itself");
        return;
      }
      if (record) QFile::remove(path);
      FloodRound& sum = record ? recorded : plain;
      sum.bytes += round.bytes;
      sum.seconds += round.seconds;
      sum.cpu += round.cpu;
      sum.fileBytes += round.fileBytes;
    }
    const double plainMb = double(plain.bytes) / 1e6;
    const double recordedMb = double(recorded.bytes) / 1e6;
    const double plainRate = plainMb / plain.seconds;
    const double recordedRate = recordedMb / recorded.seconds;
    state.SetIterationTime(plain.seconds + recorded.seconds);
    state.counters["MB/s_plain"] = plainRate;
    state.counters["MB/s_recording"] = recordedRate;
    // 1 = recording costs nothing; 0.8 = it costs a fifth of the absorbed rate.
    state.counters["recording_ratio"] = recordedRate / plainRate;
    state.counters["cpu_ms/MB_plain"] = plain.cpu * 1e3 / plainMb;
    state.counters["cpu_ms/MB_recording"] = recorded.cpu * 1e3 / recordedMb;
    state.counters["file_MB/s"] = double(recorded.fileBytes) / 1e6 / recorded.seconds;
    std::printf("%s view, recording: %.1f MB/s plain, %.1f MB/s recording (ratio %.2f); CPU %.2f / %.2f ms per MB; "
                "file %.1f MB/s\n",
                modeName(mode), plainRate, recordedRate, recordedRate / plainRate, plain.cpu * 1e3 / plainMb,
                recorded.cpu * 1e3 / recordedMb, double(recorded.fileBytes) / 1e6 / recorded.seconds);
  }
}

// utime + stime of a process, seconds.
double processCpuOf(qint64 pid) {
  QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!file.open(QIODevice::ReadOnly)) return -1;
  const QByteArray line = file.readAll();
  // Fields after the command name (which may hold blanks) start after the last ')'.
  const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
  if (fields.size() < 13) return -1;
  return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

double peakMiBOf(qint64 pid) {
  QFile file(QStringLiteral("/proc/%1/status").arg(pid));
  if (!file.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : file.readAll().split('\n'))
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').front().toDouble() / 1024.0;
  return -1;
}

void BM_PuttyTextFlood(benchmark::State& state) {
  const QString putty = QStandardPaths::findExecutable(QStringLiteral("putty"));
  const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
  if (putty.isEmpty() || xvfb.isEmpty()) {
    state.SkipWithError("putty or Xvfb is not installed");
    return;
  }
  const Flood text = textFlood();
  for (auto _ : state) {
    const int display = 90 + int(getpid() % 100);
    QProcess server;
    server.start(xvfb, {QStringLiteral(":%1").arg(display), QStringLiteral("-screen"), QStringLiteral("0"),
                        QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    if (!spinUntil([&] { return QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display)); }, 10000)) {
      state.SkipWithError("Xvfb did not start");
      return;
    }
    Peer peer(text);
    QProcess terminal;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":%1").arg(display));
    terminal.setProcessEnvironment(environment);
    terminal.start(putty, {QStringLiteral("-raw"), QStringLiteral("-P"), QString::number(peer.port()),
                           QStringLiteral("127.0.0.1")});
    if (!spinUntil([&] { return peer.accepted(); }, 15000)) {
      state.SkipWithError("putty did not connect");
      terminal.kill();
      server.kill();
      return;
    }
    const qint64 pid = terminal.processId();
    const double cpuStart = processCpuOf(pid);
    const double serverCpuStart = processCpuOf(server.processId());
    QElapsedTimer clock;
    clock.start();
    const bool done = spinUntil([&] { return peer.drained(); }, kGiveUpMs);
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    // Read before the peer hangs up: putty closes its window then.
    const double cpu = processCpuOf(pid) - cpuStart;
    // PuTTY draws through the X server: its share of the drawing is in Xvfb's CPU time.
    const double serverCpu = processCpuOf(server.processId()) - serverCpuStart;
    const double peak = peakMiBOf(pid);
    terminal.kill();
    terminal.waitForFinished(5000);
    server.kill();
    server.waitForFinished(5000);
    if (!done) {
      state.SkipWithError("putty did not absorb the flood in time");
      return;
    }
    const double mb = double(peer.sentBytes()) / 1e6;
    state.SetIterationTime(seconds);
    state.counters["MB/s"] = mb / seconds;
    state.counters["cpu_s/MB"] = cpu / mb;
    state.counters["xvfb_cpu_s/MB"] = serverCpu / mb;
    state.counters["rss_peak_MiB"] = peak;
    std::printf("PuTTY text: %.1f MiB in %.2f s = %.2f MB/s, %.4f CPU s/MB (and Xvfb %.4f CPU s/MB), peak RSS %.1f MiB\n",
                mib(peer.sentBytes()), seconds, mb / seconds, cpu / mb, serverCpu / mb, peak);
  }
}

// Once per view, timed by the benchmark itself.
void inEachView(benchmark::internal::Benchmark* bench) {
  bench->ArgName("mode")
      ->Arg(int(quorl::ViewMode::text))
      ->Arg(int(quorl::ViewMode::hex))
      ->Arg(int(quorl::ViewMode::protocol))
      ->Iterations(1)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_TerminalViewFlood)->Apply(inEachView);
BENCHMARK(BM_TerminalViewFloodRecording)->Apply(inEachView);
BENCHMARK(BM_TerminalViewTrickle)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PuttyTextFlood)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  quorl::tuneAllocatorForStreaming();  // as the program does
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
