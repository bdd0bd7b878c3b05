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
status=0
build/plan/irt_plan "${mode[@]}" -o -l "build/examples/$name.xml" || status=$?
echo
echo "output: build/examples/${name}_output.xml"
echo "errors: build/examples/${name}_error.xml"
echo "log:    build/examples/${name}_log"
exit $status
