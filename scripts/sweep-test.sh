#!/usr/bin/env bash
# The sweep on this machine: any option as an axis, a list or a range; a failing cell reported
# with its row marked while the others run; the results only in the folder named; bad axes and
# a missing folder refused.
#   scripts/sweep-test.sh RUNNER
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
runner="$(realpath "$1")"
command -v parallel >/dev/null || {
  echo "skipped: GNU parallel is not installed"
  exit 77
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAILED: $*"
  exit 1
}
docs_before=$(ls -l --time-style=+%s.%N "$root/docs")

# rate 0 fails at Start (exit 1), a word is a bad option (exit 2); the rest run.
code=0
"$root/scripts/sweep.sh" -r "$runner" -o "$work/out" -j 2 -s 1:2 -f 50 \
  camera-width=100:300:100 rate=0,50 >"$work/stdout" 2>"$work/stderr" || code=$?
[[ $code == 1 ]] || fail "a sweep with failing cells exits $code, not 1: $(cat "$work/stderr")"
grep -q "cell camera-width=100 rate=0 seed=1 failed, exit 1: frame 0: Floating point division by zero." \
  "$work/stderr" || fail "the failing cell is not named: $(cat "$work/stderr")"
[[ $(ls "$work/out") == $'cells.tsv\nsweep.png\nsweep.tsv' ]] || fail "the folder holds $(ls "$work/out")"
[[ $(wc -l <"$work/out/cells.tsv") == 13 ]] || fail "cells.tsv: $(cat "$work/out/cells.tsv")"
[[ $(awk -F'\t' '$4 == 0' "$work/out/cells.tsv" | wc -l) == 6 ]] ||
  fail "the cells that ran: $(cat "$work/out/cells.tsv")"
grep -q $'^300\t0\t2\t2\t0\tNaN\tNaN\tNaN\tNaN\tNaN\t0\t1,2$' "$work/out/sweep.tsv" ||
  fail "the failing row is not marked: $(cat "$work/out/sweep.tsv")"
grep -q $'^300\t50\t2\t0\t2\t[0-9]' "$work/out/sweep.tsv" || fail "a row that ran: $(cat "$work/out/sweep.tsv")"
# The options after -- reach every cell: a bad one fails each.
code=0
"$root/scripts/sweep.sh" -r "$runner" -o "$work/bad" -P -s 1 -f 5 speed=1 -- --stars x \
  >/dev/null 2>"$work/stderr" || code=$?
if [[ $code != 1 ]] || ! grep -q -- '--stars: "x"' "$work/stderr"; then
  fail "extra options: $(cat "$work/stderr")"
fi

# A job array's way: two shares run apart, then merged, give the one sweep's tables.
for i in 1 2; do
  "$root/scripts/sweep.sh" -r "$runner" -o "$work/share$i" -P -j 2 -s 1:2 -f 50 -k "$i/2" \
    camera-width=100:300:100 rate=0,50 >/dev/null 2>&1 || true
done
"$root/scripts/sweep.sh" -o "$work/merged" -m "$work/share1" "$work/share2" >/dev/null 2>&1 || true
for table in cells.tsv sweep.tsv; do
  cmp "$work/out/$table" "$work/merged/$table" || fail "merged shares: $table differs"
done
[[ $(wc -l <"$work/share1/cells.tsv") == 7 ]] || fail "a share ran $(cat "$work/share1/cells.tsv")"

for args in "speed=1" "-o $work/x speed=1:3:0" "-o $work/x speed=3:1" "-o $work/x nosuch=1" \
  "-o $work/x seed=1" "-o $work/x speed" "-o $work/x -k 3/2 speed=1" "-o $work/x -m $work/out"; do
  code=0
  # shellcheck disable=SC2086
  "$root/scripts/sweep.sh" -r "$runner" -P $args >/dev/null 2>"$work/stderr" || code=$?
  [[ $code == 2 ]] || fail "sweep.sh $args exits $code, not 2"
done
[[ "$(ls -l --time-style=+%s.%N "$root/docs")" == "$docs_before" ]] || fail "docs/ changed"
echo "the sweep: failing cells marked, the others ran, results only in the folder named"
