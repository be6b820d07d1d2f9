#!/usr/bin/env bash
# Closes the real program's window as a title bar's close button does, at random moments of heavy
# frames, of input waiting for them and of a failed Start's error box, with some cores kept busy,
# and fails when the program took longer than the bound to end.
# Usage: run-closetime.sh <program> <python> <tries> <bound in seconds> <busy cores> [seed]
set -euo pipefail
program=$1
python=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=program.sh
source "$here/program.sh"
need_tools xvfb-run xdotool

in_display 1280x1024 "$0" "$program" "$python" "$@"
"$python" "$here/closetime.py" "$program" "$@"
