#!/usr/bin/env bash
# The programs open libssh and libsecret (with GIO and GObject) only when they first call them:
# no DT_NEEDED entry names them, a command that needs neither never loads them, and the window
# shows its first frame without libssh in memory. (The SSH and Secret Service tests of `quorl`
# go through the same stubs into the real libraries.) The window's icons come from the icon
# font's own file, not from its compressed web copies (unpacked on every start).
# Usage: check_lazy_libraries.sh QUORL QUORL_TERMINAL
set -euo pipefail
quorl=${1:?usage: check_lazy_libraries.sh QUORL QUORL_TERMINAL}
terminal=${2:?usage: check_lazy_libraries.sh QUORL QUORL_TERMINAL}
fail() { echo "check_lazy_libraries: $*" >&2; exit 1; }
lazy='lib(ssh|secret-1|gio-2\.0|gobject-2\.0)\.so'
home=$(mktemp -d)
window=""
trap '[ -n "$window" ] && kill "$window" 2>/dev/null; rm -rf "$home"' EXIT
chmod 700 "$home"

for program in "$quorl" "$terminal"; do
  needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
  [ -n "$needed" ] || fail "no NEEDED entries read from $program"
  if grep -E "$lazy" <<<"$needed"; then fail "$(basename "$program") names these at start"; fi
done

# A command that needs neither library.
loaded=$(HOME="$home" XDG_DATA_HOME="$home/data" LD_DEBUG=files "$quorl" encode --ending crlf AT 2>&1 >/dev/null |
         grep -oE "file=[^ ]+" | sort -u)
grep -q 'libQt6Core' <<<"$loaded" || fail "LD_DEBUG named no library at all"
if grep -E "$lazy" <<<"$loaded"; then fail "quorl encode loaded them"; fi

# The window, up to its first frame.
HOME="$home" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home" QT_QPA_PLATFORM=offscreen QUORL_REPORT_FIRST_FRAME=1 \
  "$terminal" >"$home/stdout" 2>"$home/stderr" &
window=$!
for _ in $(seq 1200); do  # up to a minute: the sanitizer build starts slowly on a busy machine
  grep -q '^first-frame ' "$home/stdout" 2>/dev/null && break
  kill -0 "$window" 2>/dev/null || { cat "$home/stderr" >&2; fail "the window ended before its first frame"; }
  sleep 0.05
done
grep -q '^first-frame ' "$home/stdout" || fail "the window showed no first frame"
maps=$(cat "/proc/$window/maps")
grep -q 'libQt6Widgets' <<<"$maps" || fail "could not read the window's memory map"
if grep -E 'libssh\.so' <<<"$maps"; then fail "the window loaded libssh before anyone asked for SSH"; fi
grep -q 'MaterialIcons-Regular\.ttf' <<<"$maps" || fail "the icons were not drawn from the icon font's own file"
echo "libssh, libsecret, GIO and GObject: not needed at start by either program, not loaded by quorl encode nor by the window up to its first frame; the icons come from the icon font's own file"
