#!/usr/bin/env bash
# Starts the real program as an unprivileged user with few threads allowed (prlimit --nproc), on
# a virtual X display: where the threads that Qt's window needs cannot be made it must say so on
# standard error and end; where they can, its window must open, answer and start a run, though
# Qt itself would have waited for ever for a thread of its paint pool or its D-Bus connection.
# The user is a numeric id that no account and no process has, so that nothing else counts
# against its limit; setting it needs root, and the test skips without.
# Usage: run-threads.sh <program> <artifact directory>
set -euo pipefail
program=$1
artifacts=$2
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=program.sh
source "$here/program.sh"
need_tools xvfb-run xdotool setpriv prlimit
if [[ $(id -u) != 0 ]]; then
  echo "skipped: running the program as another user needs root"
  exit 77
fi
if [[ -z "${ORVILEN_E2E_INSIDE:-}" ]]; then
  export ORVILEN_E2E_INSIDE=1
  # No access control: the other user cannot read this display's cookie.
  exec xvfb-run -a -s "-ac -screen 0 1280x1024x24" "$0" "$@"
fi
export QT_QPA_PLATFORM=xcb
unset QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS XAUTHORITY

uid=
for candidate in $(seq 64100 64199); do
  if ! getent passwd "$candidate" >/dev/null && ! pgrep -U "$candidate" >/dev/null; then
    uid=$candidate
    break
  fi
done
[[ -n "$uid" ]] || { echo "skipped: no free user id in 64100-64199"; exit 77; }
out="$artifacts/threads"
rm -rf "$out"
mkdir -p "$out"
home=$(mktemp -d)
chown "$uid:$uid" "$home"
chmod 700 "$home"
pid=
cleanup() {
  [[ -n "$pid" ]] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  rm -rf "$home"
}
trap cleanup EXIT

# Replaces the calling shell, so that a job started with it is the program itself.
as_user() {
  HOME="$home" XDG_RUNTIME_DIR="$home" XDG_CONFIG_HOME="$home" \
    exec setpriv --reuid="$uid" --regid="$uid" --clear-groups prlimit --nproc="$1" "${@:2}"
}

failures=0
fail() {
  echo "FAIL $*"
  failures=$((failures + 1))
}

# Too few for the window: a message and exit status 1, at once.
for n in 1 3; do
  (as_user "$n" "$program") >"$out/out-$n.txt" 2>"$out/err-$n.txt" &
  pid=$!
  for _ in $(seq 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  status=124
  if kill -0 "$pid" 2>/dev/null; then
    kill "$pid"
    wait "$pid" 2>/dev/null || true
  else
    status=0
    wait "$pid" || status=$?
  fi
  pid=
  if [[ $status == 1 ]] && grep -q "не даёт создать потоки" "$out/err-$n.txt"; then
    echo "ok   nproc $n: ends at once with: $(head -n 1 "$out/err-$n.txt")"
  else
    fail "nproc $n: exit status $status (124: still running after 20 s), standard error:"
    cat "$out/err-$n.txt"
  fi
done

# Enough for the window: it opens, every box it shows can be answered, and Enter starts a run.
# From 4 on it never hangs: at 4 (the first one, its Qt threads and one to paint with) a build
# with a thread of its own may still be one short, and say so.
for n in 4 5 6 7; do
  layout="$home/layout-$n.json"
  (ORVILEN_LAYOUT_FILE="$layout" as_user "$n" "$program") >"$out/out-$n.txt" 2>"$out/err-$n.txt" &
  pid=$!
  for _ in $(seq 300); do
    [[ -s "$layout" ]] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if [[ ! -s "$layout" ]] && ! kill -0 "$pid" 2>/dev/null; then
    status=0
    wait "$pid" || status=$?
    pid=
    # A build that runs a thread of its own (ThreadSanitizer's) needs one more for the window.
    if ((n == 4)) && [[ $status == 1 ]] && grep -q "не даёт создать потоки" "$out/err-$n.txt"; then
      echo "ok   nproc $n: too few here, and it says so: $(head -n 1 "$out/err-$n.txt")"
    else
      fail "nproc $n: ended with status $status and no window; standard error:"
      cat "$out/err-$n.txt"
    fi
    continue
  fi
  if [[ ! -s "$layout" ]]; then
    fail "nproc $n: no window within 30 s"
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    pid=
    continue
  fi
  sleep 1
  # The boxes first (a pool of bands that could not be made says so), then the main window,
  # the largest of the program's windows.
  running=false
  for _ in $(seq 10); do
    windows=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null || true)
    main=
    largest=0
    for w in $windows; do
      eval "$(xdotool getwindowgeometry --shell "$w")"
      if ((WIDTH * HEIGHT > largest)); then largest=$((WIDTH * HEIGHT)); main=$w; fi
    done
    for w in $windows; do
      if [[ "$w" != "$main" ]]; then
        echo "     nproc $n: a box: $(xdotool getwindowname "$w")"
        xdotool windowfocus --sync "$w" key Return
        sleep 0.5
      fi
    done
    if [[ -n "$main" && $(wc -w <<<"$windows") == 1 ]]; then
      xdotool windowfocus --sync "$main" key Return
      for _ in $(seq 50); do
        if grep -q '"running": *true' "$layout"; then running=true; break; fi
        sleep 0.1
      done
      [[ $running == true ]] && break
    fi
    sleep 0.5
  done
  if [[ $running == true ]]; then
    echo "ok   nproc $n: the window opened and Enter started a run"
  else
    fail "nproc $n: the window does not start a run; standard error:"
    cat "$out/err-$n.txt"
    import -window root "$out/nproc-$n.png" 2>/dev/null || true
  fi
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pid=
done
exit $((failures > 0))
