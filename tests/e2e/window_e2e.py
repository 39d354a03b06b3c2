"""The window from start to close, as a user meets it.

A workspace with one TCP-client session flagged for automatic connection to a `quorl sim`
started here; an older `quorl`'s trusted-keys file beside it. The window must show the session's
tab, connect it to the simulator, copy the old keys over, answer a second start on the same data
by coming forward (the second start ends at once, with status 0 and no window of its own), and,
asked to close by the window manager, write the workspace (the session, the window bounds) before
it ends.

    run_window_e2e.sh window_e2e.py BUILD_DIR
"""
import json
import os
import re
import subprocess
import sys
import tempfile
import time

import atspi_driver as ui
from atspi_driver import E2EFailure
from x11_client import X11Client

TAB_TITLE = "Стенд E2E"
LEGACY_KEYS = ('{"hosts":[{"host":"gw.example","port":22,"keyType":"ssh-ed25519",'
               '"fingerprint":"SHA256:e2e"}]}')


def start_simulator(cli):
    sim = subprocess.Popen([cli, "sim", "--listen", "127.0.0.1:0"], stdout=subprocess.PIPE, text=True)
    line = sim.stdout.readline()
    match = re.search(r"listening on 127\.0\.0\.1:(\d+)", line)
    if not match:
        sim.kill()
        raise E2EFailure(f"quorl sim did not start listening: {line!r}")
    return sim, int(match.group(1))


def write_workspace(data_dir, port):
    os.makedirs(data_dir, exist_ok=True)
    document = {
        "version": 1,
        "activeIndex": 0,
        "sessions": [{
            "id": "e2e-session-1",
            "title": TAB_TITLE,
            "connection": {"kind": "tcpClient", "host": "127.0.0.1", "port": port,
                           "autoReconnect": False},
            "autoConnect": True,
        }],
    }
    with open(os.path.join(data_dir, "workspace.json"), "w", encoding="utf-8") as f:
        json.dump(document, f, ensure_ascii=False)


def socket_inodes(pid):
    inodes = set()
    fd_dir = f"/proc/{pid}/fd"
    for fd in os.listdir(fd_dir):
        try:
            target = os.readlink(os.path.join(fd_dir, fd))
        except OSError:
            continue
        if target.startswith("socket:["):
            inodes.add(target[8:-1])
    return inodes


def holds_connection_to(pid, port):
    """True when process pid holds an established TCP connection to 127.0.0.1:port."""
    inodes = socket_inodes(pid)
    with open("/proc/net/tcp") as f:
        next(f)
        for line in f:
            fields = line.split()
            remote, state, inode = fields[2], fields[3], fields[9]
            if state == "01" and int(remote.split(":")[1], 16) == port and inode in inodes:
                return True
    return False


def second_start_brings_the_window_forward(terminal, env, x11, first_pid):
    second = subprocess.Popen([terminal], env=env)
    try:
        status = second.wait(timeout=20)
    except subprocess.TimeoutExpired:
        second.kill()
        raise E2EFailure("the second start is still running (showing its message?)")
    if status != 0:
        raise E2EFailure(f"the second start ended with status {status}")
    if x11.windows_of(second.pid):
        raise E2EFailure("the second start opened a window")
    if not x11.windows_of(first_pid):
        raise E2EFailure("the running window is not on the display")
    print("second start: the running window came forward, exit status 0")


def main():
    build = os.path.abspath(sys.argv[1])
    terminal = os.path.join(build, "quorl-terminal")
    cli = os.path.join(build, "quorl")
    home = tempfile.mkdtemp(prefix="quorl-e2e-", dir=os.environ.get("QUORL_E2E_HOME"))
    data_dir = os.path.join(home, "quorl-terminal")
    env = dict(os.environ, XDG_DATA_HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"),
               HOME=home, QT_QPA_PLATFORM="xcb")

    sim, port = start_simulator(cli)
    write_workspace(data_dir, port)
    os.makedirs(os.path.join(home, "quorl"))
    with open(os.path.join(home, "quorl", "known_hosts.json"), "w") as f:
        f.write(LEGACY_KEYS)

    window = subprocess.Popen([terminal], env=env)
    x11 = X11Client()
    try:
        app = ui.application("quorl-terminal", pid=window.pid)
        tab = ui.find(app, name=TAB_TITLE)
        print(f"tab found: {tab.getRoleName()} {tab.name!r}")
        ui.wait_until(f"a connection to the simulator on port {port}",
                      lambda: holds_connection_to(window.pid, port))
        print("connected to the simulator")

        with open(os.path.join(data_dir, "known_hosts.json")) as f:
            if f.read() != LEGACY_KEYS:
                raise E2EFailure("the older trusted keys were not copied over")

        second_start_brings_the_window_forward(terminal, env, x11, window.pid)

        frame = ui.wait_until("the window on the display", lambda: next(iter(x11.windows_of(window.pid)), None))
        time.sleep(1.0)  # let a bounds change of the first showing settle
        x11.request_close(frame)
        status = window.wait(timeout=30)
        if status != 0:
            raise E2EFailure(f"the window ended with status {status} after a close request")
        print("closed through WM_DELETE_WINDOW")
    finally:
        x11.close()
        if window.poll() is None:
            window.kill()
        sim.terminate()
        sim.wait(timeout=10)

    with open(os.path.join(data_dir, "workspace.json"), encoding="utf-8") as f:
        saved = json.load(f)
    sessions = saved.get("sessions", [])
    if [s.get("title") for s in sessions] != [TAB_TITLE]:
        raise E2EFailure(f"the saved sessions are {sessions!r}")
    connection = sessions[0]["connection"]
    if (connection.get("kind"), connection.get("port"), sessions[0].get("autoConnect")) != ("tcpClient", port, True):
        raise E2EFailure(f"the saved session changed: {sessions[0]!r}")
    bounds = saved.get("window")
    if not isinstance(bounds, dict) or bounds.get("width", 0) < 1020 or bounds.get("height", 0) < 620:
        raise E2EFailure(f"the saved window bounds are {bounds!r}")
    print(f"workspace saved: 1 session, window {bounds}")


if __name__ == "__main__":
    try:
        main()
    except E2EFailure as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
        sys.exit(1)
