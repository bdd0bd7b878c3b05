#!/usr/bin/env bash
# Whole jobs of the Windows build under Wine against the 32-bit reference build: every example
# (planning and preplanning inputs), the kept networks of tests/wholejob/data and the generated
# networks of check_jobs.sh, each planned by
#  - irt_plan.exe and rundll32.exe irt_planner.dll,IRTRunScheduler (or IRTRunPreplanner) with the
#    argument string "dir,input,output,error,log", against the reference build's irt_plan
#    (build/m32);
#  - the buffer entry (Scheduling or Preplanning) through irt_buffer_host.exe, against the
#    reference build's irt_buffer_host (a buffer job names its input otherwise);
# every Windows run must end with its reference's exit status (a negative result ends the
# rundll32 process with that code) and write output and error documents byte-equal to its
# reference's (the Compiled attribute, the build's time, masked).
# MORVIK_JOB_CASES sets the number of generated networks (default 300), MORVIK_JOBS the number
# of cases run at once (default 4).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
work=build/wholejob-win32
ref=$root/build/m32/irt_plan
ref_buffer=$root/build/m32/irt_buffer_host
win=$root/build/win32
export WINEPREFIX=${WINEPREFIX:-$win/wineprefix}
export WINEDEBUG=-all

same_document() {
  cmp -s <(sed 's/Compiled="[^"]*"/Compiled=""/' "$1" 2>/dev/null) \
         <(sed 's/Compiled="[^"]*"/Compiled=""/' "$2" 2>/dev/null)
}

case_one() {
  local name=$1 input=$2 dir=$root/$work/cases/$1
  local preplan=no
  grep -q '<IRT_PreplanningInput' "$input" && preplan=yes
  local option=() buffer=Scheduling entry=IRTRunScheduler
  if [ $preplan = yes ]; then option=(-p); buffer=Preplanning; entry=IRTRunPreplanner; fi
  rm -rf "$dir"
  local way
  for way in ref ref_buffer exe buffer rundll; do
    mkdir -p "$dir/$way"
    cp "$input" "$dir/$way/net_input.xml"
  done
  local rc_ref rc_ref_buffer rc_exe rc_buffer rc_rundll why=()
  (cd "$dir/ref" && "$ref" "${option[@]}" -o -l net </dev/null >stdout 2>&1) && rc_ref=0 || rc_ref=$?
  (cd "$dir/ref_buffer" && "$ref_buffer" $buffer net_input.xml net_output.xml net_error.xml \
    </dev/null >stdout 2>&1) && rc_ref_buffer=0 || rc_ref_buffer=$?
  (cd "$dir/exe" && wine "$win/irt_plan.exe" "${option[@]}" -o -l net </dev/null >stdout 2>&1) &&
    rc_exe=0 || rc_exe=$?
  (cd "$dir/buffer" && wine "$win/irt_buffer_host.exe" $buffer net_input.xml net_output.xml \
    net_error.xml </dev/null >stdout 2>&1) && rc_buffer=0 || rc_buffer=$?
  (cd "$dir/rundll" && wine rundll32.exe "$win/irt_planner.dll,$entry" \
    "$dir/rundll,net_input.xml,net_output.xml,net_error.xml,net_log" </dev/null >stdout 2>&1) &&
    rc_rundll=0 || rc_rundll=$?
  for way in exe buffer rundll; do
    local against=ref
    [ $way = buffer ] && against=ref_buffer
    local rc_var=rc_$way rc_against=rc_$against
    [ "${!rc_var}" = "${!rc_against}" ] ||
      why+=("$way exit status ${!rc_var}, reference ${!rc_against}")
    local doc
    for doc in output error; do
      local a=$dir/$against/net_$doc.xml b=$dir/$way/net_$doc.xml
      if [ -e "$a" ] && [ -e "$b" ]; then
        same_document "$a" "$b" || why+=("$way $doc document differs")
      elif [ -e "$a" ] || [ -e "$b" ]; then
        why+=("$way $doc document written by one side only")
      fi
    done
  done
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

for program in "$ref" "$ref_buffer" "$win/irt_plan.exe" "$win/irt_buffer_host.exe" "$win/irt_planner.dll"; do
  [ -f "$program" ] || { echo "$program is not built" >&2; exit 1; }
done
rm -rf "$work"
mkdir -p "$work"
# The prefix and its server are made once, before the cases start at once.
wine cmd /c exit >/dev/null 2>&1 || true
count=${MORVIK_JOB_CASES:-300}
shapes=(line ring tree comb mesh)
{
  for e in examples/*.xml; do
    grep -q '<IRT_PlanningInput\|<IRT_PreplanningInput' "$e" &&
      echo "--case example-$(basename "$e" .xml) $e"
  done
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

sort "$work/results" | grep -v '^PASS' || true
total=$(wc -l <"$work/results")
passed=$(grep -c '^PASS' "$work/results" || true)
echo "whole jobs under Wine: $total cases, $passed byte-equal to the reference in every way"
[ "$passed" = "$total" ]
