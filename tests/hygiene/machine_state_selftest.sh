#!/usr/bin/env bash
# The end-of-suite check can fail: in private mount, network and pid namespaces (nothing of it
# reaches the machine), it passes on a clean state and then names each thing a run could leave
# behind: a test account, a fixture's mount, an sshd process whose test is gone, a new listener
# on port 22. The namespace's /etc is an overlay without the machine's own test accounts, if it
# has any, so that the clean state is clean whatever the machine holds.
set -euo pipefail
check=$(cd "$(dirname "$0")" && pwd)/machine_state.sh
if [ "$(id -u)" -ne 0 ] || ! unshare --mount --net --pid --fork true 2>/dev/null; then
  echo "needs root and private namespaces"; exit 77
fi
exec unshare --mount --propagation private --net --pid --fork --mount-proc bash -c '
set -euo pipefail
check=$1
work=$(mktemp -d)
trap "umount \"$work/quorl-sshd-selftest\" /etc 2>/dev/null || true; rm -rf \"$work\"" EXIT
mkdir -p "$work/etc" "$work/w" "$work/quorl-sshd-selftest"
for file in passwd shadow group gshadow; do
  if [ -f "/etc/$file" ]; then grep -vE "^quorl" "/etc/$file" >"$work/etc/$file" || true; fi
done
mount -t overlay overlay -o "lowerdir=/etc,upperdir=$work/etc,workdir=$work/w" /etc
bash "$check" record "$work/state"
bash "$check" check "$work/state" >"$work/clean" || { echo "fails on a clean state:"; cat "$work/clean"; exit 1; }

echo "quorl-gw-0badc0de:x:2000001:65534::/nonexistent:/usr/sbin/nologin" >>/etc/passwd
mount --bind "$work/quorl-sshd-selftest" "$work/quorl-sshd-selftest"
( exec -a "sshd: quorl-gw-0badc0de" sleep 60 & )  # its parent ends at once: pid 1 takes it over
python3 -c "import socket, time; s = socket.socket(); s.bind((\"0.0.0.0\", 22)); s.listen(); time.sleep(60)" &
for _ in $(seq 100); do grep -q ":0016 00000000:0000 0A" /proc/net/tcp && break; sleep 0.05; done

if bash "$check" check "$work/state" >"$work/dirty"; then echo "passed with everything left behind"; exit 1; fi
cat "$work/dirty"
for expected in "quorl-gw-0badc0de" "quorl-sshd-selftest" "sshd: quorl-gw-0badc0de" "port 22"; do
  grep -qF -- "$expected" "$work/dirty" || { echo "did not name: $expected"; exit 1; }
done
echo "each thing left behind was named"
' selftest "$check"
