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
  # hardening-check exits non-zero when any of its checks fails; its report says which. Its
  # control-flow check wants the IBT/SHSTK note, which the linker gives a program only when every
  # object in it has one; Debian 12's C start files (Scrt1.o, crti.o, crtn.o) have none, so no
  # program linked on Debian 12 has it (/usr/bin/ssh fails it too), and dpkg-buildflags there does
  # not ask for it. Every other check must pass.
  if ! hardening-check --nocfprotection "$path"; then status=1; fi
done
exit $status
