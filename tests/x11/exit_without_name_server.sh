#!/usr/bin/env bash
# The window closed while the update check still waits for a name server that never answers
# (a laptop whose network is down): the process ends within 0.5 s of its window, and the
# workspace it saved on closing is on disk. Runs in a private mount namespace whose
# /etc/resolv.conf names a silent server on the loopback (root).
#   exit_without_name_server.sh QUORL_TERMINAL
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program=$1
fail() { echo "exit_without_name_server: $*" >&2; exit 1; }
[ "$(id -u)" = 0 ] || fail "needs root (a private mount namespace)"
for tool in unshare Xvfb /usr/bin/python3; do command -v "$tool" >/dev/null || fail "$tool missing"; done

if [ -z "${QUORL_PRIVATE_MOUNTS:-}" ]; then
  QUORL_PRIVATE_MOUNTS=1 exec unshare -m bash "$0" "$@"
fi
work=$(mktemp -d)
pids=()
cleanup() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; wait 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
printf 'nameserver 127.0.0.53\noptions timeout:3 attempts:2\n' >"$work/resolv.conf"
mount --bind "$work/resolv.conf" /etc/resolv.conf
# The silent name server: takes every query and answers none.
/usr/bin/python3 -c '
import socket
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.53", 53))
while True: s.recvfrom(4096)' &
pids+=($!)

exec {displayfd}<> <(:)
Xvfb -displayfd "$displayfd" -screen 0 1600x1000x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
pids+=($!)
read -r -t 20 -u "$displayfd" number || fail "Xvfb did not start"
mkdir -m 700 "$work/runtime"
export DISPLAY=":$number" QT_QPA_PLATFORM=xcb HOME=$work XDG_DATA_HOME=$work/data XDG_RUNTIME_DIR=$work/runtime
PYTHONPATH="$here/../e2e" /usr/bin/python3 - "$program" "$work/data/quorl-terminal/workspace.json" <<'PY'
import json, os, subprocess, sys, time
from x11_client import X11Client
program, workspace = sys.argv[1], sys.argv[2]
window_process = subprocess.Popen([program])
x = X11Client()
deadline = time.monotonic() + 60
while not x.windows_of(window_process.pid):
    if time.monotonic() > deadline or window_process.poll() is not None:
        sys.exit("the window did not appear")
    time.sleep(0.1)
time.sleep(1.0)  # the update check has started its name lookup
x.request_close(x.windows_of(window_process.pid)[0])
closed = None
while window_process.poll() is None:
    if closed is None and not x.windows_of(window_process.pid):
        closed = time.monotonic()
    if time.monotonic() > deadline:
        window_process.kill()
        sys.exit("the process did not end")
    time.sleep(0.005)
ended = time.monotonic()
lingered = ended - (closed or ended)
print(f"the process ended {lingered:.3f} s after its window")
with open(workspace) as f:
    saved = json.load(f)
if "window" not in saved:
    sys.exit("the save on closing is missing: " + json.dumps(saved)[:200])
if lingered > 0.5:
    sys.exit(f"the process lived {lingered:.2f} s after its window")
PY
