#!/usr/bin/env bash
# Checks the Debian package $1 as Debian's tools see it: lintian without errors or warnings,
# the AppStream data and the desktop entry valid as installed, both programs hardened, and the
# dependencies no linker sees declared. Prints the installed size and the dependency list.
# Usage: check_package.sh DEB
set -euo pipefail
deb=${1:?usage: check_package.sh DEB}
fail() { echo "check_package: $*" >&2; exit 1; }
for tool in lintian appstreamcli desktop-file-validate hardening-check dpkg-deb; do
  command -v "$tool" >/dev/null || fail "$tool missing (scripts/install-deps test installs it)"
done
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT

echo "== lintian"
lintian --fail-on error,warning --info "$deb" || fail "lintian reports errors or warnings"
dpkg-deb -x "$deb" "$tree"

echo "== appstreamcli validate-tree"
appstreamcli validate-tree --no-net "$tree" || fail "AppStream data not valid"
echo "== desktop-file-validate"
desktop-file-validate "$tree/usr/share/applications/quorl-terminal.desktop" || fail "desktop entry not valid"
echo "== hardening-check"
# Control-flow protection needs C start files marked for it, which Debian 12's are not.
hardening-check --nocfprotection "$tree/usr/bin/quorl" "$tree/usr/bin/quorl-terminal" || fail "a program lacks hardening"

for program in quorl quorl-terminal; do
  [ -x "$tree/usr/bin/$program" ] || fail "/usr/bin/$program missing"
  [ -s "$tree/usr/share/man/man1/$program.1.gz" ] || fail "no manual page for $program"
done
[ -s "$tree/usr/share/bash-completion/completions/quorl" ] || fail "no bash completion for quorl"
for size in 16 24 32 48 64 128 256; do
  [ -s "$tree/usr/share/icons/hicolor/${size}x${size}/apps/quorl-terminal.png" ] || fail "no ${size}px icon"
done

depends=$(dpkg-deb -f "$deb" Depends)
recommends=$(dpkg-deb -f "$deb" Recommends)
# What dpkg-shlibdeps finds, and what the programs load without the linker knowing.
for need in libqt6widgets6 libqt6gui6 libssh-4 libsecret-1-0 libsodium23 libserialport0 \
            fonts-material-design-icons-iconfont qt6-translations-l10n fonts-dejavu-core; do
  grep -qE "(^|, )$need( |,|$)" <<<"$depends" || fail "Depends lacks $need: $depends"
done
grep -q gnome-keyring <<<"$recommends" || fail "no Secret Service among the Recommends: $recommends"
echo "package: $(basename "$deb"), installed size $(dpkg-deb -f "$deb" Installed-Size) KiB"
echo "Depends: $depends"
echo "Recommends: $recommends"
