#!/usr/bin/env bash
# A grid of runs of orvilen-run, one a cell, spread over the cores (or over machines) with GNU
# parallel: every option given as an axis against every other, each cell over a few seeds, a
# capture after frame 3 at the star nearest the camera's middle.  The summaries become a table
# of cells (cells.tsv), a table of their means over the seeds (sweep.tsv) and a plot of the
# total RMS and of the frames guided against the first axis, a line for each value of the
# others (sweep.png), all in the folder named by -o.
#
#   scripts/sweep.sh -o DIR [OPTIONS] [AXIS ...] [-- RUNNER-OPTIONS ...]
#
#   AXIS          NAME=VALUES: NAME is any option of orvilen-run without its dashes (speed,
#                 flicker, stars, rate, camera-width, capture-at, ...); VALUES a list "1,2,5" or
#                 a range "FROM:TO" or "FROM:TO:STEP" of whole numbers, TO included.  The first
#                 axis is the plot's x; the others give its lines.
#                 Default: speed=0:12:2 stars=10,100,1000 (more stars put neighbours into the
#                 held star's template; flicker leaves the error as it is, so it makes no line).
#   -o DIR        where the tables and the plot go; required, and created when missing
#   -s SEEDS      the seeds of each cell, as VALUES (default 1:8)
#   -f FRAMES     frames a run (default 1000)
#   -c FRAME      capture after this frame (default 3)
#   -j JOBS       runs at a time on each machine (default: one a core)
#   -S SSHLOGIN   GNU parallel's --sshlogin, e.g. "8/node1,8/node2,:" (":" is this machine): the
#                 runner is sent to each machine (--basefile) and removed after, so the machines
#                 need no package, only the same system and rsync
#   -e SSH        the ssh command parallel logs in with (default ssh)
#   -r RUNNER     the runner (default $ORVILEN_RUN, else build/bin/orvilen-run, built if missing)
#   -P            no plot (the tables only)
#   -k I/N        run only the I-th of N shares of the cells (I from 1), keeping their raw lines
#                 in DIR: for a cluster's job array (scripts/sweep-slurm.sh)
#   -m            merge: the arguments are the folders of the N shares, made into one result
#   RUNNER-OPTIONS  given to every run, e.g. -- --camera-width 200 --camera-height 200
#
# A cell that fails is reported on standard error with its message; the others go on, and its
# row in cells.tsv carries its exit status, its row in sweep.tsv the seeds that failed.  The
# sweep exits 1 when a cell failed, 2 for a bad option.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

usage() {
  sed -n '9,29p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}
bad() {
  echo "sweep: $*" >&2
  exit 2
}

out="" seeds="1:8" frames=1000 capture=3 jobs="$(nproc)" sshlogin="" ssh="" plot=1 share="" merge=0
runner="${ORVILEN_RUN:-}"
while getopts ":o:s:f:c:j:S:e:r:k:mPh" option; do
  case "$option" in
    o) out="$OPTARG" ;;
    s) seeds="$OPTARG" ;;
    f) frames="$OPTARG" ;;
    c) capture="$OPTARG" ;;
    j) jobs="$OPTARG" ;;
    S) sshlogin="$OPTARG" ;;
    e) ssh="$OPTARG" ;;
    r) runner="$OPTARG" ;;
    P) plot=0 ;;
    k) share="$OPTARG" ;;
    m) merge=1 ;;
    h) usage ;;
    :) bad "-$OPTARG needs a value" ;;
    *) bad "unknown option -$OPTARG" ;;
  esac
done
shift $((OPTIND - 1))
[[ -n "$out" ]] || bad "name the folder for the results with -o DIR"
axes=()
while [[ $# -gt 0 && "$1" != "--" ]]; do
  axes+=("$1")
  shift
done
[[ "${1:-}" == "--" ]] && shift
extra=("$@")
if [[ "$merge" == 1 ]]; then
  parts=("${axes[@]}")
  [[ ${#parts[@]} -gt 0 ]] || bad "-m needs the folders of the shares"
  axes=()
  for part in "${parts[@]}"; do
    [[ -f "$part/raw.out" && -f "$part/sweep.conf" ]] || bad "$part is not the folder of a share"
  done
  # The grid as the shares ran it.
  # shellcheck disable=SC1091
  source "${parts[0]}/sweep.conf"
fi
[[ ${#axes[@]} -gt 0 ]] || axes=("speed=0:12:2" "stars=10,100,1000")
if [[ -n "$share" ]]; then
  [[ "$share" =~ ^([0-9]+)/([0-9]+)$ && ${BASH_REMATCH[1]} -ge 1 &&
    ${BASH_REMATCH[1]} -le ${BASH_REMATCH[2]} ]] || bad "-k is I/N with I from 1 to N, not $share"
fi

# VALUES as one value a line.
values() {
  local text="$1" what="$2"
  if [[ "$text" =~ ^(-?[0-9]+):(-?[0-9]+)(:([0-9]+))?$ ]]; then
    local from="${BASH_REMATCH[1]}" to="${BASH_REMATCH[2]}" step="${BASH_REMATCH[4]:-1}"
    [[ "$step" -gt 0 ]] || bad "$what: the step of $text is not above 0"
    [[ "$from" -le "$to" ]] || bad "$what: the range $text runs backwards"
    seq "$from" "$step" "$to"
  elif [[ "$text" =~ ^[^,]+(,[^,]+)*$ ]]; then
    tr ',' '\n' <<<"$text"
  else
    bad "$what: \"$text\" is neither a list a,b,c nor a range from:to[:step]"
  fi
}

names=()
args=()
for axis in "${axes[@]}"; do
  [[ "$axis" =~ ^([a-z][a-z0-9-]*)=(.+)$ ]] || bad "an axis is NAME=VALUES, not \"$axis\""
  name="${BASH_REMATCH[1]}"
  case "$name" in
    seed | frames | format | summary | csv | save-session | progress | quiet | hold)
      bad "$name is set by the sweep itself (-s, -f, -c), not an axis" ;;
  esac
  names+=("$name")
  args+=(:::)
  text=$(values "${BASH_REMATCH[2]}" "$name") || exit 2
  mapfile -t list <<<"$text"
  args+=("${list[@]}")
done
text=$(values "$seeds" "-s") || exit 2
mapfile -t seedlist <<<"$text"

if [[ "$merge" == 1 ]]; then
  runner="$0"  # runs nothing
elif [[ -z "$runner" ]]; then
  if [[ -x "$root/build/bin/orvilen-run" ]]; then
    runner="$root/build/bin/orvilen-run"
  else
    "$root/scripts/install-deps.sh" "$root/scripts/deb-packages.txt"
    (cd "$root" && cmake --preset default >/dev/null &&
      cmake --build build --target orvilen-run --parallel "$jobs" >/dev/null)
    runner="$root/build/bin/orvilen-run"
  fi
fi
runner="$(command -v "$runner")" || bad "no runner at $runner"
# Each option must be one the runner knows: a typing error fails here, not in every cell.
# The help is read whole first: grep -q would leave at its first match and, under pipefail, the
# runner's SIGPIPE for the rest would fail the check on a busy machine.
help=""
[[ "$merge" == 1 ]] || help="$("$runner" --help)"
for name in "${names[@]}"; do
  [[ "$merge" == 1 ]] && break
  grep -q -- "^  --$name " <<<"$help" || bad "orvilen-run has no option --$name"
done

mkdir -p "$out"
out="$(cd "$out" && pwd)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The runner under a name of its own, so that remote machines get it beside their login and
# lose it after (--basefile with /./, --cleanup); local jobs run it from the same place.
# ORVILEN_SWEEP_STAGE names that folder, to find it on a machine by hand.
stage="${ORVILEN_SWEEP_STAGE:-orvilen-sweep-$$-$RANDOM}"
mkdir "$work/$stage"
cp "$runner" "$work/$stage/orvilen-run"
remote=()
if [[ -n "$sshlogin" ]]; then
  remote=(--sshlogin "$sshlogin" --basefile "$work/./$stage/orvilen-run" --cleanup)
  [[ -n "$ssh" ]] && remote+=(--ssh "$ssh")
fi

# The command of a cell: the axes' options from parallel's columns, then the seed.  It prints
# the summary, then its exit status, so that a failing cell is a row like the others.
command="$stage/orvilen-run"
tag=""
for i in "${!names[@]}"; do
  command+=" --${names[$i]} {$((i + 1))}"
  tag+="{$((i + 1))}\t"
done
n=$((${#names[@]} + 1))
command+=" --seed {$n} --frames $frames --capture-at $capture --format json --summary - --quiet"
for e in "${extra[@]}"; do command+=" $(printf '%q' "$e")"; done
command+="; echo exit=\$?"
tag+="{$n}"
if [[ -n "$share" ]]; then
  # Parallel numbers the cells in the grid's order; this share runs every N-th of them.
  command="[ \$(( ({#} - 1) % ${share#*/} )) -eq $((${share%/*} - 1)) ] || exit 0; $command"
fi

began=$(date +%s.%N)
if [[ "$merge" == 1 ]]; then
  for part in "${parts[@]}"; do
    cat "$part/raw.out" >>"$work/out.tsv"
    cat "$part/raw.err" >>"$work/err.tsv"
  done
else
(cd "$work" && parallel --will-cite --jobs "$jobs" "${remote[@]}" --tagstring "$tag" \
  "$command" "${args[@]}" ::: "${seedlist[@]}" >"$work/out.tsv" 2>"$work/err.tsv") || {
  cat "$work/err.tsv" >&2
  echo "sweep: GNU parallel failed" >&2
  exit 1
}
fi
ended=$(date +%s.%N)
if [[ -n "$share" ]]; then
  cp "$work/out.tsv" "$out/raw.out"
  cp "$work/err.tsv" "$out/raw.err"
  {
    printf 'axes=('
    printf '%q ' "${axes[@]}"
    printf ')\nseeds=%q frames=%q capture=%q\n' "$seeds" "$frames" "$capture"
  } >"$out/sweep.conf"
fi

status=0
python3 - "$work/out.tsv" "$work/err.tsv" "$out" "${names[@]}" <<'PY' || status=$?
import collections, json, math, sys

out_path, err_path, folder, names = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
n = len(names) + 1  # the axes and the seed


def key_of(fields):
    return tuple(fields[:n])


summaries, exits, messages = {}, {}, collections.defaultdict(list)
for line in open(out_path):
    fields = line.rstrip("\n").split("\t")
    key, rest = key_of(fields), "\t".join(fields[n:])
    if rest.startswith("exit="):
        exits[key] = int(rest[5:])
    elif rest:
        summaries[key] = json.loads(rest)
for line in open(err_path):
    fields = line.rstrip("\n").split("\t")
    if len(fields) > n:
        messages[key_of(fields)].append("\t".join(fields[n:]).removeprefix("orvilen-run: "))


def number(text):
    try:
        return (0, int(text), "")
    except ValueError:
        return (1, 0, text)


def fmt(v, digits=4):
    if v is None:
        return "NaN"
    return f"{v:.{digits}f}" if isinstance(v, float) else str(v)


failed_any = False
keys = sorted(exits, key=lambda k: [number(x) for x in k])
with open(f"{folder}/cells.tsv", "w") as cells:
    cells.write("\t".join(names) + "\tseed\texit\trms_h\trms_v\trms_total\tpeak\tframes_guided"
                "\tlost\tmessage\n")
    for key in keys:
        s, code = summaries.get(key), exits[key]
        message = "; ".join(m for m in messages.get(key, []) if not m.startswith("warning:"))
        if code != 0:
            failed_any = True
            print(f"sweep: cell {' '.join(f'{a}={v}' for a, v in zip(names + ['seed'], key))} "
                  f"failed, exit {code}: {message or 'no message'}", file=sys.stderr)
        row = list(key) + [str(code)]
        if s:
            peaks = [p for p in (s["peak_h"], s["peak_v"]) if p is not None]
            row += [fmt(s["rms_h"]), fmt(s["rms_v"]), fmt(s["rms_total"]),
                    fmt(max(peaks) if peaks else None), str(s["frames_guided"]),
                    str(len(s["lost_at"]))]
        else:
            row += ["NaN"] * 6
        cells.write("\t".join(row + [message.replace("\t", " ")]) + "\n")

# The means over the seeds: of the runs that ran (exit 0), and of the figures of those that
# guided (a run that guided nothing has no RMS, which is not 0).
groups = collections.defaultdict(list)
for key in keys:
    groups[key[:-1]].append(key)
with open(f"{folder}/sweep.tsv", "w") as table:
    table.write("\t".join(names) + "\truns\tfailed\tguided_runs\trms_h\trms_v\trms_total\tpeak"
                "\tframes_guided\tlost_runs\tfailed_seeds\n")
    for group, members in sorted(groups.items(), key=lambda g: [number(x) for x in g[0]]):
        ok = [summaries[k] for k in members if exits[k] == 0 and k in summaries]
        guided = [s for s in ok if s["rms_total"] is not None]
        mean = lambda key: (sum(s[key] for s in guided) / len(guided)) if guided else None
        peaks = [p for s in guided for p in (s["peak_h"], s["peak_v"]) if p is not None]
        frames = sum(s["frames_guided"] for s in ok) / len(ok) if ok else None
        failed = [k[-1] for k in members if exits[k] != 0]
        table.write("\t".join(list(group) + [
            str(len(members)), str(len(failed)), str(len(guided)), fmt(mean("rms_h")),
            fmt(mean("rms_v")), fmt(mean("rms_total")), fmt(max(peaks) if peaks else None),
            fmt(frames, 1), str(sum(1 for s in ok if s["lost_at"])),
            ",".join(failed) if failed else "-"]) + "\n")
# The plot's lines: one block for each value of the axes after the first, titled by it.
lines = collections.defaultdict(list)
for group, members in sorted(groups.items(), key=lambda g: [number(x) for x in g[0]]):
    ok = [summaries[k] for k in members if exits[k] == 0 and k in summaries]
    guided = [s for s in ok if s["rms_total"] is not None]
    rms = sum(s["rms_total"] for s in guided) / len(guided) if guided else None
    frames = sum(s["frames_guided"] for s in ok) / len(ok) if ok else None
    lines[group[1:]].append((group[0], rms, frames))
with open(out_path.rsplit("/", 1)[0] + "/plot.dat", "w") as plot:
    for title, points in sorted(lines.items(), key=lambda l: [number(x) for x in l[0]]):
        label = " ".join(f"{a}={v}" for a, v in zip(names[1:], title)) or "all"
        plot.write(f'"{label}"\n')
        for x, rms, frames in points:
            plot.write(f"{x} {fmt(rms)} {fmt(frames, 1)}\n")
        plot.write("\n\n")
sys.exit(1 if failed_any else 0)
PY
[[ -f "$out/cells.tsv" ]] || exit 1

if [[ "$plot" == 1 ]]; then
  blocks=$(grep -c '^"' "$work/plot.dat" || true)
  gnuplot <<GP
set terminal pngcairo size 900,420 font "DejaVu Sans,10"
set output "$out/sweep.png"
set datafile missing "NaN"
set multiplot layout 1,2 title "Guiding against ${names[0]}: mean of ${#seedlist[@]} seeds, $frames frames a run, capture after frame $capture"
set xlabel "${names[0]}"
set grid
set key top left title "${names[*]:1}"
set ylabel "total RMS, px"
plot for [i=0:$((blocks - 1))] "$work/plot.dat" index i using 1:2 with linespoints title columnheader(1)
set ylabel "frames guided"
set key top right
plot for [i=0:$((blocks - 1))] "$work/plot.dat" index i using 1:3 with linespoints title columnheader(1)
unset multiplot
GP
fi
cells=$(($(wc -l <"$out/cells.tsv") - 1))
column -t -s $'\t' "$out/sweep.tsv"
where="${sshlogin:-$jobs jobs here}"
[[ "$merge" == 1 ]] && where="${#parts[@]} shares, merged"
printf '%d cells on %s in %.1f s; the tables and the plot are in %s\n' "$cells" "$where" "$(echo "$ended - $began" | bc -l)" "$out" >&2
exit "$status"
