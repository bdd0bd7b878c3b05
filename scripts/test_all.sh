#!/usr/bin/env bash
# Builds and runs every test in the three variants: 32-bit reference, native 64-bit, and 64-bit
# with AddressSanitizer and UndefinedBehaviorSanitizer (MORVIK_LEAKLEVEL=-2, so that the
# sanitizers see every allocation). Installs what a fresh Debian machine lacks when run as root;
# otherwise names the missing packages.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(g++ g++-multilib cmake ninja-build googletest)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" = 0 ]; then
    apt-get update
    DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
  else
    echo "missing packages: ${missing[*]}" >&2
    echo "install them with: sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
fi

variants=(${MORVIK_VARIANTS:-m32 m64 asan})
for v in "${variants[@]}"; do
  echo "=== variant $v"
  cmake --preset "$v" >/dev/null
  cmake --build --preset "$v"
  ctest --preset "$v"
done
echo "all variants passed: ${variants[*]}"
