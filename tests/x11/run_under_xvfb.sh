#!/usr/bin/env bash
# Runs a test executable on the real X11 platform: an Xvfb display of its own with no window
# manager and no compositor (as on many remote-desktop and VNC sessions), a private session bus
# and a private runtime folder. Anything missing fails the test.
#   run_under_xvfb.sh TEST_EXECUTABLE [GTEST ARGS…]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
for tool in Xvfb dbus-run-session; do
  command -v "$tool" >/dev/null || { echo "run_under_xvfb: $tool missing (xvfb, dbus)" >&2; exit 1; }
done
# A session bus of its own, as on a desktop (the tests put their own services on it).
if [ -z "${QUORL_X11_BUS:-}" ]; then
  export QUORL_X11_BUS=1
  exec dbus-run-session -- bash "$0" "$@"
fi

runtime=$(mktemp -d)
chmod 700 "$runtime"
xvfb_pid=
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null || true
  rm -rf "$runtime"
}
trap cleanup EXIT

exec {displayfd}<> <(:)
Xvfb -displayfd "$displayfd" -screen 0 1600x1000x24 -nolisten tcp -noreset >"$runtime/xvfb.log" 2>&1 &
xvfb_pid=$!
read -r -t 20 -u "$displayfd" number || { echo "Xvfb did not start: $(cat "$runtime/xvfb.log")" >&2; exit 1; }

# libdbus keeps a buffer of the session connection that Qt opens for the desktop's settings.
export DISPLAY=":$number" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR=$runtime
export LSAN_OPTIONS="suppressions=$here/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
"$@"
