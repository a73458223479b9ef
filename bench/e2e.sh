#!/usr/bin/env bash
# End-to-end timing of orvane against a RapidJSON peer, a scan floor, jq and python on generated
# documents of several shapes and sizes.
#
# Usage: bench/e2e.sh [--shape NAME]... [--size MB]... [--gb] [--gb-only] [--rounds N]
#                     [--gb-rounds N] [--skip NAME]... [--no-build]
#   --shape NAME  the kind of document, repeatable (default: generated):
#                   generated  tools/gen_document.py's document (most bytes in zone rows)
#                   zone, deep, doubles, texts  the shapes of tools/document_shapes.h
#                   all        the four shapes zone, deep, doubles and texts
#   --size MB     document size in MiB, repeatable (default 100)
#   --gb          also measure 1024 MiB documents (takes minutes and about 1 GB of disk each)
#   --gb-only     measure the 1024 MiB documents alone
#   --rounds N    rounds below 1 GiB (default 5); --gb-rounds N rounds at 1 GiB and over (default 3)
#   --skip NAME   leave out a peer: rapidjson, floor, jq or python
#   --no-build    use the orvane binary already in $BUILD_DIR
# Environment: BUILD_DIR (default <repo>/build/bench), DATA_DIR (default $BUILD_DIR/data; every
# document is made once per shape, size and seed and kept there), SEED (default 1).
#
# Needs g++, python3, jq, the RapidJSON headers and git for the revision measured (Debian:
# tools/install-deps.sh bench).
# The peer, the scan floor and the shape generator are compiled here with g++ into a scratch
# directory; they are not part of the CMake build.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${BUILD_DIR:-$repo/build/bench}"
data_dir="${DATA_DIR:-$build_dir/data}"
seed="${SEED:-1}"
rounds=5
gb_rounds=3
with_gb=0
with_100=1
build=1
skip=()
shapes=()
sizes=()

while [[ $# -gt 0 ]]; do
  case "$1" in
    --shape)
      case "$2" in
        all) shapes+=(zone deep doubles texts) ;;
        generated | zone | deep | doubles | texts) shapes+=("$2") ;;
        *) echo "unknown shape: $2" >&2; exit 2 ;;
      esac
      shift ;;
    --size) sizes+=("$2"); shift ;;
    --gb) with_gb=1 ;;
    --gb-only) with_gb=1; with_100=0 ;;
    --rounds) rounds="$2"; shift ;;
    --gb-rounds) gb_rounds="$2"; shift ;;
    --skip) skip+=(--skip "$2"); shift ;;
    --no-build) build=0 ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
  esac
  shift
done
[[ ${#shapes[@]} -gt 0 ]] || shapes=(generated)
if [[ ${#sizes[@]} -eq 0 && $with_100 == 1 ]]; then sizes=(100); fi
if [[ $with_gb == 1 ]]; then sizes+=(1024); fi

for tool in g++ python3 jq; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
done
if ! echo '#include <rapidjson/document.h>' | g++ -x c++ -fsyntax-only - 2>/dev/null; then
  echo "RapidJSON headers not found: apt-get install -y rapidjson-dev" >&2
  exit 2
fi

if [[ $build == 1 ]]; then
  cmake -S "$repo" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build_dir" -j2 --target orvane >/dev/null
fi
orvane="$build_dir/orvane"
[[ -x $orvane ]] || { echo "no orvane binary at $orvane" >&2; exit 2; }

scratch="$(mktemp -d /tmp/orvane-peer.XXXXXX)"
trap 'rm -rf "$scratch"' EXIT
g++ -std=c++20 -O3 -march=x86-64 -DNDEBUG -o "$scratch/rows_peer" "$repo/bench/peers/rows_peer.cpp"
g++ -std=c++20 -O3 -march=x86-64 -DNDEBUG -o "$scratch/scan_floor" "$repo/bench/peers/scan_floor.cpp"
g++ -std=c++20 -O2 -I"$repo" -o "$scratch/gen_shape" "$repo/tools/gen_shape.cpp"

# A document of SHAPE and SIZE_MB MiB in its own directory, made once per shape, size and seed.
document_dir() {
  local shape="$1" size_mb="$2"
  local dir="$data_dir/doc-${shape}-${size_mb}mb-seed${seed}"
  if [[ ! -s $dir/data1.json ]]; then
    mkdir -p "$dir"
    echo "generating $dir/data1.json ($shape, $size_mb MiB)" >&2
    if [[ $shape == generated ]]; then
      python3 "$repo/tools/gen_document.py" "$dir/data1.json.part" "$size_mb" "$seed"
    else
      "$scratch/gen_shape" "$dir/data1.json.part" "$shape" "$size_mb" "$seed"
    fi
    mv "$dir/data1.json.part" "$dir/data1.json"
  fi
  echo "$dir"
}

# Every shape at every size, each document timed on its own (rounds interleave the tools).
large_documents() {
  local shape size_mb dir n
  for size_mb in "${sizes[@]}"; do
    n=$rounds
    if (( size_mb >= 1024 )); then n=$gb_rounds; fi
    for shape in "${shapes[@]}"; do
      dir="$(document_dir "$shape" "$size_mb")"
      python3 "$repo/bench/e2e.py" --orvane "$orvane" --peer "$scratch/rows_peer" \
        --floor "$scratch/scan_floor" --label "$shape" --rounds "$n" "${skip[@]}" "$dir"
    done
  done
}

# The revision measured, and whether the tree (the benchmarks aside) differs from it.
revision() {
  if ! command -v git >/dev/null; then
    echo "revision unknown: git not found"
  elif ! git -C "$repo" rev-parse --short HEAD 2>/dev/null; then
    echo "revision unknown: not a git checkout"
  elif ! git -C "$repo" diff --quiet HEAD -- . ':!bench'; then
    echo ", work tree has uncommitted changes"
  fi
}
echo "orvane: $orvane ($(revision | tr -d '\n'))"
echo "peer: $scratch/rows_peer (g++ $(g++ -dumpfullversion) -O3 -march=x86-64 -DNDEBUG)"
echo "jq: $(jq --version); python: $(python3 --version 2>&1)"

echo "scan floor: $scratch/scan_floor (maps data1.json and sums its bytes once)"

large_documents
