#!/usr/bin/env python3
"""Checks that every include of a planner/ source runs downward: model/ includes only model/;
input/, route/, schedule/, preplan/ and output/ include model/ and their own folder; job/
includes every folder. A file directly in planner/ may not include planner/ at all. Prints each
offending include and exits 1 when there is one."""
import os
import re
import sys

STEPS = ("input", "route", "schedule", "preplan", "output")
ALLOWED = {"model": {"model"}, "job": {"model", "job", *STEPS}}
for step in STEPS:
    ALLOWED[step] = {"model", step}

INCLUDE = re.compile(r'^\s*#\s*include\s*"planner/([^"]*)"')


def main(argv):
    root = os.path.abspath(argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    planner = os.path.join(root, "planner")
    faults = []
    for folder, _, names in sorted(os.walk(planner)):
        for name in sorted(names):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, planner).split(os.sep)
            own = rel[0] if len(rel) > 1 else None
            allowed = ALLOWED.get(own, set())
            with open(path, encoding="utf-8") as f:
                for number, line in enumerate(f, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    target = match.group(1).split("/")
                    if len(target) < 2 or target[0] not in allowed:
                        faults.append("planner/%s:%d: includes planner/%s" %
                                      ("/".join(rel), number, match.group(1)))
    for fault in faults:
        print(fault)
    if own_unknown := [f for f in os.listdir(planner)
                       if os.path.isdir(os.path.join(planner, f)) and f not in ALLOWED]:
        for f in own_unknown:
            print("planner/%s/: a folder without a place in the include order" % f)
        return 1
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
