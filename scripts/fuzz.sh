#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and UndefinedBehaviorSanitizer in
# build-fuzz, then runs each for a bounded time.  Crashing inputs are left in build-fuzz/findings.
#   ORVILEN_FUZZ_SECONDS  time per target (default 60)
#   ORVILEN_FUZZ_TARGETS  which targets (default: capture run heavy worker)
#   JOBS                  compile jobs (default: all cores)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${ORVILEN_FUZZ_SECONDS:-60}"
targets="${ORVILEN_FUZZ_TARGETS:-capture run heavy worker session}"
jobs="${JOBS:-$(nproc)}"
build=build-fuzz

scripts/install-deps.sh scripts/deb-packages.txt
cmake --preset fuzz >/dev/null
for t in $targets; do
  cmake --build "$build" --target "fuzz_$t" --parallel "$jobs" -- --no-print-directory
done

# How long an input may grow.  The runs read a step from a few bytes, so libFuzzer's default,
# which lets the length grow only as new coverage comes, keeps a slow target at a handful of
# bytes for its whole run (fuzz_heavy: never past 6 in 600 s): those start at their full length.
options_for() {
  case "$1" in
    run | heavy | worker) echo "-max_len=512 -len_control=0" ;;
    *) echo "" ;;
  esac
}

status=0
for t in $targets; do
  corpus="$build/corpus/$t"
  findings="$build/findings/$t"
  log="$build/fuzz_$t.log"
  mkdir -p "$corpus" "$findings"
  echo "== fuzz_$t for ${seconds}s"
  # A step of a run never needs a second; an input that takes ten is a hang.  fuzz_heavy's budget
  # lets an input spend some seconds (a Start and a frame on a sky of 2^20 rows): thirty.
  timeout=10
  [[ $t == heavy ]] && timeout=30
  rc=0
  # shellcheck disable=SC2046
  ASAN_OPTIONS="halt_on_error=1:detect_leaks=1" \
    UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
    "$build/bin/fuzz_$t" -max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb=2048 \
    $(options_for "$t") -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" \
    >"$log" 2>&1 || rc=$?
  # The last status line holds the coverage reached.
  grep -E '^#[0-9]+' "$log" | tail -n 1 || true
  grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|==[0-9]+==ERROR|SUMMARY|run property|capture property|worker property|ALARM)' \
    "$log" || true
  # slow-unit-* files are only the slowest input met, not a fault.
  faults=$(find "$findings" -name 'crash-*' -o -name 'leak-*' -o -name 'oom-*' -o -name 'timeout-*')
  if [[ $rc -ne 0 || -n "$faults" ]]; then
    echo "fuzz_$t found a fault (exit $rc): see $log and $findings" >&2
    status=1
  fi
done
exit "$status"
