#!/usr/bin/env bash
# The window's start-up time and idle cost, on an Xvfb display of its own inside a private D-Bus
# session (as on a desktop; no accessibility forced on):
#   start-up: process start to the first frame on screen with 20 stored sessions, next to an
#             empty Qt Widgets window (empty_qt_window) started the same way;
#   idle:     CPU of the window (and of the X server) over 20 s with three connected, silent
#             TCP sessions, the backdrop drifting and the three tabs' lamps pulsing.
# Usage: bench/window.sh BUILD_DIR   (a Release build holding quorl-terminal and empty_qt_window)
set -euo pipefail
dir=$(cd "${1:-build-release}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
for exe in quorl-terminal empty_qt_window; do
  [ -x "$dir/$exe" ] || { echo "window: no $dir/$exe (build it first)"; exit 1; }
done
for tool in dbus-run-session Xvfb /usr/bin/python3; do
  command -v "$tool" >/dev/null || { echo "window: $tool missing"; exit 1; }
done

if [ -z "${QUORL_BENCH_HOME:-}" ]; then
  QUORL_BENCH_HOME=$(mktemp -d)
  export QUORL_BENCH_HOME HOME=$QUORL_BENCH_HOME XDG_RUNTIME_DIR=$QUORL_BENCH_HOME/runtime
  export XDG_CONFIG_HOME=$QUORL_BENCH_HOME/config XDG_CACHE_HOME=$QUORL_BENCH_HOME/cache
  mkdir -p -m 700 "$XDG_RUNTIME_DIR"
  status=0
  dbus-run-session -- "$0" "$@" 2> >(grep -v '^dbus-daemon' >&2) || status=$?
  rm -rf "$QUORL_BENCH_HOME"
  exit $status
fi

xvfb=""
cleanup() { [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null; wait 2>/dev/null || true; }
trap cleanup EXIT
exec {displayfd}<> <(:)
Xvfb -displayfd "$displayfd" -screen 0 1600x1000x24 -nolisten tcp -noreset >"$XDG_RUNTIME_DIR/xvfb.log" 2>&1 &
xvfb=$!
read -r -t 20 -u "$displayfd" number || { echo "window: Xvfb did not start"; exit 1; }
export DISPLAY=":$number" QT_QPA_PLATFORM=xcb
unset QT_LINUX_ACCESSIBILITY_ALWAYS_ON
/usr/bin/python3 "$here/window_bench.py" "$dir" "$xvfb"
