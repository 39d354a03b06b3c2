#!/usr/bin/env bash
# The build stamp's generator (cmake/build_stamp.cmake): the time from SOURCE_DATE_EPOCH in local
# time, the clock otherwise; the file left untouched while its text would not change, and a clock
# stamp kept until an input of the programs is newer than it.
set -euo pipefail
cmake_command=${1:?usage: check_build_stamp.sh CMAKE SCRIPT}
script=${2:?usage: check_build_stamp.sh CMAKE SCRIPT}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "check_build_stamp: $*" >&2; exit 1; }
stamp=$dir/stamp.cpp
inputs=$dir/inputs.txt
generate() { "$cmake_command" -DOUTPUT="$stamp" -DINPUTS_FILE="$inputs" "$@" -P "$script"; }
stamped() { sed -n 's/.*stampBuildTime("\([^"]*\)").*/\1/p' "$stamp"; }
mtime() { stat -c %Y.%y "$stamp"; }

# SOURCE_DATE_EPOCH, as local time of the build.
touch "$dir/library.a"
echo "$dir/library.a" >"$inputs"
SOURCE_DATE_EPOCH=1798906020 TZ=UTC generate
[ "$(stamped)" = "2027-01-02T16:07:00" ] || fail "UTC stamp is '$(stamped)'"
SOURCE_DATE_EPOCH=1798906020 TZ=Europe/Moscow generate
[ "$(stamped)" = "2027-01-02T19:07:00" ] || fail "Moscow stamp is '$(stamped)'"
before=$(mtime)
sleep 1.1
touch "$dir/library.a"  # a rebuilt library does not move a reproducible stamp
SOURCE_DATE_EPOCH=1798906020 TZ=Europe/Moscow generate
[ "$(mtime)" = "$before" ] || fail "an unchanged stamp was rewritten"

# The clock: about now, and kept while no input is newer.
TZ=UTC generate
now=$(TZ=UTC date +%s)
then=$(TZ=UTC date -d "$(stamped)" +%s) || fail "clock stamp '$(stamped)' does not parse"
[ $((now - then)) -ge 0 ] && [ $((now - then)) -le 5 ] || fail "clock stamp '$(stamped)' is not now"
first=$(stamped); before=$(mtime)
sleep 1.1
TZ=UTC generate
[ "$(stamped)" = "$first" ] && [ "$(mtime)" = "$before" ] || fail "a build with nothing new moved the stamp"
touch "$dir/library.a"
TZ=UTC generate
[ "$(stamped)" != "$first" ] || fail "a newer library kept the old stamp '$first'"

# A given text wins; malformed inputs stop the build.
SOURCE_DATE_EPOCH=1798906020 generate -DFIXED=2026-09-28T21:58:35
[ "$(stamped)" = "2026-09-28T21:58:35" ] || fail "the given build time was not used"
if generate -DFIXED=yesterday 2>/dev/null; then fail "a malformed build time was accepted"; fi
if SOURCE_DATE_EPOCH=soon generate 2>/dev/null; then fail "a malformed SOURCE_DATE_EPOCH was accepted"; fi
echo "build stamp: SOURCE_DATE_EPOCH in local time, clock kept until an input changes"
