#!/usr/bin/env bash
# How long the program takes to end once its window is asked to close during heavy work: 20 tries
# at random moments under a virtual X display, with half the cores kept busy; prints each close
# and the worst.  Usage: scripts/close-timing.sh [build directory] [tries] [seed]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
tries=${2:-20}
busy=$(( $(nproc) / 2 ))
exec "$root/tests/ui/e2e/run-closetime.sh" "$build/bin/orvilen" python3 "$tries" 1.0 "$busy" ${3:+"$3"}
