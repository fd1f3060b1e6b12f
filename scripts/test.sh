#!/usr/bin/env bash
# The whole test suite: installs what is missing, then builds and runs the
# tests in the default build and under ThreadSanitizer and AddressSanitizer,
# the 32-bit and 64-bit Windows builds under Wine, and a short libFuzzer run.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS
scripts/install-deps.sh
jobs=$(nproc)
for preset in default tsan asan; do
  echo "=== $preset: build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "=== $preset: test"
  ctest --preset "$preset" -j "$jobs"
done
echo "=== windows (mingw-w64 i686 and x86_64, Wine)"
scripts/test-windows.sh
echo "=== fuzz"
scripts/fuzz.sh
echo "=== all passed in $((SECONDS - start)) s"
