"""Measures the window's start-up and idle cost; run by bench/window.sh inside its display.

    window_bench.py BUILD_DIR XVFB_PID
"""
import json
import os
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

STARTUP_RUNS = int(os.environ.get("QUORL_BENCH_STARTUP_RUNS", "11"))
IDLE_SECONDS = int(os.environ.get("QUORL_BENCH_IDLE_SECONDS", "20"))
TICKS = os.sysconf("SC_CLK_TCK")


def sessions_document(sessions):
    return {"version": 1, "activeIndex": 0, "sessions": sessions}


def twenty_sessions():
    kinds = [
        {"kind": "tcpClient", "host": "10.0.0.{}", "port": 4001},
        {"kind": "tcpServer", "bindAddress": "0.0.0.0", "port": 5000},
        {"kind": "serial", "portName": "/dev/ttyUSB{}", "baudRate": 115200},
        {"kind": "sshTunnel", "sshHost": "gw{}.example", "sshPort": 22, "username": "eng",
         "targetHost": "10.1.0.{}", "targetPort": 4001},
    ]
    sessions = []
    for i in range(20):
        connection = {k: (v.format(i) if isinstance(v, str) else v) for k, v in kinds[i % 4].items()}
        if connection["kind"] == "tcpServer":
            connection["port"] = 5000 + i
        sessions.append({"id": f"bench-{i}", "title": f"Контроллер {i + 1}", "connection": connection,
                         "autoConnect": False})
    return sessions


def write_workspace(home, document):
    data = os.path.join(home, "quorl-terminal")
    os.makedirs(data, exist_ok=True)
    for name in os.listdir(data):
        if name.startswith("workspace"):
            os.remove(os.path.join(data, name))
    with open(os.path.join(data, "workspace.json"), "w", encoding="utf-8") as f:
        json.dump(document, f, ensure_ascii=False)


def first_frame_ms(command, env):
    """Milliseconds from starting the process to its reported first frame."""
    env = dict(env, QUORL_REPORT_FIRST_FRAME="1")
    started = time.monotonic_ns()
    process = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, text=True)
    try:
        line = process.stdout.readline()
        if not line.startswith("first-frame monotonic-ns="):
            raise RuntimeError(f"{command[0]} reported no first frame: {line!r}")
        return (int(line.split("=")[1]) - started) / 1e6
    finally:
        process.terminate()
        try:
            process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def startup(build):
    home = tempfile.mkdtemp(prefix="quorl-bench-")
    env = dict(os.environ, XDG_DATA_HOME=home)
    window = [os.path.join(build, "quorl-terminal")]
    empty = [os.path.join(build, "empty_qt_window")]
    document = sessions_document(twenty_sessions())
    times = {"empty": [], "window": []}
    for run in range(STARTUP_RUNS + 1):  # the first pair warms the caches and is not counted
        e = first_frame_ms(empty, env)
        write_workspace(home, document)
        w = first_frame_ms(window, env)
        if run:
            times["empty"].append(e)
            times["window"].append(w)
    empty_ms = statistics.median(times["empty"])
    window_ms = statistics.median(times["window"])
    print(f"start-up to first frame, {STARTUP_RUNS} runs each (median, min–max):")
    print(f"  empty Qt Widgets window     {empty_ms:7.1f} ms  ({min(times['empty']):.1f}–{max(times['empty']):.1f})")
    print(f"  quorl-terminal, 20 sessions {window_ms:7.1f} ms  ({min(times['window']):.1f}–{max(times['window']):.1f})")
    extra = window_ms - empty_ms
    ratio = window_ms / empty_ms
    met = ratio <= 2
    print(f"  difference {extra:+.1f} ms, {ratio:.2f}× the empty window; goal ≤ 2×: {'met' if met else 'MISSED'}")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS  # utime + stime


class SilentPeers:
    """Three loopback listeners that accept and then never send."""

    def __init__(self, count=3):
        self.listeners = []
        self.accepted = []
        for _ in range(count):
            s = socket.socket()
            s.bind(("127.0.0.1", 0))
            s.listen(4)
            self.listeners.append(s)
            threading.Thread(target=self._accept, args=(s,), daemon=True).start()

    def _accept(self, listener):
        while True:
            try:
                connection, _ = listener.accept()
            except OSError:
                return
            self.accepted.append(connection)

    def ports(self):
        return [s.getsockname()[1] for s in self.listeners]


def idle(build, xvfb_pid):
    home = tempfile.mkdtemp(prefix="quorl-bench-")
    peers = SilentPeers()
    sessions = [{"id": f"idle-{i}", "title": f"Тихий {i + 1}",
                 "connection": {"kind": "tcpClient", "host": "127.0.0.1", "port": port, "autoReconnect": False},
                 "autoConnect": True} for i, port in enumerate(peers.ports())]
    write_workspace(home, sessions_document(sessions))
    env = dict(os.environ, XDG_DATA_HOME=home)
    process = subprocess.Popen([os.path.join(build, "quorl-terminal")], env=env)
    try:
        deadline = time.monotonic() + 30
        while len(peers.accepted) < 3:
            if time.monotonic() > deadline or process.poll() is not None:
                raise RuntimeError(f"only {len(peers.accepted)} of 3 sessions connected")
            time.sleep(0.1)
        time.sleep(3)  # start-up and the first animations settle
        window0, server0, t0 = cpu_seconds(process.pid), cpu_seconds(xvfb_pid), time.monotonic()
        if os.environ.get("QUORL_BENCH_PERF"):  # where the idle time goes: perf report -i FILE
            subprocess.run(["perf", "record", "-g", "-o", os.environ["QUORL_BENCH_PERF"], "-p",
                            str(process.pid), "--", "sleep", str(IDLE_SECONDS)], check=False)
        else:
            time.sleep(IDLE_SECONDS)
        window1, server1, t1 = cpu_seconds(process.pid), cpu_seconds(xvfb_pid), time.monotonic()
        unseen = unseen_costs(process.pid)
    finally:
        process.terminate()
        process.wait(timeout=20)
    elapsed = t1 - t0
    window_pct = 100 * (window1 - window0) / elapsed
    server_pct = 100 * (server1 - server0) / elapsed
    print(f"idle, 3 connected silent sessions, {elapsed:.0f} s:")
    print(f"  quorl-terminal {window_pct:5.2f} % of one core ({window1 - window0:.2f} s CPU)")
    print(f"  X server       {server_pct:5.2f} % of one core (drawing the window's frames)")
    print(f"  goal < 1.5 % of one core: {'met' if window_pct < 1.5 else 'MISSED'}")
    for state, pct, seconds in unseen:
        print(f"  {state:<40} {pct:5.2f} % of one core ({seconds:.2f} s CPU; goal 0)")


def unseen_costs(pid):
    """The window's CPU over IDLE_SECONDS while it cannot be seen: unmapped from outside (what a
    window manager does to minimise it), then covered whole by another window."""
    from Xlib import X, display
    screen_display = display.Display()
    root = screen_display.screen().root
    pid_atom = screen_display.intern_atom("_NET_WM_PID")
    windows = []
    for window in root.query_tree().children:
        prop = window.get_full_property(pid_atom, X.AnyPropertyType)
        if prop and prop.value and prop.value[0] == pid and window.get_attributes().map_state == X.IsViewable:
            windows.append(window)
    if not windows:
        raise RuntimeError("the window is not on the display")

    def measure():
        time.sleep(1)  # the last repaint before the pause
        before, start = cpu_seconds(pid), time.monotonic()
        time.sleep(IDLE_SECONDS)
        spent = cpu_seconds(pid) - before
        return 100 * spent / (time.monotonic() - start), spent

    results = []
    for window in windows:
        window.unmap()
    screen_display.sync()
    results.append(("unmapped (minimised by a window manager)", *measure()))
    for window in windows:
        window.map()
    screen_display.sync()
    screen = screen_display.screen()
    cover = root.create_window(0, 0, screen.width_in_pixels, screen.height_in_pixels, 0, screen.root_depth,
                               X.InputOutput, X.CopyFromParent, background_pixel=screen.black_pixel,
                               override_redirect=True)
    cover.map()
    screen_display.sync()
    results.append(("covered whole by another window", *measure()))
    cover.destroy()
    screen_display.close()
    return results


def main():
    build, xvfb_pid = sys.argv[1], int(sys.argv[2])
    which = os.environ.get("QUORL_BENCH_WINDOW", "startup,idle").split(",")
    if "startup" in which:
        startup(build)
    if "idle" in which:
        idle(build, xvfb_pid)


if __name__ == "__main__":
    main()
