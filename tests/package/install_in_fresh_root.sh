#!/usr/bin/env bash
# Installs the package $1 with apt-get into a throw-away Debian 12 root (debootstrap's minimal
# base, none of the build's packages) and starts both programs there: `quorl` answers, and the
# window reaches its first frame on an X display of its own with its icon font and the toolkit's
# Russian texts found. Usage: install_in_fresh_root.sh DEB CACHE_DIR
#
# CACHE_DIR keeps the base root (as a tar file) and apt's downloads between runs; the first run
# makes them with debootstrap from the mirror of this machine's apt sources. Everything else
# happens in a temporary folder and a private mount namespace: nothing is installed into this
# machine's own root, no service is started (a policy-rc.d forbids it inside the root), and the
# root, its mounts and every process started in it are gone when the script ends.
set -euo pipefail
deb=$(realpath "${1:?usage: install_in_fresh_root.sh DEB CACHE_DIR}")
cache=${2:?usage: install_in_fresh_root.sh DEB CACHE_DIR}
fail() { echo "install_in_fresh_root: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || fail "needs root (debootstrap, chroot and a private mount namespace)"
for tool in debootstrap unshare chroot Xvfb; do
  command -v "$tool" >/dev/null || fail "$tool missing (scripts/install-deps test installs it)"
done
[ -f "$deb" ] || fail "no package at $deb"
mkdir -p "$cache/archives/partial"
cache=$(realpath "$cache")

scratch=$(mktemp -d /var/tmp/quorl-fresh-root.XXXXXX)
root=$scratch/root
xvfb=""
# Processes whose root is the throw-away root (a daemon a package's script left running).
processes_in_root() {
  local link
  for dir in /proc/[0-9]*; do
    link=$(readlink "$dir/root" 2>/dev/null) || continue
    [ "$link" = "$root" ] && echo "${dir#/proc/}"
  done
  return 0
}
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  local pids
  pids=$(processes_in_root)
  [ -z "$pids" ] || kill -9 $pids 2>/dev/null || true
  # The mounts lived only in the namespace, which has ended: only plain folders are left here.
  if grep -qF " $root/" /proc/self/mountinfo; then
    echo "install_in_fresh_root: mounts under $root are still visible; leaving it in place" >&2
  else
    rm -rf "$scratch"
  fi
}
trap cleanup EXIT

# The mirror this machine's apt uses for bookworm.
mirror=$(sed -n 's/^URIs: *//p' /etc/apt/sources.list.d/*.sources 2>/dev/null | grep -v security | head -1)
[ -n "$mirror" ] || mirror=$(awk '$1 == "deb" && $3 == "bookworm" { print $2; exit }' /etc/apt/sources.list 2>/dev/null)
mirror=${mirror:-http://deb.debian.org/debian}

base=$cache/bookworm-minbase.tar
mkdir "$root"
if [ -s "$base" ]; then
  tar -C "$root" -xf "$base"
else
  echo "install_in_fresh_root: making the base root with debootstrap from $mirror (once per cache)"
  debootstrap --variant=minbase bookworm "$root" "$mirror" >"$scratch/debootstrap.log" 2>&1 ||
    { tail -20 "$scratch/debootstrap.log" >&2; fail "debootstrap failed"; }
  rm -rf "$root/var/cache/apt/archives"/*.deb
  tar -C "$root" -cf "$base.part" . && mv "$base.part" "$base"
fi
# The same sources as this machine, its name resolution, and no service starts.
rm -f "$root/etc/apt/sources.list"
cp -a /etc/apt/sources.list.d/. "$root/etc/apt/sources.list.d/" 2>/dev/null || true
[ -f /etc/apt/sources.list ] && cp /etc/apt/sources.list "$root/etc/apt/sources.list"
cp -L /etc/resolv.conf "$root/etc/resolv.conf"
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod 755 "$root/usr/sbin/policy-rc.d"
cp "$deb" "$root/tmp/"
package=/tmp/$(basename "$deb")

# An X display for the window, outside the root; the program reaches it through the abstract
# socket, which the root shares with this network namespace.
exec {displayfd}<> <(:)
Xvfb -displayfd "$displayfd" -screen 0 1280x800x24 -nolisten tcp >"$scratch/xvfb.log" 2>&1 &
xvfb=$!
read -r -t 20 -u "$displayfd" display || fail "Xvfb did not start"

unshare -m --propagation private bash -s "$root" "$cache" "$package" "$display" <<'INNER'
set -euo pipefail
root=$1; cache=$2; package=$3; display=$4
fail() { echo "install_in_fresh_root: $*" >&2; exit 1; }
mount -t proc proc "$root/proc"
mount --bind /dev "$root/dev"
mount --bind "$cache/archives" "$root/var/cache/apt/archives"
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 HOME=/root "$@"; }
apt_options=(-o APT::Sandbox::User=root -o Dpkg::Use-Pty=0)

in_root apt-get "${apt_options[@]}" update -qq >/dev/null
for p in qt6-base-dev g++ cmake libssh-dev fonts-material-design-icons-iconfont qt6-translations-l10n; do
  if in_root dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    fail "the fresh root already has $p"
  fi
done
in_root env DEBIAN_FRONTEND=noninteractive apt-get "${apt_options[@]}" install -y -qq --no-install-recommends \
  "$package" >/tmp/quorl-fresh-root-apt.log 2>&1 || { tail -30 /tmp/quorl-fresh-root-apt.log >&2; fail "apt-get install failed"; }
rm -f /tmp/quorl-fresh-root-apt.log
in_root dpkg-query -W -f='${Status}' quorl-terminal | grep -q "install ok installed" || fail "quorl-terminal not installed"
# Only the package's run-time dependencies came in: no compiler, no headers.
dev=$(in_root dpkg-query -W -f='${Package}\n' | grep -E -- '-dev$|^g\+\+|^gcc(-[0-9]+)?$|^cpp(-[0-9]+)?$|^cmake$' || true)
[ -z "$dev" ] || fail "installing the package brought build packages: $(echo $dev)"

for file in /usr/share/applications/quorl-terminal.desktop /usr/share/metainfo/org.quorl.terminal.metainfo.xml \
            /usr/share/man/man1/quorl.1.gz /usr/share/man/man1/quorl-terminal.1.gz \
            /usr/share/bash-completion/completions/quorl /usr/share/icons/hicolor/scalable/apps/quorl-terminal.svg; do
  [ -s "$root$file" ] || fail "$file not installed"
done

# The libraries the programs open on first use (their sonames are in the programs) are there to
# be opened: the dynamic loader of the root knows them.
lazy=$(strings "$root/usr/bin/quorl" "$root/usr/bin/quorl-terminal" | grep -E '^lib(ssh|secret-1|gio-2\.0|gobject-2\.0)\.so\.[0-9]+$' | sort -u)
[ -n "$lazy" ] || fail "no library opened on first use named in the programs"
known=$(in_root ldconfig -p | awk 'NR > 1 { print $1 }')
for soname in $lazy; do
  grep -qxF "$soname" <<<"$known" || fail "$soname, opened on first use, is not installed in the fresh root"
done

# The command.
version=$(in_root quorl --version) || fail "quorl --version failed in the fresh root"
grep -q '^quorl (QUORL-Terminal) ' <<<"$version" || fail "quorl --version says: $version"
[ "$(in_root quorl encode --ending crlf AT)" = "41 54 0D 0A" ] || fail "quorl encode gives the wrong bytes"
in_root quorl-terminal --version | grep -q 'QUORL-Terminal' || fail "quorl-terminal --version failed"

# The window, on the real xcb platform, with a home and data folder of its own; it reports its
# first frame on stdout and says on stderr when its icon font or the Russian texts are missing.
home=$(chroot "$root" mktemp -d)
chmod 700 "$root$home"
set +e
timeout 60 chroot "$root" env -i PATH=/usr/bin:/bin LANG=C.UTF-8 HOME="$home" XDG_RUNTIME_DIR="$home" \
  XDG_DATA_HOME="$home/data" DISPLAY=":$display" QT_QPA_PLATFORM=xcb QUORL_REPORT_FIRST_FRAME=1 \
  quorl-terminal >"$root$home/stdout" 2>"$root$home/stderr" &
window=$!
set -e
for _ in $(seq 600); do
  grep -q '^first-frame ' "$root$home/stdout" 2>/dev/null && break
  kill -0 "$window" 2>/dev/null || break
  sleep 0.1
done
framed=$(grep -c '^first-frame ' "$root$home/stdout" 2>/dev/null || true)
kill "$window" 2>/dev/null || true
wait "$window" 2>/dev/null || true
if [ "$framed" != 1 ]; then
  cat "$root$home/stderr" >&2
  fail "the window showed no first frame in the fresh root"
fi
if grep -E '^quorl-terminal: нет |Could not|Cannot load' "$root$home/stderr" >&2; then
  fail "the window started without part of what it needs"
fi
echo "installed with apt-get in a fresh root ($(in_root dpkg-query -W -f='${Installed-Size}' quorl-terminal) KiB," \
     "$(in_root dpkg-query -W -f='${Package}\n' | wc -l) packages there); quorl answers, the window drew its first frame"
INNER
