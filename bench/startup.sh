#!/usr/bin/env bash
# Start-up timing on the small example document: orvane against /bin/true and the RapidJSON peer,
# on the document as it is and made malformed (a comma before its last brace), the failure report
# with the default trace and without one.
#
# Usage: bench/startup.sh [--rounds N] [--no-build]
#   --rounds N    paired rounds (default 300)
#   --no-build    use the orvane binary already in $BUILD_DIR
# Environment: BUILD_DIR (default <repo>/build/release, the README's build).
#
# Needs g++, python3 and the RapidJSON headers (Debian: tools/install-deps.sh bench).
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${BUILD_DIR:-$repo/build/release}"
rounds=300
build=1

while [[ $# -gt 0 ]]; do
  case "$1" in
    --rounds) rounds="$2"; shift ;;
    --no-build) build=0 ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
  esac
  shift
done

if ! echo '#include <rapidjson/document.h>' | g++ -x c++ -fsyntax-only - 2>/dev/null; then
  echo "RapidJSON headers not found: apt-get install -y rapidjson-dev" >&2
  exit 2
fi

if [[ $build == 1 ]]; then
  if [[ -z ${BUILD_DIR:-} ]]; then
    (cd "$repo" && cmake --preset release >/dev/null)
  else
    cmake -S "$repo" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  fi
  cmake --build "$build_dir" --target orvane >/dev/null
fi
orvane="$build_dir/orvane"
[[ -x $orvane ]] || { echo "no orvane binary at $orvane" >&2; exit 2; }

scratch="$(mktemp -d /tmp/orvane-startup.XXXXXX)"
trap 'rm -rf "$scratch"' EXIT
g++ -std=c++20 -O3 -march=x86-64 -DNDEBUG -o "$scratch/rows_peer" "$repo/bench/peers/rows_peer.cpp"
mkdir "$scratch/good" "$scratch/bad"
cp "$repo/examples/data1.json" "$scratch/good/data1.json"
python3 - "$repo/examples/data1.json" "$scratch/bad/data1.json" <<'PY'
import sys
text = open(sys.argv[1], "rb").read().rstrip()
assert text.endswith(b"}")
open(sys.argv[2], "wb").write(text[:-1] + b",}\n")
PY

echo "orvane: $orvane ($(file -b "$orvane" | grep -o 'statically linked\|dynamically linked'))"
echo "peer: $scratch/rows_peer (g++ $(g++ -dumpfullversion) -O3 -march=x86-64 -DNDEBUG, dynamically linked)"
python3 "$repo/bench/startup.py" --rounds "$rounds" \
  "/bin/true=$scratch/good=/bin/true" \
  "orvane, example=$scratch/good=$orvane" \
  "peer, example=$scratch/good=$scratch/rows_peer" \
  "orvane, malformed, default trace=$scratch/bad=$orvane" \
  "orvane, malformed, no trace=$scratch/bad=$orvane=ORVANE_TRACEBACK=none" \
  "peer, malformed=$scratch/bad=$scratch/rows_peer"
