#!/usr/bin/env bash
# The installation of the Windows build, checked from the build machine: cmake --install gives
# the DLL, its import library, the header, irt_plan.exe and the package configuration, and a
# host project cross-built against the installed package links through the import library and
# runs a buffer job under Wine.
#   check_install.sh <build dir> <toolchain file> <scratch dir>
set -euo pipefail
build=$1
toolchain=$2
scratch=$3
rm -rf "$scratch"
mkdir -p "$scratch"
prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >"$scratch/install.log"
status=0
for f in bin/irt_planner.dll lib/libirt_planner.dll.a include/irt_planner.h bin/irt_plan.exe \
  lib/cmake/irt_planner/irt_planner-config.cmake \
  lib/cmake/irt_planner/irt_planner-config-version.cmake; do
  [ -f "$prefix/$f" ] || { echo "missing after install: $f"; status=1; }
done
[ $status = 0 ] || exit 1

project=$scratch/host
mkdir -p "$project"
cat >"$project/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(host LANGUAGES C)
find_package(irt_planner 2.3 REQUIRED)
add_executable(host host.c)
target_link_libraries(host PRIVATE irt_planner::irt_planner)
CMAKE
cat >"$project/host.c" <<'C'
#include <irt_planner.h>
int main(void) {
  char* error = 0;
  int length = 0;
  int result = Scheduling("<x", 2, 0, 0, &error, &length);
  irtp_cleanup();
  return result == SYNTAX_ERROR && length > 0 ? 0 : 1;
}
C
cmake -S "$project" -B "$scratch/host-build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_EXE_LINKER_FLAGS="-static-libgcc" \
  >"$scratch/configure.log" 2>&1 || { cat "$scratch/configure.log"; exit 1; }
cmake --build "$scratch/host-build" >"$scratch/build.log" 2>&1 || { cat "$scratch/build.log"; exit 1; }
# The DLL is found beside the program, as a Windows host ships it.
cp "$prefix/bin/irt_planner.dll" "$scratch/host-build/"
wine "$scratch/host-build/host.exe" || { echo "the host's job failed: $?"; exit 1; }
echo "installed and used by a host project"
