#!/usr/bin/env bash
# Longer fuzzing on purpose, outside the gate: each buffer entry for MORVIK_FUZZ_SECONDS (600 by
# default) from a random seed (MORVIK_FUZZ_SEED to repeat one), on MORVIK_FUZZ_JOBS workers (1).
# A finding leaves its input under build/fuzz/random/artifacts/; once the fault is mended the input
# becomes a corpus entry and a fixture, so that the fixed-count fuzzing of run_fuzz.sh keeps it.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${MORVIK_FUZZ_SECONDS:-600}
seed=${MORVIK_FUZZ_SEED:-0}
jobs=${MORVIK_FUZZ_JOBS:-1}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
work=build/fuzz/random
mkdir -p "$work/artifacts"
export MORVIK_LEAKLEVEL=-2
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
for entry in scheduling preplanning; do
  mkdir -p "$work/corpus/$entry"
  cp -n tests/fuzz/corpus/$entry/* "$work/corpus/$entry/"
  echo "=== fuzzing $entry for $seconds s (seed $seed, $jobs workers)"
  build/fuzz/fuzz_$entry -timeout=20 -rss_limit_mb=2048 -max_len=16384 -print_final_stats=0 \
    -artifact_prefix="$work/artifacts/" -max_total_time="$seconds" -seed="$seed" \
    -jobs="$jobs" -workers="$jobs" \
    "$work/corpus/$entry" tests/fuzz/corpus/$entry tests/planner/data examples \
    2>"$work/fuzz_$entry.log" || status=1
done
ls "$work/artifacts"
exit $status
