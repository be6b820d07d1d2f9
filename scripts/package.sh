#!/usr/bin/env bash
# Builds the Debian package of the program with CPack, in a Release build of its own, and leaves
# it as orvilen_<version>_<arch>.deb in the repository root.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${ORVILEN_PACKAGE_BUILD_DIR:-$root/build-package}

# dpkg-shlibdeps works out the package's dependencies; CPack asks `file` which files are programs.
"$root/scripts/install-deps.sh" "$root/scripts/deb-packages.txt" <(printf '%s\n' dpkg-dev file)

# Only the program and its data go into the package, so only the program is built: a test or
# the benchmark that does not compile at the moment does not stop a package.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DORVILEN_BUILD_BENCH=OFF \
  -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON
if ! cmake --build "$build" --target help | grep -x '\.\.\. orvilen' >/dev/null; then
  echo "package.sh: the build has no 'orvilen' program target yet; nothing to package." >&2
  exit 1
fi
cmake --build "$build" --target orvilen orvilen-run orvilen-run-man --parallel "$(nproc)"

rm -rf "$build/cpack"
(cd "$build" && cpack -G DEB -B "$build/cpack")
shopt -s nullglob
debs=("$build"/cpack/orvilen_*.deb)
if ((${#debs[@]} != 1)); then
  echo "package.sh: expected one orvilen_*.deb from CPack, found ${#debs[@]}." >&2
  exit 1
fi
rm -f "$root"/orvilen_*.deb
cp "${debs[0]}" "$root/"
deb="$root/$(basename "${debs[0]}")"
echo "Package: $deb"
echo "Depends: $(dpkg-deb -f "$deb" Depends)"
