#!/usr/bin/env bash
# SSH tunnel speed: `quorl speedtest` round trips per second against `quorl sim`, over direct TCP
# and through an SSH tunnel (a private OpenSSH sshd on loopback, key log-in of an account that
# exists for that sshd only: tests/fixtures/sshd_in_namespace.sh), in the same run,
# next to a blocking libssh client through the same gateway; then a 10 s flood from the target
# through the tunnel to a program on the tunnel's local port; last, how fast the session itself
# takes in a flood of text lines through the tunnel, beside the same session on a TCP client to
# the local port of OpenSSH's own `ssh -L` through the same gateway.
# Usage: bench/ssh_tunnel.sh BUILD_DIR   (a Release build holding `quorl`; needs root for sshd)
set -euo pipefail
dir=${1:-build-release}
quorl="$dir/quorl"
seconds=${SECONDS_PER_RUN:-3}
flood_seconds=10
[ -x "$quorl" ] || { echo "ssh_tunnel: no $quorl (build the quorl target first)"; exit 1; }
if [ "$(id -u)" -ne 0 ] || [ ! -x /usr/sbin/sshd ]; then
  echo "ssh_tunnel: skipped: needs root and /usr/sbin/sshd to start a private sshd"; exit 0
fi
here=$(cd "$(dirname "$0")/.." && pwd)

work=$(mktemp -d); chmod 711 "$work"
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; pkill -P $$ 2>/dev/null || true; [ -n "${KEEP_LOG:-}" ] && cp "$work/monitor.log" /tmp/ssh-monitor.log; rm -rf "$work"; }
trap cleanup EXIT
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
wait_port() { for _ in $(seq 200); do (exec 3<>/dev/tcp/127.0.0.1/"$1") 2>/dev/null && return 0; sleep 0.05; done; return 1; }

ssh_port=$(free_port); sim_port=$(free_port); flood_port=$(free_port); local_port=$(free_port)
ssh-keygen -q -t ed25519 -N '' -f "$work/host_key"
ssh-keygen -q -t ed25519 -N '' -f "$work/client_key"
cp "$work/client_key.pub" "$work/authorized_keys"; chmod 644 "$work/authorized_keys"
# The gateway's account: a random name, key log-in only ("*": no password can match), a uid no
# account of the machine has; it exists in the passwd and shadow that sshd's namespace shows.
user="quorl-gw-$(od -An -N4 -tx4 /dev/urandom | tr -d ' ')"
uid=$(awk -F: '{ taken[$3] = 1 } END { srand(); do u = 2000000 + int(rand() * 1000000); while (u in taken); print u }' /etc/passwd)
mkdir -p "$work/etc"
{ cat /etc/passwd; echo "$user:x:$uid:65534:quorl test gateway:/nonexistent:/usr/sbin/nologin"; } >"$work/etc/passwd"
(umask 077; echo "$user:*:::::::" >"$work/etc/shadow")
cat > "$work/sshd_config" <<CFG
Port $ssh_port
ListenAddress 127.0.0.1
HostKey $work/host_key
PidFile none
AuthorizedKeysFile $work/authorized_keys
StrictModes no
UsePAM no
PasswordAuthentication no
AllowUsers $user
AllowTcpForwarding local
PermitOpen 127.0.0.1:*
CFG
unshare --mount --propagation private sh "$here/tests/fixtures/sshd_in_namespace.sh" "$work" 2>"$work/sshd.log" & pids+=($!)
"$quorl" sim --listen "127.0.0.1:$sim_port" >/dev/null & pids+=($!)
socat -u OPEN:/dev/zero "TCP-LISTEN:$flood_port,bind=127.0.0.1,reuseaddr,fork" 2>/dev/null & pids+=($!)
wait_port "$ssh_port"; wait_port "$sim_port"; wait_port "$flood_port"
export XDG_DATA_HOME="$work/data"  # the trusted host key of this private sshd stays here
export HOME="$work/home"; mkdir -p "$HOME"  # and no ~/.ssh of the user is read

tunnel() {  # tunnel TARGET_PORT LOCAL_PORT
  printf '{"kind":"sshTunnel","sshHost":"127.0.0.1","sshPort":%s,"username":"%s","password":"","savePassword":false,"privateKeyPath":"%s","passphrase":"","targetHost":"127.0.0.1","targetPort":%s,"localPort":%s}' \
    "$ssh_port" "$user" "$work/client_key" "$1" "$2"
}
rate() { python3 -c 'import json,sys; d=json.load(sys.stdin); print("%.0f" % (d["received"]/'"$seconds"'))'; }

# In turns, so that a change of machine load weighs on all three alike: `quorl speedtest` over
# direct TCP, `quorl speedtest` through the tunnel, and the blocking libssh client through the
# same gateway (what any client can get out of this gateway on this machine).
reference="$dir/ssh_blocking_reference"
direct_all=(); tunnel_all=(); reference_all=()
for _ in $(seq "${ROUNDS:-3}"); do
  direct_all+=("$("$quorl" speedtest --seconds "$seconds" --connection "{\"kind\":\"tcpClient\",\"host\":\"127.0.0.1\",\"port\":$sim_port}" | rate)")
  tunnel_all+=("$("$quorl" speedtest --seconds "$seconds" --connection "$(tunnel "$sim_port" 0)" | rate)")
  if [ -x "$reference" ]; then
    reference_all+=("$("$reference" "$ssh_port" "$sim_port" "$user" "$work/client_key" "$work/host_key.pub" "$seconds")")
  fi
done
python3 - "${direct_all[*]}" "${tunnel_all[*]}" "${reference_all[*]}" "$seconds" <<'PY'
import sys
mean = lambda text: (sum(map(float, text.split())) / len(text.split())) if text.split() else 0.0
direct, tunnel, reference = (mean(a) for a in sys.argv[1:4])
print("round trips/s, mean of %d turns of %s s each:" % (len(sys.argv[1].split()), sys.argv[4]))
print("  quorl speedtest, direct TCP         : %.0f  (%s)" % (direct, sys.argv[1]))
print("  quorl speedtest, SSH tunnel         : %.0f  (%s)" % (tunnel, sys.argv[2]))
if reference:
    print("  blocking libssh client, same gateway: %.0f  (%s)" % (reference, sys.argv[3]))
r = tunnel / max(direct, 1)
print("ratio tunnel/direct: %.2f (goal >= 0.5: %s)" % (r, "met" if r >= 0.5 else "NOT met"))
if reference:
    print("ratio tunnel/blocking libssh client: %.2f" % (tunnel / reference))
    print("ceiling on this machine (blocking libssh client/direct): %.2f" % (reference / max(direct, 1)))
PY

# Flood: the target streams zeros on every connection; a program on the tunnel's local port
# counts what arrives in 10 s while the terminal's own link (quorl monitor) stays open.
sleep 3600 | "$quorl" monitor --connection "$(tunnel "$flood_port" "$local_port")" >/dev/null 2>"$work/monitor.log" & pids+=($!)
wait_port "$local_port"
bytes=$(timeout "$flood_seconds" socat -u "TCP:127.0.0.1:$local_port" - | wc -c || true)
python3 -c "b=$bytes; print('flood ${flood_seconds}s through the tunnel to a local client: %d bytes, %.1f MB/s' % (b, b/${flood_seconds}/1e6))"

# Receive rate: the target sends text lines as fast as it can; bytes per second into the session
# (ssh_receive_rate), through the tunnel and through `ssh -N -L`, in turns.
receiver="$dir/ssh_receive_rate"
if [ ! -x "$receiver" ]; then
  echo "receive rate: no $receiver (build the ssh_receive_rate target)"; exit 0
fi
text_port=$(free_port); forward_port=$(free_port)
socat "TCP-LISTEN:$text_port,bind=127.0.0.1,reuseaddr,fork" EXEC:"yes 'RX 0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghij'" 2>/dev/null & pids+=($!)
wait_port "$text_port"
echo "[127.0.0.1]:$ssh_port $(cat "$work/host_key.pub")" >"$work/ssh_known_hosts"
ssh -F /dev/null -N -o BatchMode=yes -o StrictHostKeyChecking=yes -o UserKnownHostsFile="$work/ssh_known_hosts" \
  -o ExitOnForwardFailure=yes -i "$work/client_key" -p "$ssh_port" -L "127.0.0.1:$forward_port:127.0.0.1:$text_port" \
  "$user@127.0.0.1" & pids+=($!)
wait_port "$forward_port"
rx_seconds=${RX_SECONDS:-4}
tunnel_rx=(); ssh_l_rx=()
for _ in $(seq "${ROUNDS:-3}"); do
  tunnel_rx+=("$("$receiver" "$(tunnel "$text_port" 0)" "$rx_seconds" 2>>"$work/rx.log")")
  ssh_l_rx+=("$("$receiver" "{\"kind\":\"tcpClient\",\"host\":\"127.0.0.1\",\"port\":$forward_port}" "$rx_seconds" 2>>"$work/rx.log")")
done
python3 - "${tunnel_rx[*]}" "${ssh_l_rx[*]}" "$rx_seconds" <<'PY'
import sys
mean = lambda text: sum(map(float, text.split())) / len(text.split())
tunnel, ssh_l = mean(sys.argv[1]), mean(sys.argv[2])
mb = lambda values: " ".join("%.1f" % (float(v) / 1e6) for v in values.split())
print("received into the session, MB/s, mean of %d turns of %s s each:" % (len(sys.argv[1].split()), sys.argv[3]))
print("  SSH tunnel                      : %.1f  (%s)" % (tunnel / 1e6, mb(sys.argv[1])))
print("  TCP client on the port of ssh -L: %.1f  (%s)" % (ssh_l / 1e6, mb(sys.argv[2])))
r = tunnel / max(ssh_l, 1)
print("ratio tunnel/ssh -L: %.2f (goal >= 1.0: %s)" % (r, "met" if r >= 1.0 else "NOT met"))
PY
