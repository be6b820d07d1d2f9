#!/usr/bin/env bash
# Starts the real program on a virtual X display at a scale factor and lets pointing.py point at
# and click the stars of its camera view.
# Usage: run-pointing.sh <program> <artifact directory> <python> <scale factor>
set -euo pipefail
program=$1
artifacts=$2
python=$3
scale=$4
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$artifacts/pointing-$scale"

# shellcheck source=program.sh
source "$here/program.sh"
in_display 1920x1400 "$0" "$@"
export QT_SCALE_FACTOR=$scale
start_program "$program"
"$python" "$here/pointing.py" "$window" "$scale" "$artifacts/pointing-$scale"
