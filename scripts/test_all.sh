#!/usr/bin/env bash
# Builds and runs every test in the three variants: 32-bit reference, native 64-bit, and 64-bit
# with AddressSanitizer and UndefinedBehaviorSanitizer (MORVIK_LEAKLEVEL=-2, so that the
# sanitizers see every allocation). Then the whole-job stages: every example and a few hundred
# generated networks planned by the 32-bit and the 64-bit build, compared byte for byte, checked
# for well-formed XML and by the plan checker (tests/wholejob/check_jobs.sh); and the fuzz stage,
# a replay of the corpus and a fixed count of fuzzing runs from a fixed seed per buffer entry
# (tests/fuzz/run_fuzz.sh; MORVIK_FUZZ_RUNS, 100000 by default). Installs what a fresh Debian machine lacks when run as
# root; otherwise names the missing packages.
set -euo pipefail
cd "$(dirname "$0")/.."

. scripts/require_packages.sh
require_packages g++ g++-multilib cmake ninja-build googletest python3 libxml2-utils clang \
  libclang-rt-14-dev

variants=(${MORVIK_VARIANTS:-m32 m64 asan})
for v in "${variants[@]}"; do
  echo "=== variant $v"
  cmake --preset "$v" >/dev/null
  cmake --build --preset "$v"
  ctest --preset "$v"
done
echo "all variants passed: ${variants[*]}"

# The whole-job stages need both word sizes built.
if [[ " ${variants[*]} " == *" m32 "* && " ${variants[*]} " == *" m64 "* ]]; then
  echo "=== whole jobs"
  tests/wholejob/check_jobs.sh
fi
echo "=== fuzz"
tests/fuzz/run_fuzz.sh
echo "all stages passed"
