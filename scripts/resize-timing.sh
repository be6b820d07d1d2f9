#!/usr/bin/env bash
# How long the window's thread stalls on a resize or a splitter drag over a very wide sky, frames
# running and stopped, under a virtual X display; prints the slowest ping answer of each.
# Usage: scripts/resize-timing.sh [build directory] [sky width] [sky height]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
width=${2:-200000}
height=${3:-3232}
here=$root/tests/ui/e2e
# shellcheck source=../tests/ui/e2e/program.sh
source "$here/program.sh"
in_display 1280x1024 "$0" "$@"
python3 "$here/resizetime.py" "$build/bin/orvilen" "$width" "$height" 8 0.05
