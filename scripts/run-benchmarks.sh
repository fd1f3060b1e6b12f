#!/usr/bin/env bash
# Every benchmark program in one run, for the README's tables: builds the
# `bench` target, then runs the pipeline (pinned to two cores, three
# repetitions), tracker, beautifier and detector benchmarks (each pinned to
# one core) one after the other, and writes each program's output to
# OUT/NAME.txt, with the machine and its load before and after each program
# in OUT/machine.txt.
# Usage: scripts/run-benchmarks.sh [OUT]   (default: build/bench-run)
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build/bench-run}
mkdir -p "$out"
cmake --preset default >/dev/null
cmake --build build --target bench
xvfb=tests/support/run-with-xvfb.sh
{
  echo "date: $(date -u '+%Y-%m-%d %H:%M UTC')"
  echo "commit: $(git rev-parse --short HEAD 2>/dev/null || echo unknown)"
  echo "nproc: $(nproc)"
  grep -m1 'model name' /proc/cpuinfo || true
  grep -m1 -o -w 'avx2' /proc/cpuinfo | head -n1 | sed 's/^/flags: /' || true
} >"$out/machine.txt"

run() {
  local name=$1
  shift
  echo "$name before: $(cut -d' ' -f1-3 /proc/loadavg)" >>"$out/machine.txt"
  echo "=== $name"
  "$@" >"$out/$name.txt" 2>&1
  echo "$name after: $(cut -d' ' -f1-3 /proc/loadavg)" >>"$out/machine.txt"
}

run pipeline taskset -c 0,1 "$xvfb" build/bench/pipeline/glowcam_pipeline_bench \
  --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
run tracker taskset -c 1 build/bench/tracker/glowcam_tracker_bench
run beautify taskset -c 1 "$xvfb" build/bench/beautify/glowcam_beautify_bench
run detector taskset -c 1 build/bench/detector/glowcam_detector_bench
echo "=== written to $out"
