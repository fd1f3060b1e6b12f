#!/usr/bin/env bash
# The whole test suite: installs what is missing, then builds and runs the
# tests in the default build and under ThreadSanitizer and AddressSanitizer,
# the 32-bit and 64-bit Windows builds under Wine, and a short libFuzzer run.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS
# Each phase's time, for keeping the whole within its budget.
times=()
phase() {
  local name=$1 t=$SECONDS
  shift
  "$@"
  times+=("$name $((SECONDS - t)) s")
}
phase install-deps scripts/install-deps.sh
jobs=$(nproc)
for preset in default tsan asan; do
  echo "=== $preset: build"
  cmake --preset "$preset" >/dev/null
  phase "$preset build" cmake --build --preset "$preset" -j "$jobs"
  echo "=== $preset: test"
  phase "$preset test" ctest --preset "$preset" -j "$jobs"
done
echo "=== windows (mingw-w64 i686 and x86_64, Wine)"
phase windows scripts/test-windows.sh
echo "=== fuzz"
phase fuzz scripts/fuzz.sh
printf '=== %s\n' "${times[@]}"
echo "=== all passed in $((SECONDS - start)) s"
