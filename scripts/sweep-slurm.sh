#!/usr/bin/env bash
# The sweep of scripts/sweep.sh on a Slurm cluster, as a job array: each task runs one share of
# the cells on its node's cores, and a last job, once all have ended (whatever their outcome),
# merges the shares into the same tables and plot as one sweep.sh run would give.
#
#   scripts/sweep-slurm.sh -o DIR [-n TASKS] [-c CPUS] [-p PARTITION] [SWEEP-OPTIONS] [AXIS ...]
#
#   -o DIR        a folder every node sees (a shared file system): the shares and the result
#   -n TASKS      tasks in the array (default 8)
#   -c CPUS       cores each task asks for and fills (default 16)
#   -p PARTITION  Slurm's partition (default: the cluster's)
#   SWEEP-OPTIONS and AXIS as for scripts/sweep.sh (-s, -f, -r, speed=0:12:2, ...); the runner
#   (-r, or this tree's build/bin/orvilen-run) must be on the shared file system or installed on
#   the nodes.
# Prints the two job ids.  SBATCH=cat writes the job scripts and shows them instead of
# submitting them.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="" tasks=8 cpus=16 partition=() rest=()
while [[ $# -gt 0 ]]; do
  case "$1" in
    -o) out="$2" && shift 2 ;;
    -n) tasks="$2" && shift 2 ;;
    -c) cpus="$2" && shift 2 ;;
    -p) partition=(--partition "$2") && shift 2 ;;
    *) rest+=("$1") && shift ;;
  esac
done
if [[ -z "$out" ]]; then
  echo "sweep-slurm: name the shared folder with -o DIR" >&2
  exit 2
fi
mkdir -p "$out/logs"
out="$(cd "$out" && pwd)"
sbatch="${SBATCH:-sbatch}"
args=""
for a in "${rest[@]}"; do args+=" $(printf '%q' "$a")"; done
shares=""
for i in $(seq "$tasks"); do shares+=" $(printf '%q' "$out/share-$i")"; done

# A failing cell is in the tables (sweep.sh exits 1), not a failed task.
cat >"$out/logs/share.sh" <<JOB
#!/usr/bin/env bash
"$root/scripts/sweep.sh" -o "$out/share-\$SLURM_ARRAY_TASK_ID" -P -j "$cpus" \\
  -k "\$SLURM_ARRAY_TASK_ID/$tasks"$args
code=\$?
[[ \$code == 1 ]] && exit 0
exit \$code
JOB
cat >"$out/logs/merge.sh" <<JOB
#!/usr/bin/env bash
"$root/scripts/sweep.sh" -o "$out" -m$shares
JOB

submit() {
  if [[ "$sbatch" == cat ]]; then
    echo "--- sbatch $*" >&2
    cat "${@: -1}" >&2
    echo "dry-run"
  else
    "$sbatch" --parsable "$@"
  fi
}
array=$(submit --job-name=orvilen-sweep --array="1-$tasks" --cpus-per-task="$cpus" \
  "${partition[@]}" --output="$out/logs/share-%a.log" "$out/logs/share.sh")
array="${array%%;*}"
merge=$(submit --job-name=orvilen-sweep-merge --dependency="afterany:$array" "${partition[@]}" \
  --output="$out/logs/merge.log" "$out/logs/merge.sh")
echo "array job $array, merge job $merge; the result in $out (logs in $out/logs)"
