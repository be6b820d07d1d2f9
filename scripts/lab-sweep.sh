#!/usr/bin/env bash
# A sweep of the guiding lab: one orvilen-run option along the x axis against another, a line
# for each of its values, each cell over a few seeds, spread over the cores with GNU parallel.
# The summaries become a table (docs/lab-sweep.tsv) and a plot of the guiding RMS in arc-seconds,
# measured and true, against the x option (docs/lab-sweep.png).  By default: aggressiveness
# against seeing on a mount with periodic error and polar drift (docs/lab.md's worked example).
#   LAB_SWEEP_X        the option along x and its values (default "--aggressiveness 10 20 30 40 60 80 100")
#   LAB_SWEEP_LINES    the option of the lines and its values (default "--seeing 0.5 1 2")
#   LAB_SWEEP_OPTIONS  the options of every run (default: the worked example's field and mount)
#   LAB_SWEEP_SEEDS    seeds of each cell (default "1 2 3")
#   LAB_SWEEP_OUT      where the table and the plot go (default docs)
#   LAB_SWEEP_JOBS     runs at a time (default: one a core)
#   ORVILEN_RUN        the runner (default: build/bin/orvilen-run, built first)
set -euo pipefail
cd "$(dirname "$0")/.."
read -r -a x <<<"${LAB_SWEEP_X:---aggressiveness 10 20 30 40 60 80 100}"
read -r -a lines <<<"${LAB_SWEEP_LINES:---seeing 0.5 1 2}"
options="${LAB_SWEEP_OPTIONS:---rate 20 --stars 3000 --sky-width 4000 --sky-height 3000 --speed 0 \
--flicker 0 --camera-width 400 --camera-height 300 --camera-x 400 --camera-y 300 --capture-at 1 \
--frames 1500 --exposure-s 2 --focal-mm 1000 --pixel-um 5 --algorithm hysteresis --pe 8 120 0 \
--pae-arcmin 10}"
seeds="${LAB_SWEEP_SEEDS:-1 2 3}"
out="${LAB_SWEEP_OUT:-docs}"
jobs="${LAB_SWEEP_JOBS:-$(nproc)}"

scripts/install-deps.sh scripts/deb-packages.txt
runner="${ORVILEN_RUN:-}"
if [[ -z "$runner" ]]; then
  cmake --preset default >/dev/null
  cmake --build build --target orvilen-run --parallel "$jobs" >/dev/null
  runner="$PWD/build/bin/orvilen-run"
fi
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# One line a cell: its x, its line, its seed, then the run's summary as JSON.
# shellcheck disable=SC2086,SC1083
parallel --will-cite --jobs "$jobs" --halt soon,fail=1 --tagstring '{1}\t{2}\t{3}' \
  "$runner" $options "${x[0]}" {1} "${lines[0]}" {2} --seed {3} --format json --summary - \
  ::: "${x[@]:1}" ::: "${lines[@]:1}" ::: $seeds >"$work/cells.tsv"

python3 - "$work/cells.tsv" "$out/lab-sweep.tsv" "${x[0]#--}" "${lines[0]#--}" <<'PY'
import collections, json, sys
cells = collections.defaultdict(list)
for line in open(sys.argv[1]):
    x, l, seed, summary = line.rstrip("\n").split("\t", 3)
    cells[(float(l), float(x))].append(json.loads(summary))
def pick(run, key):
    # Arc-seconds where a scale is set, else pixels.
    return run.get(key + "_arcsec", run.get(key + "_px", 0.0))
with open(sys.argv[2], "w") as out:
    out.write(f"{sys.argv[3]}\t{sys.argv[4]}\truns\trms_total\ttrue_rms_total\t"
              "measurement_rms_total\tra_oscillation\tframes_guided\tlost_runs\n")
    for (l, x), runs in sorted(cells.items()):
        mean = lambda f: sum(f(r) for r in runs) / len(runs)
        lost = sum(1 for r in runs if r["lost_at"])
        out.write(f"{x:g}\t{l:g}\t{len(runs)}\t{mean(lambda r: pick(r, 'lab_rms_total')):.4f}\t"
                  f"{mean(lambda r: pick(r, 'lab_true_rms_total')):.4f}\t"
                  f"{mean(lambda r: pick(r, 'lab_measurement_rms_total')):.4f}\t"
                  f"{mean(lambda r: r['lab_ra_oscillation']):.4f}\t"
                  f"{mean(lambda r: r['frames_guided']):.1f}\t{lost}\n")
PY

gnuplot <<GP
set terminal pngcairo size 900,420 font "DejaVu Sans,10"
set output "$out/lab-sweep.png"
set multiplot layout 1,2 title "Guiding lab: ${x[0]#--} against ${lines[0]#--}, mean of $(wc -w <<<"$seeds") seeds"
set xlabel "${x[0]#--}"
set grid
set key top right title "${lines[0]#--}"
set ylabel "true RMS, total (″, or px without a scale)"
plot for [v in "${lines[*]:1}"] "$out/lab-sweep.tsv" using 1:(abs(column(2) - v) < 1e-9 ? column(5) : 1/0) \
  with linespoints title v
set ylabel "RA oscillation"
plot for [v in "${lines[*]:1}"] "$out/lab-sweep.tsv" using 1:(abs(column(2) - v) < 1e-9 ? column(7) : 1/0) \
  with linespoints title v
unset multiplot
GP
column -t "$out/lab-sweep.tsv"
