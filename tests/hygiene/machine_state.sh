#!/usr/bin/env bash
# The suite leaves the machine as it found it. CTest runs `record` before every other test and
# `check` after all of them (a fixture's setup and cleanup); `check` fails, naming what it found,
# when the suite left behind
#   - an account of the sshd fixture ("quorl-gw-…") in /etc/passwd, /etc/shadow, /etc/group or
#     /etc/gshadow;
#   - a mount of a fixture's folder (its account files are bind-mounted only in sshd's own mount
#     namespace, never in this one);
#   - a fixture's sshd, or one of its connection processes, whose test is gone;
#   - a listener on TCP port 22 that was not there when the suite started.
# The account "quorltest" that older versions of the tests made is only named, not counted: other
# checkouts of those versions on the same machine make it again whenever they run their tests,
# which would fail this check at random. scripts/prepare-tests removes it.
# Usage: machine_state.sh record FILE | check FILE
set -euo pipefail
mode=${1:?record or check}
state=${2:?state file}

# Local addresses (as the kernel prints them) listening on TCP port 22 in this network namespace.
port22_listeners() {
  for table in /proc/net/tcp /proc/net/tcp6; do
    if [ -r "$table" ]; then
      awk 'NR > 1 && $4 == "0A" { split($2, a, ":"); if (a[2] == "0016") print a[1] }' "$table"
    fi
  done | sort -u
}

test_accounts() {
  for file in /etc/passwd /etc/shadow /etc/group /etc/gshadow; do
    if [ -r "$file" ]; then
      grep -E '^quorl-gw-[0-9a-f]+:' "$file" | cut -d: -f1 | sed "s|^|$file: |" || true
    fi
  done
}

fixture_mounts() { grep -F '/quorl-sshd-' /proc/self/mountinfo || true; }

# Processes of a fixture's sshd (the daemon names its folder, a connection process its account)
# whose parent has gone: pid 1 took them over.
orphaned_sshd() {
  for dir in /proc/[0-9]*; do
    local cmdline ppid
    cmdline=$(tr '\0' ' ' 2>/dev/null <"$dir/cmdline") || continue
    case "$cmdline" in
      */quorl-sshd-*/sshd_config* | "sshd: quorl-gw-"*) ;;
      *) continue ;;
    esac
    ppid=$(awk '{ sub(/.*\) /, ""); print $2 }' "$dir/stat" 2>/dev/null) || continue
    if [ "$ppid" = 1 ]; then echo "pid ${dir#/proc/}: $cmdline"; fi
  done
}

case "$mode" in
  record)
    port22_listeners >"$state"
    ;;
  check)
    if [ ! -f "$state" ]; then echo "no record of the machine before the suite ($state)"; exit 1; fi
    problems=()
    accounts=$(test_accounts)
    [ -z "$accounts" ] || problems+=("test accounts left:"$'\n'"$accounts")
    mounts=$(fixture_mounts)
    [ -z "$mounts" ] || problems+=("fixture folders still mounted:"$'\n'"$mounts")
    # A connection process ends a moment after its client: give stragglers a few seconds.
    for _ in $(seq 50); do
      orphans=$(orphaned_sshd)
      [ -n "$orphans" ] || break
      sleep 0.1
    done
    [ -z "$orphans" ] || problems+=("sshd processes of a test that is gone:"$'\n'"$orphans")
    new_listeners=$(comm -13 "$state" <(port22_listeners))
    [ -z "$new_listeners" ] || problems+=("new listeners on port 22 (hex address):"$'\n'"$new_listeners")
    if [ ${#problems[@]} -gt 0 ]; then
      printf '%s\n' "${problems[@]}"
      exit 1
    fi
    echo "no test account, fixture mount or orphaned sshd; port 22 as before ($(wc -l <"$state") listener(s))"
    if getent passwd quorltest >/dev/null; then
      echo "note: this machine has the account quorltest of older versions of the tests (scripts/prepare-tests removes it)"
    fi
    ;;
  *) echo "usage: $0 record|check FILE" >&2; exit 2 ;;
esac
