#!/usr/bin/env bash
# Builds and runs every test in the three variants: 32-bit reference, native 64-bit, and 64-bit
# with AddressSanitizer and UndefinedBehaviorSanitizer (MORVIK_LEAKLEVEL=-2, so that the
# sanitizers see every allocation). Installs what a fresh Debian machine lacks when run as root;
# otherwise names the missing packages.
set -euo pipefail
cd "$(dirname "$0")/.."

. scripts/require_packages.sh
require_packages g++ g++-multilib cmake ninja-build googletest

variants=(${MORVIK_VARIANTS:-m32 m64 asan})
for v in "${variants[@]}"; do
  echo "=== variant $v"
  cmake --preset "$v" >/dev/null
  cmake --build --preset "$v"
  ctest --preset "$v"
done
echo "all variants passed: ${variants[*]}"
