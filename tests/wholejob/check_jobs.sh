#!/usr/bin/env bash
# Whole jobs on every example, on the kept networks of tests/wholejob/data and on generated
# networks with fixed seeds, planned by the stand-alone program of the 32-bit and the 64-bit
# build:
#  - the two builds' output and error documents are identical byte for byte (the Compiled
#    attribute, the build's time, masked);
#  - every output and error document is well-formed XML (xmllint, when installed);
#  - the plan checker (tests/checker/check_plan.py) accepts every plan against its input;
#  - no job ends by a signal or with an internal error (-5).
# Cases listed in tests/wholejob/known_faults.txt are faults of the planner found and not mended
# yet: they are reported as XFAIL and do not fail the stage; any other failure does.
# MORVIK_JOB_CASES sets the number of generated networks (default 300). Then
# MORVIK_SMALL_CASES (default 300) small networks of the shapes that stress routing and
# scheduling (bench/random_jobs.py, fixed seed) go through the same checks, and further: no
# notice 39 for a receiver that a link path joins to a sender, a notice for every error result,
# notice 77 for a conflict on purpose, a plan for fixed send times feasible by construction.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
work=build/wholejob
m32=build/m32/irt_plan
m64=build/m64/irt_plan

case_one() {
  local name=$1 input=$2 dir=$work/cases/$1
  rm -rf "$dir"
  mkdir -p "$dir/m32" "$dir/m64"
  cp "$input" "$dir/m32/net_input.xml"
  cp "$input" "$dir/m64/net_input.xml"
  local rc32 rc64 why=()
  (cd "$dir/m32" && "$root/$m32" -o -l net </dev/null >stdout 2>&1) && rc32=0 || rc32=$?
  (cd "$dir/m64" && "$root/$m64" -o -l net </dev/null >stdout 2>&1) && rc64=0 || rc64=$?
  [ "$rc32" = "$rc64" ] || why+=("exit status m32 $rc32, m64 $rc64")
  # 251 is -5, an internal error; above 128 and not a result code is a signal.
  case $rc32 in
    0|249|250|253|254|255) ;;
    251) why+=("internal error: $(grep -m1 'failed assertion' "$dir/m32/net_log" || true)") ;;
    *) why+=("exit status $rc32") ;;
  esac
  for doc in output error; do
    local a=$dir/m32/net_$doc.xml b=$dir/m64/net_$doc.xml
    [ -e "$a" ] || [ -e "$b" ] || continue
    if ! cmp -s <(sed 's/Compiled="[^"]*"/Compiled=""/' "$a" 2>/dev/null) \
                <(sed 's/Compiled="[^"]*"/Compiled=""/' "$b" 2>/dev/null); then
      why+=("$doc documents of m32 and m64 differ")
    fi
    if [ -s "$a" ] && command -v xmllint >/dev/null; then
      xmllint --noout "$a" 2>"$dir/xmllint_$doc" || why+=("$doc document not well-formed")
    fi
  done
  if [ "$rc32" != 251 ] && [ -s "$dir/m32/net_output.xml" ]; then
    python3 tests/checker/check_plan.py "$dir/m32/net_input.xml" "$dir/m32/net_output.xml" \
      --errors "$dir/m32/net_error.xml" >"$dir/check" 2>&1 ||
      why+=("checker: $(head -3 "$dir/check" | tr '\n' ';')")
  fi
  if [ ${#why[@]} -eq 0 ]; then
    echo "PASS $name"
    rm -rf "$dir"
  else
    local IFS='|'
    echo "FAIL $name: ${why[*]}"
  fi
}

generate_one() {
  # name = shape-switches-messages-seed
  local name=$1
  IFS=- read -r shape switches messages seed <<<"$name"
  mkdir -p "$work/inputs"
  python3 bench/gen_network.py --shape "$shape" --switches "$switches" --messages "$messages" \
    --seed "$seed" -o "$work/inputs/$name.xml"
  case_one "$name" "$work/inputs/$name.xml"
}

if [ "${1:-}" = --case ]; then
  case_one "$2" "$3"
  exit 0
elif [ "${1:-}" = --generated ]; then
  generate_one "$2"
  exit 0
fi

for program in "$m32" "$m64"; do
  [ -x "$program" ] || { echo "$program is not built" >&2; exit 1; }
done
command -v xmllint >/dev/null || echo "xmllint not installed: documents are not checked for well-formedness"
rm -rf "$work"
mkdir -p "$work"
count=${MORVIK_JOB_CASES:-300}
shapes=(line ring tree comb mesh)
{
  for e in examples/*.xml; do
    grep -q '<IRT_PlanningInput' "$e" && echo "--case example-$(basename "$e" .xml) $e"
  done
  # Generated networks that showed a fault, kept as they were generated.
  for e in tests/wholejob/data/*.xml; do
    echo "--case data-$(basename "$e" .xml) $e"
  done
  for ((i = 0; i < count; ++i)); do
    shape=${shapes[i % 5]}
    switches=$((10 + (i / 5 % 4) * 10))
    messages=$((switches + (i / 20 % 3) * switches / 2))
    echo "--generated $shape-$switches-$messages-$((i + 1))"
  done
} | xargs -P "${MORVIK_JOBS:-4}" -L 1 "$0" >"$work/results"
python3 bench/random_jobs.py --lines --seed 7 --count "${MORVIK_SMALL_CASES:-300}" \
  --jobs "${MORVIK_JOBS:-4}" --keep "$work/small" >>"$work/results"

known=tests/wholejob/known_faults.txt
failed=0
while read -r status name rest; do
  name=${name%:}
  listed=no
  [ -f "$known" ] && grep -qx "$name" <(sed 's/[[:space:]]*#.*//' "$known") && listed=yes
  if [ "$status" = PASS ]; then
    [ $listed = yes ] && echo "XPASS $name (listed as a known fault; remove it from $known)"
  elif [ $listed = yes ]; then
    echo "XFAIL $name: $rest"
  else
    echo "FAIL $name: $rest"
    failed=$((failed + 1))
  fi
done < <(sort "$work/results")
total=$(wc -l <"$work/results")
passed=$(grep -c '^PASS' "$work/results" || true)
echo "whole jobs: $total cases, $passed passed, $failed unexpected failures"
[ "$failed" = 0 ]
