#!/usr/bin/env bash
# Builds the stand-alone program irt_plan (without the tests) and plans one example network end
# to end: planning inputs are routed and scheduled, preplanning inputs (root
# IRT_PreplanningInput) preplanned. The example is copied to build/examples/, where the output
# document, the error document and the log are written beside it; the result name is printed.
# Usage: scripts/plan_example.sh [examples/<name>.xml]   (default examples/ring_of_four.xml)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/require_packages.sh
require_packages g++ cmake ninja-build

example=${1:-examples/ring_of_four.xml}
[ -f "$example" ] || { echo "no example $example" >&2; exit 1; }
cmake -S . -B build/plan -G Ninja -DMORVIK_TESTS=OFF >/dev/null
cmake --build build/plan --target irt_plan
mkdir -p build/examples
name=$(basename "$example" .xml)
cp "$example" "build/examples/$name.xml"
mode=()
grep -q '<IRT_PreplanningInput' "$example" && mode=(-p)
# The program names its files after the input less ".xml", less the first "Q9Vardel" and then
# less the first "_input_" in it; a job that does not plan writes no output document.
stem=${name/Q9Vardel/}
stem=build/examples/${stem/_input_/}
rm -f "${stem}_output.xml" "${stem}_error.xml" "${stem}_log"
status=0
build/plan/irt_plan "${mode[@]}" -o -l "build/examples/$name.xml" || status=$?
echo
# A job that does not reach its plan leaves the output document empty.
show() {
  if [ -s "$2" ]; then echo "$1 $2"; elif [ -e "$2" ]; then echo "$1 $2 (empty)"; fi
}
show "output:" "${stem}_output.xml"
show "errors:" "${stem}_error.xml"
show "log:   " "${stem}_log"
exit $status
