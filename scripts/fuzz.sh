#!/usr/bin/env bash
# Builds the fuzz preset (clang, libFuzzer, ASan+UBSan) and runs every
# fuzzer for a short while from its seed corpus in tests/fuzz/corpus/.
# Any crash, sanitizer report, leak or timeout fails the run; the input
# that caused it is kept in build-fuzz/fuzz-artifacts/.
#   scripts/fuzz.sh [seconds per fuzzer, default 24] [fuzzer names...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-24}
shift || true
jobs=$(nproc)
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"

bin=build-fuzz/fuzz
work=build-fuzz/fuzz-work
artifacts=build-fuzz/fuzz-artifacts
mkdir -p "$work" "$artifacts"
if [ $# -gt 0 ]; then fuzzers=("$@"); else
  mapfile -t fuzzers < <(find "$bin" -maxdepth 1 -type f -name 'fuzz_*' -perm -u+x -printf '%f\n' | sort)
fi
export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
export LSAN_OPTIONS="suppressions=$PWD/tests/fuzz/lsan.supp:${LSAN_OPTIONS:-}"

# run_fuzzer <name>: one fuzzer, its output in $work/<name>.log and its
# exit status in $work/<name>.rc.
run_fuzzer() {
  local f=$1 name=${1#fuzz_} rc=0
  local seeds=tests/fuzz/corpus/$name dict=()
  mkdir -p "$work/$name"
  [ -f "tests/fuzz/$name.dict" ] && dict=(-dict="tests/fuzz/$name.dict")
  # Each under a private X display: the engine's worker makes a GL context.
  tests/support/run-with-xvfb.sh "$bin/$f" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=4096 "${dict[@]}" \
    -print_final_stats=1 -artifact_prefix="$artifacts/$name-" "$work/$name" "$seeds" \
    >"$work/$name.log" 2>&1 || rc=$?
  echo "$rc" >"$work/$name.rc"
}

# A fuzzer keeps about one core busy (a frame's caller waits for the
# engine's worker), so as many run at once as there are cores, each for its
# full time.
parallel=$(nproc)
for f in "${fuzzers[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || true; done
  echo "=== fuzz ${f#fuzz_}: ${seconds}s"
  rm -f "$work/${f#fuzz_}.rc"
  run_fuzzer "$f" &
done
wait

failed=()
for f in "${fuzzers[@]}"; do
  name=${f#fuzz_}
  echo "=== fuzz $name:"
  if [ "$(cat "$work/$name.rc" 2>/dev/null)" != 0 ]; then
    tail -n 60 "$work/$name.log"
    failed+=("$name")
  else
    grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|#[0-9]+ *DONE)' "$work/$name.log" || true
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: FAILED: ${failed[*]} (inputs in $artifacts)"
  exit 1
fi
echo "fuzz: ${#fuzzers[@]} fuzzers clean"
