#!/usr/bin/env bash
# Drives the built program with random user actions under Xvfb for a bounded time and checks
# that it stays alive and answering, never shows two error boxes at once and does not keep
# growing in memory.
#   scripts/soak.sh [BUILD_DIR]      default build; the program is BUILD_DIR/bin/orvilen
#   ORVILEN_SOAK_SECONDS             how long to drive it (default 120)
#   ORVILEN_SOAK_SEED                the random sequence to replay (default: from the clock)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
binary="$build/bin/orvilen"
if [[ ! -x "$binary" ]]; then
  echo "soak: $binary is not built" >&2
  exit 1
fi
seconds="${ORVILEN_SOAK_SECONDS:-120}"
seed="${ORVILEN_SOAK_SEED:-$(date +%s)}"
log="$build/soak-program.log"
for tool in xvfb-run xdotool import python3; do
  command -v "$tool" >/dev/null || { echo "soak: $tool is missing (make deps)" >&2; exit 1; }
done
sanitized=()
if ldd "$binary" | grep -q libasan; then sanitized=(--sanitized); fi
# No window manager: the driver answers the boxes itself and closes windows as a title bar would.
exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
  python3 scripts/soak/driver.py --binary "$binary" --seconds "$seconds" --seed "$seed" \
  --log "$log" "${sanitized[@]}"
