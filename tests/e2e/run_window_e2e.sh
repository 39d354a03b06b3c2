#!/usr/bin/env bash
# Runs one end-to-end flow (a python script beside this file) against the real window, the way
# a user or a screen reader would meet it: a private D-Bus session, an Xvfb display of its own,
# the accessibility bus, and Debian's python3 with pyatspi. Anything missing fails the test.
#   run_window_e2e.sh FLOW.py [ARGS…]     e.g. run_window_e2e.sh window_e2e.py BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "run_window_e2e: $*" >&2; exit 1; }

for tool in dbus-run-session Xvfb /usr/libexec/at-spi-bus-launcher /usr/bin/python3; do
  command -v "$tool" >/dev/null || fail "$tool missing (dbus, xvfb, at-spi2-core, python3)"
done
/usr/bin/python3 -c 'import pyatspi, Xlib' 2>/dev/null || fail "python3-pyatspi or python3-xlib missing"

# The session bus and every service it starts (the accessibility bus, a keyring) live in a
# temporary home, so nothing is written to the user's own.
if [ -z "${QUORL_E2E_HOME:-}" ]; then
  QUORL_E2E_HOME=$(mktemp -d)
  export QUORL_E2E_HOME HOME=$QUORL_E2E_HOME
  export XDG_DATA_HOME=$HOME/data XDG_CONFIG_HOME=$HOME/config XDG_CACHE_HOME=$HOME/cache
  export XDG_RUNTIME_DIR=$HOME/runtime
  mkdir -p -m 700 "$XDG_RUNTIME_DIR"
  status=0
  dbus-run-session -- "$0" "$@" || status=$?
  rm -rf "$QUORL_E2E_HOME"
  exit $status
fi

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT
runtime=$XDG_RUNTIME_DIR

# A display of its own: Xvfb picks a free number and writes it to the descriptor.
exec {displayfd}<> <(:)
Xvfb -displayfd "$displayfd" -screen 0 1600x1000x24 -nolisten tcp -noreset >"$runtime/xvfb.log" 2>&1 &
pids+=($!)
read -r -t 20 -u "$displayfd" number || fail "Xvfb did not start: $(cat "$runtime/xvfb.log")"
export DISPLAY=":$number"

/usr/libexec/at-spi-bus-launcher --launch-immediately >"$runtime/atspi.log" 2>&1 &
pids+=($!)
# The accessibility bus is up once the launcher answers on the session bus.
for _ in $(seq 100); do
  if dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress \
       >/dev/null 2>&1; then break; fi
  sleep 0.1
done
dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null \
  || fail "the accessibility bus did not start: $(cat "$runtime/atspi.log")"

export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb NO_AT_BRIDGE=0
flow=$1
shift
PYTHONPATH="$here${PYTHONPATH:+:$PYTHONPATH}" /usr/bin/python3 "$here/$flow" "$@"
