#!/usr/bin/env bash
# Builds the libFuzzer targets (the `fuzz` preset) and runs each one for SECONDS (default 60).
# The corpus of each target grows under build/fuzz/corpus/<target>, seeded from fuzz/seeds and
# the public parsing suite in tests/data. Any crash, sanitizer report or broken invariant stops
# the script with the fuzzer's status; the reproducer lands in build/fuzz/findings/.
#
#   tools/fuzz.sh [SECONDS] [TARGET...]
#   tools/fuzz.sh --available     exit 0 when clang's fuzzer runtime can link a program
set -euo pipefail
cd "$(dirname "$0")/.."

fuzzer_runtime_present() {
  command -v clang++ >/dev/null || return 1
  local probe
  probe=$(mktemp -d)
  printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' \
    >"$probe/probe.cpp"
  clang++ -fsanitize=fuzzer "$probe/probe.cpp" -o "$probe/probe" >/dev/null 2>&1
  local status=$?
  rm -rf "$probe"
  return $status
}

if [[ "${1:-}" == "--available" ]]; then
  fuzzer_runtime_present
  exit $?
fi

seconds=${1:-60}
shift || true
targets=("$@")
if [[ ${#targets[@]} -eq 0 ]]; then
  targets=(check_document_fuzz decode_text_fuzz number_text_fuzz load_fuzz run_fuzz reader_diff_fuzz)
fi

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target "${targets[@]}"

suite=tests/data/jsontestsuite/test_parsing
if [[ ! -d "$suite" || ! -d fuzz/seeds ]]; then
  echo "fuzz.sh: seed corpus fuzz/seeds or $suite is missing" >&2
  exit 1
fi
mkdir -p build/fuzz/findings
for target in "${targets[@]}"; do
  corpus=build/fuzz/corpus/$target
  mkdir -p "$corpus"
  seeds=(fuzz/seeds "$suite")
  echo "== $target: ${seconds} s"
  # Inputs stay below 64 KiB: long enough to nest past the 10000-level limit, short enough
  # that each execution stays quick.
  log=build/fuzz/findings/$target.log
  status=0
  ./build/fuzz/fuzz/"$target" "$corpus" "${seeds[@]}" \
    -dict=fuzz/json.dict -max_total_time="$seconds" -max_len=65536 -timeout=10 \
    -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix=build/fuzz/findings/"$target"- >"$log" 2>&1 || status=$?
  grep -E '^(#[0-9]+[[:space:]]+(INITED|DONE)|stat::(number_of_executed_units|peak_rss_mb)|==[0-9]+==|SUMMARY|invariant broken|Test unit written)' "$log" || true
  if [[ $status -ne 0 ]]; then
    echo "== $target: finding (status $status), see $log" >&2
    exit "$status"
  fi
done
