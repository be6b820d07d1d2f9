#!/usr/bin/env bash
# A grid of runs of orvilen-run, one a cell, spread over the cores with GNU parallel: the star
# speed against the flicker, each cell over a few seeds, with a capture after frame 3 at the
# star nearest the camera's middle.  The summaries become a table (docs/sweep.tsv) and a plot of
# the total RMS against the star speed, a line for each flicker (docs/sweep.png).
#   SWEEP_SPEEDS     star speeds (default "0 1 2 3 4 5 6 8 10 12")
#   SWEEP_FLICKERS   flicker intensities (default "0 20 80")
#   SWEEP_SEEDS      seeds of each cell (default 1 to 8)
#   SWEEP_FRAMES     frames a run (default 1000)
#   SWEEP_OUT        where the table and the plot go (default docs)
#   SWEEP_JOBS       runs at a time on this machine (default: one a core)
#   SWEEP_SSHLOGIN   GNU parallel's --sshlogin, e.g. "8/node1,8/node2,:" (":" is this machine):
#                    the same runs spread over those machines, each with orvilen-run on its PATH
#   ORVILEN_RUN      the runner (default: build/bin/orvilen-run, or orvilen-run on the PATH)
set -euo pipefail
cd "$(dirname "$0")/.."
speeds="${SWEEP_SPEEDS:-0 1 2 3 4 5 6 8 10 12}"
flickers="${SWEEP_FLICKERS:-0 20 80}"
seeds="${SWEEP_SEEDS:-1 2 3 4 5 6 7 8}"
frames="${SWEEP_FRAMES:-1000}"
out="${SWEEP_OUT:-docs}"
jobs="${SWEEP_JOBS:-$(nproc)}"

scripts/install-deps.sh scripts/deb-packages.txt
runner="${ORVILEN_RUN:-}"
if [[ -z "$runner" ]]; then
  if [[ -n "${SWEEP_SSHLOGIN:-}" ]]; then
    runner=orvilen-run  # on every machine's PATH, from the package
  else
    cmake --preset default >/dev/null
    cmake --build build --target orvilen-run --parallel "$jobs" >/dev/null
    runner="$PWD/build/bin/orvilen-run"
  fi
fi
remote=()
[[ -n "${SWEEP_SSHLOGIN:-}" ]] && remote=(--sshlogin "$SWEEP_SSHLOGIN")

mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cells=$(($(wc -w <<<"$speeds") * $(wc -w <<<"$flickers") * $(wc -w <<<"$seeds")))
began=$(date +%s.%N)
# One line a cell: its speed, flicker and seed, then the run's summary as JSON.
# shellcheck disable=SC2086
parallel --will-cite --jobs "$jobs" "${remote[@]}" --halt soon,fail=1 \
  --tagstring '{1}\t{2}\t{3}' \
  "$runner" --speed {1} --flicker {2} --seed {3} --frames "$frames" --capture-at 3 \
  --format json --summary - \
  ::: $speeds ::: $flickers ::: $seeds >"$work/cells.tsv"
ended=$(date +%s.%N)

# The table: each speed and flicker with the mean over the seeds.
python3 - "$work/cells.tsv" "$out/sweep.tsv" <<'PY'
import collections, json, sys
cells = collections.defaultdict(list)
for line in open(sys.argv[1]):
    speed, flicker, seed, summary = line.rstrip("\n").split("\t", 3)
    cells[(int(speed), int(flicker))].append(json.loads(summary))
with open(sys.argv[2], "w") as out:
    out.write("speed\tflicker\truns\trms_h\trms_v\trms_total\tpeak\tframes_guided\tlost_runs\n")
    for (flicker, speed), runs in sorted((k[::-1], v) for k, v in cells.items()):
        mean = lambda key: sum(r[key] for r in runs) / len(runs)
        peak = max(max(r["peak_h"], r["peak_v"]) for r in runs)
        lost = sum(1 for r in runs if r["lost_at"])
        out.write(f"{speed}\t{flicker}\t{len(runs)}\t{mean('rms_h'):.4f}\t{mean('rms_v'):.4f}\t"
                  f"{mean('rms_total'):.4f}\t{peak}\t{mean('frames_guided'):.1f}\t{lost}\n")
PY

gnuplot <<GP
set terminal pngcairo size 900,420 font "DejaVu Sans,10"
set output "$out/sweep.png"
set multiplot layout 1,2 title "Guiding against star speed: mean of $(wc -w <<<"$seeds") seeds, $frames frames a run, capture after frame 3"
set xlabel "star speed (cxSpinEdit5)"
set grid
set key top left title "flicker"
set ylabel "total RMS, px"
plot for [f in "$flickers"] "$out/sweep.tsv" using 1:(column(2) == f+0 ? column(6) : 1/0) \
  with linespoints title f
set ylabel "frames guided before the star is lost"
set key top right title "flicker"
plot for [f in "$flickers"] "$out/sweep.tsv" using 1:(column(2) == f+0 ? column(8) : 1/0) \
  with linespoints title f
unset multiplot
GP
column -t "$out/sweep.tsv"
printf '%d cells on %s in %.1f s\n' "$cells" "${SWEEP_SSHLOGIN:-$jobs jobs here}" \
  "$(echo "$ended - $began" | bc -l)"
