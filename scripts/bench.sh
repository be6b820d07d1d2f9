#!/usr/bin/env bash
# Builds orvilen-bench in release mode in build-release and runs it with repetitions, then prints
# the medians and the ratios to the memory floor and to the QPainter frame, the runner's fast
# guiding frame against --draw-all, the frames a second
# the window delivers (also with the guiding graph open) and the growth of the peak memory over a
# minute of guiding and over a million frames of the guiding record.
#   ORVILEN_BENCH_REPETITIONS   repetitions of each benchmark (default 5)
#   ORVILEN_BENCH_FILTER        which benchmarks (default: all)
#   ORVILEN_BENCH_MEMORY_FRAMES frames of the core's peak-memory run (default 3000, a minute at 50/s)
#   ORVILEN_BENCH_WINDOW_SECONDS seconds of the window's peak-memory run (default 60)
#   ORVILEN_BENCH_RATE_SECONDS  seconds at each requested frame rate (default 5)
#   ORVILEN_BENCH_CPUS          run everything on these cores only (taskset list, e.g. 0-3)
#   ORVILEN_BENCH_RUN_BUILD     0 to skip the frames of the build `make run` makes (build-bench-run,
#                               the Makefile's build type), which are compared with this build's
#   ORVILEN_BENCH_AGAINST       a commit to compare with: its Release orvilen-bench, built in a
#                               worktree of its own, and this build's run Frame/*, Display/* and
#                               FrameAndDisplay/* in turns; the report gives both medians, the
#                               spread of each over the turns and their ratio
#   ORVILEN_BENCH_TURNS         turns of that comparison (default 6)
#   ORVILEN_BENCH_ONLY_AGAINST  1 to run that comparison alone
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -n "${ORVILEN_BENCH_CPUS:-}" ]; then
  # Every run below, and the pool's thread count with it, sees only these cores.
  exec taskset -c "$ORVILEN_BENCH_CPUS" env -u ORVILEN_BENCH_CPUS "$PWD/scripts/bench.sh" "$@"
fi
build=build-release
repetitions="${ORVILEN_BENCH_REPETITIONS:-5}"
filter="${ORVILEN_BENCH_FILTER:-.}"
memory_frames="${ORVILEN_BENCH_MEMORY_FRAMES:-3000}"
window_seconds="${ORVILEN_BENCH_WINDOW_SECONDS:-60}"
rate_seconds="${ORVILEN_BENCH_RATE_SECONDS:-5}"
run_build="${ORVILEN_BENCH_RUN_BUILD:-1}"

scripts/install-deps.sh scripts/deb-packages.txt
cmake --preset release >/dev/null
cmake --build "$build" --target orvilen-bench --parallel "$(nproc)"

bench="$build/bin/orvilen-bench"
out="$build/bench-results"
mkdir -p "$out"
rm -f "$out"/*.json

against="${ORVILEN_BENCH_AGAINST:-}"
if [ -n "$against" ]; then
  # The other commit's benchmark, built from a worktree of that commit with the same build type.
  tree="build-bench-against/tree"
  rev=$(git rev-parse --verify "$against^{commit}")
  if [ "$(git -C "$tree" rev-parse HEAD 2>/dev/null)" != "$rev" ]; then
    git worktree remove --force "$tree" 2>/dev/null || rm -rf "$tree"
    git worktree add --detach "$tree" "$rev" >/dev/null
  fi
  cmake -S "$tree" -B build-bench-against/build -DCMAKE_BUILD_TYPE=Release \
    -DORVILEN_BUILD_BENCH=ON >/dev/null
  cmake --build build-bench-against/build --target orvilen-bench --parallel "$(nproc)"
  echo "== $(git log --oneline -1 "$rev") against this tree, ${ORVILEN_BENCH_TURNS:-6} turns"
  old_files=() new_files=()
  for turn in $(seq "${ORVILEN_BENCH_TURNS:-6}"); do
    for which in old new; do
      bin="$bench"
      [ "$which" = old ] && bin=build-bench-against/build/bin/orvilen-bench
      "$bin" --benchmark_filter='^(Frame|Display|FrameAndDisplay)/' --benchmark_repetitions=3 \
        --benchmark_report_aggregates_only=true \
        --benchmark_out="$out/against-$which-$turn.json" --benchmark_out_format=json >/dev/null 2>&1
    done
    old_files+=("$out/against-old-$turn.json") new_files+=("$out/against-new-$turn.json")
  done
  python3 bench/report.py --compare "$(IFS=,; echo "${old_files[*]}")" \
    "$(IFS=,; echo "${new_files[*]}")"
  [ "${ORVILEN_BENCH_ONLY_AGAINST:-0}" = 1 ] && exit 0
fi
echo "== orvilen-bench on $(nproc) cores, ${repetitions} repetitions"
"$bench" --benchmark_filter="$filter" \
  --benchmark_repetitions="$repetitions" --benchmark_report_aggregates_only=true \
  --benchmark_enable_random_interleaving=true \
  --benchmark_out="$out/frames.json" --benchmark_out_format=json
extra=()
if [ "$run_build" != 0 ]; then
  # The same frames from the build type `make run` uses, to show the window draws as fast.
  echo "== frames of the build that make run makes (CMakePresets.json: default, as bench-run)"
  cmake --preset bench-run >/dev/null
  cmake --build build-bench-run --target orvilen-bench --parallel "$(nproc)"
  # Taken in turns with this build's, so that both see the same machine.
  this_files=() run_files=()
  for turn in 1 2 3; do
    for which in this run; do
      bin="$bench"
      [ "$which" = run ] && bin=build-bench-run/bin/orvilen-bench
      "$bin" --benchmark_filter='^Frame/(default|large)/' --benchmark_repetitions=3 \
        --benchmark_report_aggregates_only=true \
        --benchmark_out="$out/frames-$which-$turn.json" --benchmark_out_format=json >/dev/null
    done
    this_files+=("$out/frames-this-$turn.json") run_files+=("$out/frames-run-$turn.json")
  done
  extra+=(--run-build "$(IFS=,; echo "${run_files[*]}")" --this-build "$(IFS=,; echo "${this_files[*]}")")
fi
echo "== peak memory of the core over ${memory_frames} frames"
"$bench" --memory="$memory_frames" >"$out/memory-core.json"
extra+=("$out/memory-core.json")
echo "== orvilen-run's guiding frame, only what guiding reads against --draw-all"
"$bench" --runner-ratio >"$out/runner-ratio.json"
extra+=("$out/runner-ratio.json")
echo "== the guiding record over a million guided frames"
"$bench" --memory-guiding >"$out/memory-guiding.json"
extra+=("$out/memory-guiding.json")
# The window's figures exist when the program was built with its window.
if "$bench" --benchmark_list_tests=true 2>/dev/null | grep -q '^Display/'; then
  echo "== frames a second the window delivers, ${rate_seconds} s at each rate"
  "$bench" --delivered="$rate_seconds" 2>/dev/null >"$out/delivered.json"
  extra+=("$out/delivered.json")
  echo "== frames a second at 1000 requested with the guiding graph open and closed"
  "$bench" --delivered-graph="$rate_seconds" 2>/dev/null >"$out/delivered-graph.json"
  extra+=("$out/delivered-graph.json")
  echo "== the window at 50 frames a second asked: frames delivered and CPU, ${rate_seconds} s each"
  "$bench" --window-load="$rate_seconds" 2>/dev/null >"$out/window-load.json"
  extra+=("$out/window-load.json")
  echo "== peak memory of the window over ${window_seconds} s of guiding"
  "$bench" --memory-window="$window_seconds" 2>/dev/null >"$out/memory-window.json"
  extra+=("$out/memory-window.json")
fi
python3 bench/report.py "$out/frames.json" "${extra[@]}"
# Sessions: the runner's frames a second against Frame/default's, and a 100-cell sweep's wall time.
python3 - "$out/frames.json" <<'PY'
import json, sys
us = {"ns": 1e-3, "us": 1, "ms": 1e3, "s": 1e6}
runs = {b.get("run_name", b["name"]).removesuffix("/real_time"): b["real_time"] * us[b["time_unit"]]
        for b in json.load(open(sys.argv[1]))["benchmarks"] if b.get("aggregate_name") == "median"}
for name in ("RunnerFrame/default", "RunnerFrameFast/default", "FrameRecorded/default", "SessionRecord/default", "SessionSums/default"):
    if name in runs and "Frame/default" in runs:
        print(f"  {name + ' / Frame/default':<44} {runs[name] / runs['Frame/default']:>10.4f}")
PY
cmake --build "$build" --target orvilen-run --parallel "$(nproc)" >/dev/null
# The runner draws only what guiding reads, as a sweep's cells ask for no picture; the same
# sweep with every picture drawn (--draw-all) is the anchor.
whole="$out/orvilen-run-draw-all"
printf '#!/bin/sh\nexec "%s" "$@" --draw-all\n' "$PWD/$build/bin/orvilen-run" >"$whole"
chmod +x "$whole"
for runner in "$PWD/$build/bin/orvilen-run" "$whole"; do
  echo "== a 100-cell sweep (1000 frames a cell) on $(nproc) cores: $(basename "$runner")"
  scripts/sweep.sh -r "$runner" -o "$out/sweep" -P -s 1:5 speed=0,1,2,3,4,5,6,8,10,12 \
    flicker=0,20 2>&1 >/dev/null | tail -1
done
