#!/usr/bin/env bash
# End-to-end timing of orvane against a RapidJSON peer, jq and python on generated documents.
#
# Usage: bench/e2e.sh [--gb] [--rounds N] [--gb-rounds N] [--skip NAME]... [--no-build]
#   --gb          also measure a 1 GB document (takes minutes and about 1 GB of disk)
#   --gb-only     measure the 1 GB document alone
#   --rounds N    rounds at 100 MB (default 5); --gb-rounds N rounds at 1 GB (default 3)
#   --skip NAME   leave out a peer: rapidjson, jq or python
#   --no-build    use the orvane binary already in $BUILD_DIR
# Environment: BUILD_DIR (default <repo>/build/bench), DATA_DIR (default <repo>/bench/data,
# git-ignored), SEED (default 1).
#
# Needs g++, python3, jq, and the RapidJSON headers (Debian: apt-get install -y rapidjson-dev).
# The peer is compiled here with g++ into a scratch directory; it is not part of the CMake build.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${BUILD_DIR:-$repo/build/bench}"
data_dir="${DATA_DIR:-$repo/bench/data}"
seed="${SEED:-1}"
rounds=5
gb_rounds=3
with_gb=0
with_100=1
build=1
skip=()

while [[ $# -gt 0 ]]; do
  case "$1" in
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

# A document of SIZE_MB megabytes in its own directory, made once per size and seed.
document_dir() {
  local size_mb="$1"
  local dir="$data_dir/doc-${size_mb}mb-seed${seed}"
  if [[ ! -s $dir/data1.json ]]; then
    mkdir -p "$dir"
    echo "generating $dir/data1.json ($size_mb MB)" >&2
    python3 "$repo/tools/gen_document.py" "$dir/data1.json.part" "$size_mb" "$seed"
    mv "$dir/data1.json.part" "$dir/data1.json"
  fi
  echo "$dir"
}

echo "orvane: $orvane ($(git -C "$repo" rev-parse --short HEAD)$(git -C "$repo" diff --quiet HEAD -- . ':!bench' || echo ', work tree has uncommitted changes'))"
echo "peer: $scratch/rows_peer (g++ $(g++ -dumpfullversion) -O3 -march=x86-64 -DNDEBUG)"
echo "jq: $(jq --version); python: $(python3 --version 2>&1)"

if [[ $with_100 == 1 ]]; then
  dir_100="$(document_dir 100)"
  python3 "$repo/bench/e2e.py" --orvane "$orvane" --peer "$scratch/rows_peer" \
    --rounds "$rounds" "${skip[@]}" "$dir_100"
fi

if [[ $with_gb == 1 ]]; then
  dir_1g="$(document_dir 1024)"
  python3 "$repo/bench/e2e.py" --orvane "$orvane" --peer "$scratch/rows_peer" \
    --rounds "$gb_rounds" "${skip[@]}" "$dir_1g"
fi
