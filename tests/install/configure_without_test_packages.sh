#!/usr/bin/env bash
# The build of the programs needs none of the tests' packages: with GoogleTest, GoogleMock and
# Google Benchmark hidden (in a private mount namespace, so only this script sees them gone), a
# fresh configure succeeds and offers the two programs, and no test or benchmark target.
set -euo pipefail
source_dir=${1:?usage: configure_without_test_packages.sh SOURCE_DIR}
skip() { echo "SKIP: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "hiding the packages needs root (a private mount namespace)"
command -v unshare >/dev/null || skip "unshare missing"
unshare -m --propagation private true 2>/dev/null || skip "no private mount namespace here"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/empty" "$scratch/build"

hidden=()
for package in libgtest-dev libgmock-dev libbenchmark-dev; do
  dpkg-query -W "$package" >/dev/null 2>&1 || continue
  while read -r path; do
    case "$path" in
      /usr/include/*/* | /usr/lib/*/cmake/*/* | /usr/share/*) ;;  # inside a hidden folder, or docs
      /usr/include/* | /usr/lib/*/cmake/*) [ -d "$path" ] && hidden+=("$path") ;;
      *.a | *.so | *.so.* | *.pc) [ -e "$path" ] && hidden+=("$path") ;;
    esac
  done < <(dpkg -L "$package")
done
[ ${#hidden[@]} -gt 0 ] || skip "the test packages are not installed: nothing to hide"

unshare -m --propagation private bash -s "$source_dir" "$scratch" "${hidden[@]}" <<'INNER'
set -euo pipefail
source_dir=$1; scratch=$2; shift 2
for path in "$@"; do
  if [ -d "$path" ]; then mount --bind "$scratch/empty" "$path"; else mount --bind /dev/null "$path"; fi
done
[ ! -e /usr/include/gtest/gtest.h ] || { echo "gtest.h still visible" >&2; exit 1; }
if ! cmake -S "$source_dir" -B "$scratch/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >"$scratch/configure.log" 2>&1; then
  cat "$scratch/configure.log" >&2
  echo "configure_without_test_packages: the configure failed without the test packages" >&2
  exit 1
fi
grep -q "Tests not built" "$scratch/configure.log" || { echo "no word that the tests are left out" >&2; exit 1; }
programs=$(ninja -C "$scratch/build" -t targets all | sed -n 's/^\([^:]*\): CXX_EXECUTABLE_LINKER.*/\1/p')
for program in quorl quorl-terminal; do
  grep -qx "$program" <<<"$programs" || { echo "no target $program" >&2; exit 1; }
done
if grep -E '^(test_|bench_|empty_qt_window)' <<<"$programs"; then
  echo "test or benchmark targets configured without their packages" >&2
  exit 1
fi
INNER
echo "configured without the test packages (hidden: ${#hidden[@]} paths): quorl and quorl-terminal, no tests"
