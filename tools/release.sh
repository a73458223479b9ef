#!/usr/bin/env bash
# Builds a release of the commit checked out, on Debian 12 for x86-64, into DIR (default dist/):
#   orvane-<version>-linux-<arch>.tar.gz  for x86-64 (amd64) and each processor of
#                                          cmake/processors.txt (named by Debian's architecture)
#   orvane-<version>-windows-x86_64.zip   for 64-bit Windows
#   orvane_<version>_<arch>.deb            a Debian package for each Linux architecture
#   SHA256SUMS                             over all of them
# Each archive holds one directory with the static executable, its manual page and its licence
# (LICENSE, and for Linux the notices of the libraries linked in, as the package's copyright
# file has them). The same commit gives the same bytes wherever the tree lies: the compiled paths
# are relative, every file is dated by the commit (SOURCE_DATE_EPOCH), the archives list their
# members sorted with a fixed owner and mode, gzip leaves out name and time, zip takes fixed
# times and no extra attributes. Each package is checked with lintian (an error stops it).
#
#   tools/release.sh [DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=${1:-dist}
case $out in /*) ;; *) out=$root/$out ;; esac

tools/install-deps.sh release
if [[ -n "$(git status --porcelain --untracked-files=no)" ]]; then
  echo "release: the tree has changes not committed: the release is not of the commit alone" >&2
fi
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
export SOURCE_DATE_EPOCH TZ=UTC LC_ALL=C
umask 022
version=$(sed -n 's/^project(orvane VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
build=$root/build/dist
jobs=$(nproc)
rm -rf "$out" "$build"
mkdir -p "$out" "$build"

# One build of the tool alone (no tests, no benchmarks) for a preset, in build/dist/<name>.
build_tool() {
  local preset=$1 name=$2
  cmake --preset "$preset" -B "$build/$name" -DORVANE_BUILD_TESTS=OFF \
        -DORVANE_BUILD_BENCHMARKS=OFF >"$build/$name.log"
  cmake --build "$build/$name" -j "$jobs" >>"$build/$name.log"
}

# The files of one archive, dated by the commit, in build/dist/stage/<directory>.
stage() {
  local directory=$1 executable=$2 copyright=$3
  local at=$build/stage/$directory
  mkdir -p "$at"
  cp "$executable" doc/orvane.1 LICENSE "$at/"
  [[ -z "$copyright" ]] || cp "$copyright" "$at/copyright"
  chmod 755 "$at" "$at/$(basename "$executable")"
  find "$at" -type f ! -name "$(basename "$executable")" -exec chmod 644 {} +
  find "$at" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
}

tarball() {
  local directory=$1
  tar -C "$build/stage" --sort=name --owner=0 --group=0 --numeric-owner --format=gnu \
      --mtime="@$SOURCE_DATE_EPOCH" -cf - "$directory" | gzip -9 -n >"$out/$directory.tar.gz"
}

linux_release() {
  local preset=$1 arch=$2
  build_tool "$preset" "$arch"
  local directory=orvane-$version-linux-$arch
  stage "$directory" "$build/$arch/orvane" "$build/$arch/package/copyright"
  tarball "$directory"
  (cd "$build/$arch" && cpack -G DEB -B "$build/$arch/cpack" >>"$build/$arch.log")
  local package=$build/$arch/cpack/orvane_${version}_$arch.deb
  lintian -I --pedantic --fail-on error "$package"
  cp "$package" "$out/"
}

linux_release release amd64
mapfile -t processors < <(grep '^[a-z]' cmake/processors.txt)
for line in "${processors[@]}"; do
  read -r preset arch _ <<<"$line"
  linux_release "$preset" "$arch"
done

build_tool mingw windows
directory=orvane-$version-windows-x86_64
stage "$directory" "$build/windows/orvane.exe" ""
(cd "$build/stage" && find "$directory" | sort | zip -X -q -9 "$out/$directory.zip" -@)

(cd "$out" && sha256sum -- *.tar.gz *.zip *.deb >SHA256SUMS)
echo "release: $(ls "$out" | wc -l) files in $out"
