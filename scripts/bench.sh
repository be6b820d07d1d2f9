#!/usr/bin/env bash
# Builds orvilen-bench in release mode in build-release and runs it with repetitions, then prints
# the medians and the ratios to the memory floor and to the QPainter frame.
#   ORVILEN_BENCH_REPETITIONS  repetitions of each benchmark (default 5)
#   ORVILEN_BENCH_FILTER       which benchmarks (default: all)
#   ORVILEN_BENCH_MEMORY_FRAMES frames of the peak-memory run (default 3000, a minute at 50/s)
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-release
repetitions="${ORVILEN_BENCH_REPETITIONS:-5}"
filter="${ORVILEN_BENCH_FILTER:-.}"
memory_frames="${ORVILEN_BENCH_MEMORY_FRAMES:-3000}"

scripts/install-deps.sh scripts/deb-packages.txt
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DORVILEN_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target orvilen-bench --parallel "$(nproc)"

out="$build/bench-results"
mkdir -p "$out"
echo "== orvilen-bench on $(nproc) cores, ${repetitions} repetitions"
"$build/bin/orvilen-bench" --benchmark_filter="$filter" \
  --benchmark_repetitions="$repetitions" --benchmark_report_aggregates_only=true \
  --benchmark_out="$out/frames.json" --benchmark_out_format=json
"$build/bin/orvilen-bench" --memory="$memory_frames" >"$out/memory.json"
extra=("$out/memory.json")
python3 bench/report.py "$out/frames.json" "${extra[@]}"
