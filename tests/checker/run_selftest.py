#!/usr/bin/env python3
"""Self-test of the plan checker and of the network generator.

Usage: run_selftest.py [--read-input PATH]

1. Runs check_plan.py on every case of data/cases.json: a hand-written input and output, changed
   by the case's edits, and expects exactly the case's checks to fail (none for a correct plan).
2. With --read-input (the reader tool of a build, e.g. build/m64/tests/read_input), generates
   planning documents of every shape of bench/gen_network.py at a few sizes and seeds and expects
   the planner's input reader to accept each one without a notice (result 0) and each to be
   plannable (fixed frames that cannot collide, DFP stations on the near side of a ring); the
   small shapes likewise, a conflict on purpose only in the conflict shape and named there.
   Preplanning documents are checked to be well-formed XML with the preplanning root.

Exit status 0 when everything passed, 1 otherwise. Only Python's standard library is used.
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "data")
CHECKER = os.path.join(HERE, "check_plan.py")
GENERATOR = os.path.join(HERE, "..", "..", "bench", "gen_network.py")
SMALL_SHAPES = ("chords", "senders", "mixed", "dfpred", "dfpring", "fixed", "conflict", "sync")


def edited(name, edits):
    with open(os.path.join(DATA, name), encoding="utf-8") as f:
        text = f.read()
    for old, new in edits or []:
        if text.count(old) != 1:
            raise AssertionError("%s: edit text found %d times: %r" % (name, text.count(old), old))
        text = text.replace(old, new)
    return text


def failed_checks(stdout):
    return sorted({line.split(":", 1)[0] for line in stdout.splitlines()
                   if line and not line.startswith(("ok:", "note:"))})


def run_cases(tmp):
    with open(os.path.join(DATA, "cases.json"), encoding="utf-8") as f:
        cases = json.load(f)["cases"]
    bad = 0
    for i, case in enumerate(cases):
        paths = []
        for kind in ("input", "output"):
            path = os.path.join(tmp, "case%d.%s.xml" % (i, kind))
            with open(path, "w", encoding="utf-8") as f:
                f.write(edited(case[kind], case.get(kind + "_edits")))
            paths.append(path)
        args = [sys.executable, CHECKER] + paths
        if case.get("errors"):
            args += ["--errors", os.path.join(DATA, case["errors"])]
        result = subprocess.run(args, capture_output=True, text=True)
        got = failed_checks(result.stdout)
        want = sorted(case["expect"])
        status_ok = result.returncode == (1 if want else 0)
        if got != want or not status_ok:
            bad += 1
            print("FAIL %s: expected %s, got %s (exit %d)\n%s%s"
                  % (case["name"], want, got, result.returncode, result.stdout, result.stderr))
        else:
            print("ok   %s" % case["name"])
    return bad


def plannable(path, shape, switches):
    """What a generated document needs beyond the reader's checks to be plannable: fixed frames
    of one sender that cannot overlap (every cycle, spaced by more than a frame occupies a port)
    and, on a ring, DFP stations that the controller's shortest path reaches as one run."""
    root = ET.parse(path).getroot()
    g = root.find("Globals")
    blf = int(g.findtext("ByteLengthFactor"))
    overhead = int(g.findtext("FrameHeader")) + int(g.findtext("FrameTrailer"))
    gap = int(g.findtext("MinInterLsduGap")) + int(g.findtext("FramePreamble") or 0) * blf
    problems = []
    fixed = {}
    stations = {}
    for m in root.find("Messages").findall("Message"):
        if m.get("SFId") is not None:
            role = "Receiver" if m.findtext("Direction") == "outbound" else "Sender"
            stations.setdefault(m.get("MsgId"), set()).add(m.find(role).get("Switch"))
        for s in m.findall("Sender"):
            if s.get("Time") is None:
                continue
            if m.findtext("Reduction").strip() != "1" and shape not in SMALL_SHAPES:
                problems.append("fixed message %s not sent every cycle" % m.get("MsgId"))
            length = max(int(m.get("Length")), int(g.findtext("FrameMinDataLength")))
            fixed.setdefault(s.get("Switch"), []).append(
                (int(s.get("Time")), (overhead + length) * blf + gap, m.get("MsgId")))
    if fixed and shape == "mesh":
        problems.append("fixed send times in a mesh")
    conflict = "<!-- conflict:" in open(path, encoding="utf-8").read()
    if conflict != (shape == "conflict"):
        problems.append("a conflict on purpose %s" % ("missing" if not conflict else "outside "
                                                                                  "the conflict shape"))
    for sender, frames in fixed.items():
        if conflict:
            break
        frames.sort()
        for (t0, occ0, id0), (t1, _, id1) in zip(frames, frames[1:]):
            if t1 < t0 + occ0:
                problems.append("fixed messages %s and %s of %s overlap" % (id0, id1, sender))
    if shape == "ring":
        near = {"R%d" % i for i in range(1, (switches - 1) // 3 + 1)}
        for msg_id, names in stations.items():
            if not names <= near:
                problems.append("DFP message %s on the far side of the ring" % msg_id)
    return problems


def run_generator(tmp, read_input):
    bad = 0
    shapes = ("line", "ring", "tree", "comb", "plant", "mesh")
    for shape in shapes:
        for switches, messages in ((10, 20), (64, 150), (300, 600)):
            for seed in (1, 2):
                path = os.path.join(tmp, "gen_%s_%d_%d.xml" % (shape, switches, seed))
                subprocess.run([sys.executable, GENERATOR, "--shape", shape, "--switches",
                                str(switches), "--messages", str(messages), "--seed", str(seed),
                                "-o", path], check=True)
                result = subprocess.run([read_input, path], capture_output=True, text=True)
                if result.returncode != 0:
                    bad += 1
                    print("FAIL generated %s: reader result %d\n%s"
                          % (os.path.basename(path), result.returncode, result.stdout))
                for problem in plannable(path, shape, switches):
                    bad += 1
                    print("FAIL generated %s: %s" % (os.path.basename(path), problem))
                pre = path.replace(".xml", "_pre.xml")
                subprocess.run([sys.executable, GENERATOR, "--shape", shape, "--switches",
                                str(switches), "--messages", str(messages), "--seed", str(seed),
                                "--preplan", "-o", pre], check=True)
                if ET.parse(pre).getroot().tag != "IRT_PreplanningInput":
                    bad += 1
                    print("FAIL generated %s: not a preplanning document" % pre)
    # The small shapes: read without a notice, fixed frames of one sender apart except in a
    # conflict on purpose, which each conflict document names.
    for shape in SMALL_SHAPES:
        for switches, messages in ((4, 3), (8, 8), (16, 12)):
            for seed in (1, 2, 3):
                path = os.path.join(tmp, "gen_%s_%d_%d.xml" % (shape, switches, seed))
                subprocess.run([sys.executable, GENERATOR, "--shape", shape, "--switches",
                                str(switches), "--messages", str(messages), "--seed", str(seed),
                                "-o", path], check=True)
                result = subprocess.run([read_input, path], capture_output=True, text=True)
                if result.returncode != 0:
                    bad += 1
                    print("FAIL generated %s: reader result %d\n%s"
                          % (os.path.basename(path), result.returncode, result.stdout))
                for problem in plannable(path, shape, switches):
                    bad += 1
                    print("FAIL generated %s: %s" % (os.path.basename(path), problem))
    # Every shape gives the asked number of switches, up to the largest size.
    for shape in shapes:
        text = subprocess.run([sys.executable, GENERATOR, "--shape", shape, "--switches", "10000",
                               "--messages", "20000", "--seed", "1"],
                              check=True, capture_output=True, text=True).stdout
        count = len(ET.fromstring(text).find("Topology").find("Switches").findall("Switch"))
        if count != 10000:
            bad += 1
            print("FAIL generated %s of 10000 switches: %d switches" % (shape, count))
    print("%s generated documents" % ("ok  " if bad == 0 else "FAIL"))
    return bad


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--read-input", help="the reader tool of a build, to check generated inputs")
    args = ap.parse_args(argv)
    with tempfile.TemporaryDirectory() as tmp:
        bad = run_cases(tmp)
        if args.read_input:
            bad += run_generator(tmp, args.read_input)
    print("self-test %s" % ("passed" if bad == 0 else "FAILED: %d" % bad))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
