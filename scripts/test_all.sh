#!/usr/bin/env bash
# Builds and runs every test in the four variants: 32-bit reference, native 64-bit, 64-bit
# with AddressSanitizer and UndefinedBehaviorSanitizer (MORVIK_LEAKLEVEL=-2, so that the
# sanitizers see every allocation), and the 32-bit Windows DLL cross-built with mingw-w64, its
# tests run under Wine. MORVIK_VARIANTS chooses among them ("m32 m64 asan win32" by default).
# Then the whole-job stages: every example and a few hundred
# generated networks planned by the 32-bit and the 64-bit build, compared byte for byte, checked
# for well-formed XML and by the plan checker (tests/wholejob/check_jobs.sh); and the fuzz stage,
# a replay of the corpus and a fixed count of fuzzing runs from a fixed seed per buffer entry
# (tests/fuzz/run_fuzz.sh; MORVIK_FUZZ_RUNS, 100000 by default); with win32 and m32 built, the
# whole jobs of the Windows build under Wine against the 32-bit reference
# (tests/wholejob/check_win32.sh). Installs what a fresh Debian machine lacks when run as root
# (the Windows variant needs the i386 architecture for Wine's 32-bit part); otherwise names the
# missing packages.
set -euo pipefail
cd "$(dirname "$0")/.."

. scripts/require_packages.sh
require_packages g++ g++-multilib cmake ninja-build googletest python3 libxml2-utils clang \
  libclang-rt-14-dev

variants=(${MORVIK_VARIANTS:-m32 m64 asan win32})
# The four variants' build folders take about 3.5 GB (the sanitizer build 1.5 GB, the Windows one
# with its Wine prefix 0.8 GB); say so at once rather than fail at a link.
free_kb=$(df -Pk . | awk 'NR == 2 { print $4 }')
if [[ -n "$free_kb" && "$free_kb" -lt 4000000 ]]; then
  echo "warning: $((free_kb / 1024)) MB free here; a full run needs about 3.5 GB" >&2
fi
if [[ " ${variants[*]} " == *" win32 "* ]]; then
  require_i386_architecture
  require_packages g++-mingw-w64-i686 binutils-mingw-w64-i686 wine wine32:i386
fi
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
if [[ " ${variants[*]} " == *" win32 "* && " ${variants[*]} " == *" m32 "* ]]; then
  echo "=== whole jobs under Wine"
  tests/wholejob/check_win32.sh
fi
echo "=== fuzz"
tests/fuzz/run_fuzz.sh
echo "all stages passed"
