#!/usr/bin/env bash
# Builds the Debian package of the program with CPack, in a Release build of its own with
# Debian's hardening flags, leaves it as orvilen_<version>_<arch>.deb in the repository root and
# checks it with lintian, which fails the script on any error or warning.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${ORVILEN_PACKAGE_BUILD_DIR:-$root/build-package}

# dpkg-shlibdeps works out the package's dependencies; CPack asks `file` which files are programs.
"$root/scripts/install-deps.sh" "$root/scripts/deb-packages.txt" <(printf '%s\n' dpkg-dev file)

# Only the programs and their data go into the package, so only the programs are built: a test
# or the benchmark that does not compile at the moment does not stop a package.
# Debian's own flags, all of its hardening (stack protector, fortified calls, read-only
# relocations bound at start); the build type's -O3 follows them and wins.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
(cd "$root" && cmake --preset package -B "$build" -DCMAKE_CXX_FLAGS="$cxxflags" \
  -DCMAKE_EXE_LINKER_FLAGS="$ldflags")
if ! cmake --build "$build" --target help | grep -x '\.\.\. orvilen' >/dev/null; then
  echo "package.sh: the build has no 'orvilen' program target yet; nothing to package." >&2
  exit 1
fi
# Every program the package installs (packaging/CMakeLists.txt names them).
cmake --build "$build" --target orvilen_programs --parallel "$(nproc)"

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
echo "Recommends: $(dpkg-deb -f "$deb" Recommends)"

# Every tag down to the informational ones is shown; errors and warnings fail the package.
echo "lintian:"
if ! lintian --fail-on error,warning --display-info "$deb"; then
  echo "package.sh: lintian found errors or warnings in $deb." >&2
  exit 1
fi
echo "lintian: no errors or warnings.  Overridden, each with its reason:"
sed 's/^/  /' "$root/packaging/lintian-overrides"
