#!/usr/bin/env bash
# The real program on a virtual X display of an English desktop (LANG=C.UTF-8), at a scale
# factor: a box emptied while the frames run is framed red and the title says the frames stand,
# until the box holds a number again; the error box, the file dialog and the About window open,
# each kept as a screenshot in the artifacts (words-<scale>/) for a look at their texts.
# Usage: run-words-e2e.sh <program> <artifact directory> <python> <scale factor>
set -euo pipefail
program=$1
artifacts=$2
python=$3
scale=$4
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=program.sh
source "$here/program.sh"
need_tools xvfb-run xdotool import
out="$artifacts/words-$scale"
mkdir -p "$out"

screen=$(awk -v s="$scale" 'BEGIN { printf "%dx%d", 900 * s + 300, 650 * s + 200 }')
in_display "$screen" "$0" "$@"
export QT_SCALE_FACTOR=$scale LANG=C.UTF-8 LC_ALL= LANGUAGE=
start_program "$program" "$out/layout.json"
"$python" "$here/words-e2e.py" "$window" "$out"
