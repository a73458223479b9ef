#!/usr/bin/env bash
# The paired verdict the team judges speed by: two builds of orvane, whole runs on one
# processor, over the generated shapes and a folder of real documents wrapped as zone rows.
#
#   bash bench/judge.sh [--pin CPU] [--rounds N] [--mb MB] [--real DIR] BEFORE AFTER
#
# BEFORE and AFTER are orvane executables (the previous build and the new one). The documents
# are made once under $DATA_DIR (default build/bench/data): the five generated shapes
# (tools/gen_document.py and gen_shape, seed 1) and, with --real, every DIR/NAME.json repeated
# as zone rows (bench/wrap_documents.py), each MB MiB (default 100). Then bench/pair_builds.py
# runs both builds on each, in turns, pinned to CPU (default 0), and prints per document the
# medians of the per-round ratios AFTER / BEFORE and the peak RSS per document byte.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
data_dir="${DATA_DIR:-$repo/build/bench/data}"
pin=0
rounds=7
mb=100
real=""
while [[ $# -gt 2 ]]; do
  case "$1" in
    --pin) pin="$2"; shift ;;
    --rounds) rounds="$2"; shift ;;
    --mb) mb="$2"; shift ;;
    --real) real="$2"; shift ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
  esac
  shift
done
[[ $# -eq 2 ]] || { sed -n 5,6p "$0" >&2; exit 2; }
before="$(realpath "$1")"
after="$(realpath "$2")"

mkdir -p "$data_dir"
gen_shape="$data_dir/gen_shape"
[[ -x $gen_shape ]] || g++ -std=c++20 -O2 -I"$repo" -o "$gen_shape" "$repo/tools/gen_shape.cpp"
dirs=()
for shape in generated zone deep doubles texts; do
  dir="$data_dir/doc-${shape}-${mb}mb-seed1"
  if [[ ! -s $dir/data1.json ]]; then
    mkdir -p "$dir"
    if [[ $shape == generated ]]; then
      python3 "$repo/tools/gen_document.py" "$dir/data1.json.part" "$mb" 1
    else
      "$gen_shape" "$dir/data1.json.part" "$shape" "$mb" 1
    fi
    mv "$dir/data1.json.part" "$dir/data1.json"
  fi
  dirs+=("$dir")
done
if [[ -n $real ]]; then
  python3 "$repo/bench/wrap_documents.py" --mb "$mb" "$real" "$data_dir/real-${mb}mb" >&2
  for dir in "$data_dir/real-${mb}mb"/*/; do dirs+=("${dir%/}"); done
fi
exec python3 "$repo/bench/pair_builds.py" --pin "$pin" --rounds "$rounds" "$before" "$after" "${dirs[@]}"
