#!/usr/bin/env bash
# Installs the Debian 12 packages that a kind of work on orvane needs, those of them that are
# missing: nothing is touched, and no root is needed, when all are there. Installing runs
# `apt-get update` first and needs root: as root it runs apt-get itself, otherwise through sudo.
#
#   tools/install-deps.sh KIND...
#     tool    building the tool alone (the release preset with ORVANE_BUILD_TESTS=OFF)
#     tests   building it with every test and running them (the release workflow)
#     package the Debian package and its lintian check (cpack in build/release)
#     bench   the benchmarks and their peers (bench/README.md)
#     cross   the builds for other processors' Linux: the cross compiler of each line of
#             cmake/processors.txt, qemu, GoogleTest's sources
#     release tools/release.sh: the package's and the cross builds' packages, zip
#     ci      everything .ci/run runs: every preset, the package and its lintian check, the
#             static checks, the fuzz targets, the Windows build and wine, the cross builds
#   tools/install-deps.sh --list KIND...   prints the packages of those kinds, one a line
set -euo pipefail

usage() {
  echo "usage: tools/install-deps.sh [--list] tool|tests|package|bench|cross|release|ci..." >&2
  exit 2
}

list_only=0
if [[ "${1:-}" == "--list" ]]; then
  list_only=1
  shift
fi
[[ $# -gt 0 ]] || usage

# The packages of each kind; a kind includes what it builds on.
tool=(
  cmake make                  # configuring and building (CMake's default generator is make)
  g++                         # GCC 12 with the static C and C++ libraries the release build links
)
tests=(
  "${tool[@]}"
  binutils                    # objdump, for the test that shows which scans were built
  libgtest-dev                # GoogleTest
)
package=(
  "${tests[@]}"
  git                         # the commit's time, which dates the package's files
  gzip dpkg-dev file          # the manual page and changelog; dpkg-shlibdeps; file
  lintian                     # the package's check
)
bench=(
  "${tests[@]}"
  libbenchmark-dev            # Google Benchmark: the in-memory benchmarks
  libsimdjson-dev             # the SIMD parser's yardstick (simd_parse_bench)
  rapidjson-dev               # the end-to-end and start-up scripts' peer
  jq                          # a peer of the end-to-end script
  git                         # the revision the end-to-end script names
)
# One cross compiler for each processor of the table (its third field is Debian's triplet).
mapfile -t cross_compilers < <(awk '/^[a-z]/ { print "g++-" $3 }' \
                                 "$(dirname "$0")/../cmake/processors.txt")
cross=(
  "${tests[@]}"
  "${cross_compilers[@]}"     # other processors' builds
  qemu-user-static            # their tests
  googletest                  # GoogleTest's sources, built for each of them
)
release=(
  "${package[@]}"
  "${cross[@]}"
  g++-mingw-w64-x86-64-posix  # the Windows executable
  zip                         # its archive
)
ci=(
  "${package[@]}"
  "${cross[@]}"
  clang clang-14              # clang++ 14: the clang and fuzz builds
  libclang-rt-14-dev          # clang's sanitizer and fuzzer runtimes
  llvm                        # llvm-symbolizer: sanitizer and fuzzer reports name their frames
  clang-19                    # the newest clang of Debian 12: the clang-19 build
  googletest                  # GoogleTest's sources, built for the Windows build
  libbenchmark-dev            # the benchmarks, built by the release preset
  clang-tidy-14 cppcheck      # static checks (git lists their sources)
  g++-mingw-w64-x86-64-posix  # the Windows build
  wine wine64                 # its tests
)

packages=()
needs_python=0
for kind in "$@"; do
  case "$kind" in
    tool) packages+=("${tool[@]}") ;;
    tests) packages+=("${tests[@]}"); needs_python=1 ;;
    package) packages+=("${package[@]}"); needs_python=1 ;;
    bench) packages+=("${bench[@]}"); needs_python=1 ;;
    cross) packages+=("${cross[@]}"); needs_python=1 ;;
    release) packages+=("${release[@]}"); needs_python=1 ;;
    ci) packages+=("${ci[@]}"); needs_python=1 ;;
    *) usage ;;
  esac
done
# The end-to-end table, the trace example's check and the scripts run with any python3 on the
# PATH; Debian's is installed only when there is none.
if [[ $needs_python == 1 ]] && ! command -v python3 >/dev/null; then
  packages+=(python3)
fi
mapfile -t packages < <(printf '%s\n' "${packages[@]}" | awk '!seen[$0]++')

if [[ $list_only == 1 ]]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

installed() {
  [[ "$(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null)" == installed ]]
}
missing=()
for package in "${packages[@]}"; do
  installed "$package" || missing+=("$package")
done
if [[ ${#missing[@]} -eq 0 ]]; then
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
as_root=()
if [[ $(id -u) -ne 0 ]]; then
  if ! command -v sudo >/dev/null; then
    echo "install-deps: these packages are missing, and installing them needs root or sudo:" \
         "${missing[*]}" >&2
    exit 1
  fi
  as_root=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
if ! "${as_root[@]}" apt-get update -qq; then
  echo "install-deps: apt-get update failed; missing packages: ${missing[*]}" >&2
  exit 1
fi
unavailable=()
for package in "${missing[@]}"; do
  candidate=$(apt-cache policy "$package" 2>/dev/null | sed -n 's/^ *Candidate: //p')
  [[ -n "$candidate" && "$candidate" != "(none)" ]] || unavailable+=("$package")
done
if [[ ${#unavailable[@]} -gt 0 ]]; then
  echo "install-deps: no Debian package to install for: ${unavailable[*]}" >&2
  exit 1
fi
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null || true
still_missing=()
for package in "${missing[@]}"; do
  installed "$package" || still_missing+=("$package")
done
if [[ ${#still_missing[@]} -gt 0 ]]; then
  echo "install-deps: could not install: ${still_missing[*]}" >&2
  exit 1
fi
