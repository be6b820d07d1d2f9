#!/usr/bin/env bash
# The sweep's remote mode for real: an sshd of its own on 127.0.0.1 with a throwaway host key
# and user key, two logins to it as two "machines", the runner sent to them by GNU parallel
# (it is on no PATH there), and tables equal byte for byte to those of the same sweep run here.
# Exits 77 (skipped, saying why) where sshd, rsync or parallel is missing or sshd cannot start.
#   scripts/sweep-remote-test.sh RUNNER
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
runner="$(realpath "$1")"
skip() {
  echo "skipped: $*"
  exit 77
}
for tool in /usr/sbin/sshd ssh ssh-keygen rsync parallel; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (openssh-server, rsync, parallel)"
done

work=$(mktemp -d)
sshd_pid=""
# shellcheck disable=SC2317  # run by the trap
cleanup() {
  if [[ -n "$sshd_pid" ]]; then kill "$sshd_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
ssh-keygen -q -t ed25519 -N "" -f "$work/host_key"
ssh-keygen -q -t ed25519 -N "" -f "$work/user_key"
cp "$work/user_key.pub" "$work/authorized_keys"
chmod 600 "$work/authorized_keys"
# The privilege separation folder sshd wants when started as root.
if [[ $(id -u) == 0 && ! -d /run/sshd ]]; then mkdir -m 0755 /run/sshd || true; fi

port=""
for _ in 1 2 3 4 5; do
  candidate=$((20000 + RANDOM % 40000))
  cat >"$work/sshd_config" <<EOF
Port $candidate
ListenAddress 127.0.0.1
HostKey $work/host_key
AuthorizedKeysFile $work/authorized_keys
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
PermitRootLogin prohibit-password
PidFile $work/sshd.pid
LogLevel INFO
EOF
  /usr/sbin/sshd -D -f "$work/sshd_config" -E "$work/sshd.log" &
  sshd_pid=$!
  for _ in $(seq 50); do
    if ! kill -0 "$sshd_pid" 2>/dev/null; then break; fi
    if (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null; then
      port=$candidate
      break
    fi
    sleep 0.1
  done
  [[ -n "$port" ]] && break
  kill "$sshd_pid" 2>/dev/null || true
  wait "$sshd_pid" 2>/dev/null || true
  sshd_pid=""
done
[[ -n "$port" ]] || skip "sshd cannot start here: $(tail -n 3 "$work/sshd.log" 2>/dev/null | tr '\n' ' ')"

ssh_command="ssh -F /dev/null -p $port -i $work/user_key -o BatchMode=yes -o LogLevel=ERROR \
-o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null"
user=$(id -un)
$ssh_command 127.0.0.1 true || skip "cannot log in to the test's sshd: $(tail -n 3 "$work/sshd.log")"
# The machines have no orvilen-run of their own: it must be sent.
if $ssh_command 127.0.0.1 'command -v orvilen-run' >/dev/null; then
  echo "note: orvilen-run is on the remote PATH; the sweep runs the copy it sends anyway"
fi

grid=(-P -s 1:3 -f 200 speed=0:8:4 "stars=10,100")
export ORVILEN_SWEEP_STAGE="orvilen-sweep-test-$$-$RANDOM"
"$root/scripts/sweep.sh" -r "$runner" -o "$work/local" -j 2 "${grid[@]}" >/dev/null 2>"$work/local.err"
"$root/scripts/sweep.sh" -r "$runner" -o "$work/remote" -j 2 \
  -S "2/127.0.0.1,2/$user@127.0.0.1" -e "$ssh_command" "${grid[@]}" >/dev/null 2>"$work/remote.err" || {
  cat "$work/remote.err"
  exit 1
}
logins=$(grep -c "Accepted publickey" "$work/sshd.log" || true)
echo "sshd on 127.0.0.1:$port, $logins logins"
[[ "$logins" -ge 2 ]] || {
  echo "the remote sweep did not log in: $(cat "$work/remote.err")"
  exit 1
}
status=0
for table in sweep.tsv cells.tsv; do
  if cmp "$work/local/$table" "$work/remote/$table"; then
    echo "$table: the remote one equals the local one ($(wc -l <"$work/local/$table") lines)"
  else
    diff "$work/local/$table" "$work/remote/$table" | head -20
    status=1
  fi
done
# The copies sent were removed after (--cleanup): this run's, by the name it gave them, since
# another sweep may run beside it.
if [[ -e "$HOME/$ORVILEN_SWEEP_STAGE" ]]; then
  echo "the runner sent to the machines was left behind: $HOME/$ORVILEN_SWEEP_STAGE"
  status=1
fi
exit $status
