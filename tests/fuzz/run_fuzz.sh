#!/usr/bin/env bash
# Builds the fuzz targets of the buffer entries (preset fuzz: clang with libFuzzer, ASan and
# UBSan), replays the committed corpus with the test fixtures and the examples, then fuzzes each
# entry for a fixed number of runs from a fixed seed (MORVIK_FUZZ_RUNS, 100000 by default; 0
# replays only). A gate must give the same verdict on every run of one commit, so nothing here
# depends on time: no time budget, and no corpus reload (-reload=0), which libFuzzer otherwise
# does by the clock. Longer fuzzing with a random seed is fuzz_random.sh. New inputs go to a
# scratch copy of the corpus, never into the source tree; a finding leaves its input under
# build/fuzz/artifacts/ and fails the stage.
set -euo pipefail
cd "$(dirname "$0")/../.."
runs=${MORVIK_FUZZ_RUNS:-100000}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
artifacts=build/fuzz/artifacts
rm -rf "$artifacts" build/fuzz/corpus
mkdir -p "$artifacts"
options=(-timeout=20 -rss_limit_mb=2048 -max_len=16384 -print_final_stats=0 -reload=0
         "-artifact_prefix=$artifacts/")
export MORVIK_LEAKLEVEL=-2
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for entry in scheduling preplanning; do
  program=build/fuzz/fuzz_$entry
  seeds=(tests/fuzz/corpus/$entry tests/planner/data examples)
  echo "=== fuzz replay $entry"
  "$program" "${options[@]}" -runs=0 "${seeds[@]}" 2>build/fuzz/replay_$entry.log ||
    { tail -40 build/fuzz/replay_$entry.log; exit 1; }
  if [ "$runs" -gt 0 ]; then
    echo "=== fuzzing $entry for $runs runs"
    mkdir -p build/fuzz/corpus/$entry
    cp tests/fuzz/corpus/$entry/* build/fuzz/corpus/$entry/
    "$program" "${options[@]}" -runs="$runs" -seed=1 \
      build/fuzz/corpus/$entry "${seeds[@]}" 2>build/fuzz/fuzz_$entry.log ||
      { tail -40 build/fuzz/fuzz_$entry.log; ls "$artifacts"; exit 1; }
    grep -E '^#[0-9]+ +DONE' build/fuzz/fuzz_$entry.log || tail -1 build/fuzz/fuzz_$entry.log
  fi
done
echo "fuzz stage passed"
