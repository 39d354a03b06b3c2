#!/usr/bin/env bash
# SSH tunnel speed: `quorl speedtest` round trips per second against `quorl sim`, over direct TCP
# and through an SSH tunnel (a private OpenSSH sshd on loopback, key log-in), in the same run;
# then a 10 s flood from the target through the tunnel to a program on the tunnel's local port.
# Usage: bench/ssh_tunnel.sh BUILD_DIR   (a Release build holding `quorl`; needs root for sshd)
set -euo pipefail
dir=${1:-build-release}
quorl="$dir/quorl"
seconds=${SECONDS_PER_RUN:-5}
flood_seconds=10
[ -x "$quorl" ] || { echo "ssh_tunnel: no $quorl (build the quorl target first)"; exit 1; }
if [ "$(id -u)" -ne 0 ] || [ ! -x /usr/sbin/sshd ]; then
  echo "ssh_tunnel: skipped: needs root and /usr/sbin/sshd to start a private sshd"; exit 0
fi
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/prepare-tests"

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
cat > "$work/sshd_config" <<CFG
Port $ssh_port
ListenAddress 127.0.0.1
HostKey $work/host_key
PidFile none
AuthorizedKeysFile $work/authorized_keys
StrictModes no
UsePAM no
PasswordAuthentication no
AllowUsers quorltest
AllowTcpForwarding local
PermitOpen 127.0.0.1:*
CFG
mkdir -p -m 755 /run/sshd
/usr/sbin/sshd -D -e -f "$work/sshd_config" 2>"$work/sshd.log" & pids+=($!)
"$quorl" sim --listen "127.0.0.1:$sim_port" >/dev/null & pids+=($!)
socat -u OPEN:/dev/zero "TCP-LISTEN:$flood_port,bind=127.0.0.1,reuseaddr,fork" 2>/dev/null & pids+=($!)
wait_port "$ssh_port"; wait_port "$sim_port"; wait_port "$flood_port"
export XDG_DATA_HOME="$work/data"  # the trusted host key of this private sshd stays here

tunnel() {  # tunnel TARGET_PORT LOCAL_PORT
  printf '{"kind":"sshTunnel","sshHost":"127.0.0.1","sshPort":%s,"username":"quorltest","password":"","savePassword":false,"privateKeyPath":"%s","passphrase":"","targetHost":"127.0.0.1","targetPort":%s,"localPort":%s}' \
    "$ssh_port" "$work/client_key" "$1" "$2"
}
rate() { python3 -c 'import json,sys; d=json.load(sys.stdin); print("%.0f %d %d" % (d["received"]/'"$seconds"', d["received"], d["timedOut"]))'; }

direct=$("$quorl" speedtest --seconds "$seconds" --connection "{\"kind\":\"tcpClient\",\"host\":\"127.0.0.1\",\"port\":$sim_port}" | rate)
through=$("$quorl" speedtest --seconds "$seconds" --connection "$(tunnel "$sim_port" 0)" | rate)
read -r direct_rate direct_ok direct_lost <<<"$direct"
read -r tunnel_rate tunnel_ok tunnel_lost <<<"$through"
echo "speedtest ${seconds}s direct TCP : ${direct_rate} round trips/s (${direct_ok} received, ${direct_lost} timed out)"
echo "speedtest ${seconds}s SSH tunnel : ${tunnel_rate} round trips/s (${tunnel_ok} received, ${tunnel_lost} timed out)"
python3 -c "r=$tunnel_rate/max($direct_rate,1); print('ratio tunnel/direct: %.2f (goal >= 0.5: %s)' % (r, 'met' if r>=0.5 else 'NOT met'))"

# Flood: the target streams zeros on every connection; a program on the tunnel's local port
# counts what arrives in 10 s while the terminal's own link (quorl monitor) stays open.
sleep 3600 | "$quorl" monitor --connection "$(tunnel "$flood_port" "$local_port")" >/dev/null 2>"$work/monitor.log" & pids+=($!)
wait_port "$local_port"
bytes=$(timeout "$flood_seconds" socat -u "TCP:127.0.0.1:$local_port" - | wc -c || true)
python3 -c "b=$bytes; print('flood ${flood_seconds}s through the tunnel to a local client: %d bytes, %.1f MB/s' % (b, b/${flood_seconds}/1e6))"
