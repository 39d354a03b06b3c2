#!/usr/bin/env bash
# Installs the build given as $1 into a temporary prefix and checks that a desktop menu would
# find the program: the desktop entry (valid, naming an installed executable and an installed
# icon), the icon in the hicolor theme at each size, as PNGs of that size, and the AppStream
# data that software centres read, valid together with the entry it names.
set -euo pipefail
build=${1:?usage: check_install.sh BUILD_DIR}
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "check_install: $*" >&2; exit 1; }

command -v desktop-file-validate >/dev/null || fail "desktop-file-validate missing (desktop-file-utils)"
command -v appstreamcli >/dev/null || fail "appstreamcli missing (appstream)"
cmake --install "$build" --prefix "$prefix" >/dev/null || fail "cmake --install failed"

entry=$prefix/share/applications/quorl-terminal.desktop
[ -f "$entry" ] || fail "no desktop entry at $entry"
desktop-file-validate "$entry" || fail "desktop entry not valid"
exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
icon_name=$(sed -n 's/^Icon=//p' "$entry")
[ -x "$prefix/bin/$exec_name" ] || fail "Exec=$exec_name is not installed in $prefix/bin"
[ -x "$prefix/bin/quorl" ] || fail "the quorl command is not installed"

icons=$prefix/share/icons/hicolor
svg=$icons/scalable/apps/$icon_name.svg
[ -f "$svg" ] || fail "no scalable icon at $svg"
grep -q '<svg' "$svg" || fail "$svg is not an SVG drawing"
for size in 16 24 32 48 64 128 256; do
  png=$icons/${size}x${size}/apps/$icon_name.png
  [ -f "$png" ] || fail "no ${size}px icon at $png"
  # Width and height from the PNG header (bytes 16..23, big-endian).
  read -r width height < <(od -An -tu1 -j16 -N8 "$png" |
    awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
  [ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || fail "$png is not a PNG"
  [ "$width" = "$size" ] && [ "$height" = "$size" ] || fail "$png is ${width}x${height}, not ${size}x${size}"
done
metainfo=$(ls "$prefix"/share/metainfo/*.metainfo.xml 2>/dev/null) || fail "no AppStream data in $prefix/share/metainfo"
grep -q "<launchable type=\"desktop-id\">$(basename "$entry")</launchable>" "$metainfo" ||
  fail "$metainfo does not name $(basename "$entry")"
appstreamcli validate-tree --no-net "$prefix" || fail "AppStream data not valid"
echo "installed and found: $entry, $icon_name in hicolor (scalable and 7 sizes), $(basename "$metainfo")"
