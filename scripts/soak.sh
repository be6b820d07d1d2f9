#!/usr/bin/env bash
# Drives the built program with random user actions under Xvfb for a bounded time and checks
# that it stays alive and answering (a ping every 0.2 s; a second unanswered is a freeze, longer
# for a sanitized build or a machine asked more than its cores), never shows two error boxes at
# once nor one after another on its own, keeps what is typed into its boxes, starts cleanly from
# its defaults at every baseline, does not keep growing in memory and ends once its window is
# closed.  The driver points at the window's parts where the program's layout file puts them.
# Exit status 1: the program's fault; 2: the driver could not go on (said as such).
#   scripts/soak.sh [BUILD_DIR]      default build; the program is BUILD_DIR/bin/orvilen
#   ORVILEN_SOAK_SECONDS             how long to drive it (default 120)
#   ORVILEN_SOAK_SEED                the random sequence to replay (default: a fresh one)
#   ORVILEN_SOAK_LOAD                busy loops beside the program for the run, a number or
#                                    "half" for half the cores: its promises of time (a ping
#                                    answered, Stop, the close) must hold on a loaded machine
#   SCENARIO                         a named, replayable run; its seed and length unless the two
#                                    above are set:
#     ci           seed 2026 for 30 s: what CI runs after the tests
#     heavy-frame  seed 1797928305 for 300 s: a field whose frames take hours, Stop and the
#                  window's close meanwhile
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
binary="$build/bin/orvilen"
if [[ ! -x "$binary" ]]; then
  echo "soak: $binary is not built" >&2
  exit 1
fi
case "${SCENARIO:-}" in
  "") ;;
  ci) : "${ORVILEN_SOAK_SEED:=2026}" "${ORVILEN_SOAK_SECONDS:=30}" ;;
  heavy-frame) : "${ORVILEN_SOAK_SEED:=1797928305}" "${ORVILEN_SOAK_SECONDS:=300}" ;;
  *) echo "soak: no scenario '$SCENARIO' (ci, heavy-frame)" >&2; exit 1 ;;
esac
seconds="${ORVILEN_SOAK_SECONDS:-120}"
seed="${ORVILEN_SOAK_SEED:-$(shuf -i 1-4294967295 -n 1)}"
# A directory per seed, so that runs of several seeds at once keep their logs apart.
logs="$build/soak/$seed"
mkdir -p "$logs"
log="$logs/program.log"
for tool in Xvfb dbus-run-session xdotool import python3 gdb; do
  command -v "$tool" >/dev/null || { echo "soak: $tool is missing (make deps)" >&2; exit 1; }
done
# A sanitized program is slower: the driver's waits, and what it takes for a freeze, grow with it.
sanitizer=()
if ldd "$binary" | grep -q libtsan; then sanitizer=(--sanitizer thread)
elif ldd "$binary" | grep -q libasan; then sanitizer=(--sanitizer address); fi
case "${ORVILEN_SOAK_LOAD:-0}" in
  half) loaders=$(($(nproc) / 2)) ;;
  *[!0-9]*) echo "soak: ORVILEN_SOAK_LOAD is a number or 'half'" >&2; exit 1 ;;
  *) loaders="${ORVILEN_SOAK_LOAD:-0}" ;;
esac
beside=""
if ((loaders)); then beside=", beside $loaders busy loops"; fi
echo "soak: seed $seed for $seconds s${SCENARIO:+ (scenario $SCENARIO)}$beside"
load=()
xvfb=""
stop() {
  if ((${#load[@]})); then kill "${load[@]}" 2>/dev/null || true; fi
  if [[ -n "$xvfb" ]]; then kill "$xvfb" 2>/dev/null || true; fi
}
trap stop EXIT
for ((i = 0; i < loaders; i++)); do
  # Bounded, should this script be killed before it can end them.
  timeout $((${seconds%.*} * 4 + 1800)) bash -c 'while :; do :; done' &
  load+=($!)
done
# The server picks a free display itself and says which once it listens: several soaks and
# tests starting at once cannot take the same one.
rm -f "$logs/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$logs/display" 2>"$logs/xvfb.log" &
xvfb=$!
for ((i = 0; i < 600; i++)); do
  [[ -s "$logs/display" ]] && break
  if ! kill -0 "$xvfb" 2>/dev/null; then
    echo "soak: Xvfb did not start (see $logs/xvfb.log)" >&2
    exit 1
  fi
  sleep 0.1
done
[[ -s "$logs/display" ]] || { echo "soak: Xvfb did not say its display within 60 s" >&2; exit 1; }
# No window manager: the driver answers the boxes itself, closes windows as a title bar would and
# gives the window the keyboard back.  A session bus as on a desktop, so that Qt's D-Bus side
# runs as it does there (under ThreadSanitizer too).
DISPLAY=":$(head -n 1 "$logs/display")" dbus-run-session -- \
  python3 scripts/soak/driver.py --binary "$binary" --seconds "$seconds" --seed "$seed" \
  --log "$log" "${sanitizer[@]}"
