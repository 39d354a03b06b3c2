#!/usr/bin/env bash
# The shipped programs carry Debian's hardening: PIE, stack protector, fortified libc calls,
# read-only relocations, immediate binding. Usage: check_hardening.sh BUILD_DIR PROGRAM...
set -uo pipefail
build=$1
shift
if ! command -v hardening-check >/dev/null; then
  echo "SKIP: hardening-check is missing (Debian package devscripts; scripts/install-deps installs it)"
  exit 77
fi
status=0
for program in "$@"; do
  path="$build/$program"
  if [ ! -x "$path" ]; then
    echo "FAIL: $path was not built"
    status=1
    continue
  fi
  # hardening-check exits non-zero when any of its checks fails; its report says which.
  if ! hardening-check "$path"; then status=1; fi
done
exit $status
