#!/usr/bin/env bash
# The export table of the Windows DLL, read from the file itself: exactly the six entries, each
# under its plain name at its ordinal (ordinal base 1).
#   check_exports.sh <objdump> <irt_planner.dll>
set -euo pipefail
objdump=$1
dll=$2
expected="1 IRTRunPreplanner
2 IRTRunScheduler
3 Preplanning
4 Scheduling
5 irt_planning
6 irtp_cleanup"
table=$("$objdump" -p "$dll")
base=$(sed -n 's/^Ordinal Base[[:space:]]*\([0-9]*\)$/\1/p' <<<"$table")
addresses=$(sed -n '/^Export Address Table -- /,/^$/p' <<<"$table" | grep -c 'Export RVA' || true)
# "[Ordinal/Name Pointer] Table" lists each name with its ordinal less the base.
names=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$table" |
  sed -n 's/^[[:space:]]*\[[[:space:]]*\([0-9]*\)\][[:space:]]*\(.*\)$/\1 \2/p' |
  while read -r index name; do echo "$((index + base)) $name"; done | sort -n)
status=0
[ "$base" = 1 ] || { echo "ordinal base is '$base', not 1"; status=1; }
[ "$addresses" = 6 ] || { echo "$addresses exported addresses, not 6"; status=1; }
if [ "$names" != "$expected" ]; then
  echo "exported names and ordinals:"
  echo "$names"
  echo "expected:"
  echo "$expected"
  status=1
fi
[ $status = 0 ] && echo "the six entries at their ordinals"
exit $status
