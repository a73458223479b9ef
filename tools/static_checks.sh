#!/usr/bin/env bash
# Static checks over the tool's own sources, the fuzz targets and the tests' reference reader:
# clang-tidy with .clang-tidy (warnings are errors) and cppcheck. Both read the compile commands
# of the clang build, which names every include directory explicitly. Exit status 0 when both
# are clean.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset clang >/dev/null
# Compile commands are enough; nothing needs to be built.
sources=$(git ls-files 'main.cpp' 'reader/*.cpp' 'model/*.cpp' 'render/*.cpp' 'platform/*.cpp' \
  'fuzz/*.cpp' 'tests/reference/*.cpp' | grep -v -e '_test\.cpp$' -e '^platform/windows/')

echo "== clang-tidy"
status=0
# shellcheck disable=SC2086
printf '%s\n' $sources | xargs -P "$(nproc)" -n 4 clang-tidy-14 -p build/clang --quiet || status=$?

echo "== cppcheck"
# shellcheck disable=SC2086
cppcheck --std=c++20 --language=c++ --enable=warning,performance,portability \
  --inline-suppr --quiet --error-exitcode=1 -I . -D__SSE2__ -D__x86_64__ \
  $sources || status=$?

if [[ $status -ne 0 ]]; then
  echo "static checks: findings above" >&2
fi
exit "$status"
