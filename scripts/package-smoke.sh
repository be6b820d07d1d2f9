#!/usr/bin/env bash
# Builds the Debian package, installs it system-wide with apt-get, starts the installed program
# on a virtual display and checks that a window titled "Орвилен" opens.  The package is removed
# again at the end unless ORVILEN_SMOKE_KEEP=1.  Needs root or sudo; not part of `make test`.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
title="Орвилен"
sudo=()
if [[ $(id -u) -ne 0 ]]; then sudo=(sudo); fi
export DEBIAN_FRONTEND=noninteractive

"$root/scripts/install-deps.sh" <(printf '%s\n' xvfb xauth xdotool x11-utils)
make -C "$root" package

shopt -s nullglob
debs=("$root"/orvilen_*.deb)
if ((${#debs[@]} != 1)); then
  echo "package-smoke.sh: expected one orvilen_*.deb in $root, found ${#debs[@]}." >&2
  exit 1
fi
# The guiding graph draws with Qt Charts: the package must pull its library in.
depends=$(dpkg-deb -f "${debs[0]}" Depends)
if ! grep -Eq '(^|, )libqt6charts6( |,|$)' <<<"$depends"; then
  echo "package-smoke.sh: the package does not depend on libqt6charts6: $depends" >&2
  exit 1
fi
(cd "$root" && "${sudo[@]}" apt-get install -y "./$(basename "${debs[0]}")")
if [[ "${ORVILEN_SMOKE_KEEP:-0}" != 1 ]]; then
  trap '"${sudo[@]}" apt-get remove -y orvilen' EXIT
fi
command -v orvilen
dpkg -L orvilen
# The installed program answers without a display, and its manual page is found.
env -u DISPLAY -u WAYLAND_DISPLAY orvilen --version
man -w orvilen

# The program runs from the installed package, on a display of its own; the check looks for the
# window by its exact title and gives the program 20 seconds to show it.
# The inner script is quoted on purpose: it expands in the shell that xvfb-run starts.
# shellcheck disable=SC2016
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  title=$1
  orvilen &
  app=$!
  found=
  for _ in $(seq 1 40); do
    if xdotool search --name "^${title}\$" >/dev/null 2>&1; then found=1; break; fi
    kill -0 "$app" 2>/dev/null || break
    sleep 0.5
  done
  xwininfo -root -tree | grep -F "\"${title}\"" || true
  for id in $(xdotool search --name "^${title}\$" 2>/dev/null); do
    xprop -id "$id" WM_CLASS
    # The icon itself is a long list of pixels: its size is enough to show that one is set.
    xprop -id "$id" -notype _NET_WM_ICON | head -c 60
    echo
  done
  if kill -0 "$app" 2>/dev/null; then
    kill "$app"
    wait "$app" || true
  else
    echo "package-smoke.sh: orvilen ended before the check." >&2
  fi
  if [[ -z "$found" ]]; then
    echo "package-smoke.sh: no window titled \"${title}\" appeared." >&2
    exit 1
  fi
  echo "Window \"${title}\" opened."
' smoke "$title"
