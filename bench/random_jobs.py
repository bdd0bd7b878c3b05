#!/usr/bin/env python3
"""Runs many small generated networks through the stand-alone program and sorts the outcomes.

Each case is a network of one of the small shapes of gen_network.py (SMALL_SHAPES), planned by
the 32-bit and the 64-bit build (and, with --asan, the sanitizer build), byte-compared between
m32 and m64 with the Compiled attribute masked, and its plan checked by
tests/checker/check_plan.py. Every case falls into one class (the first that applies):

  crash         a build ended by a signal or with an unknown exit status
  sanitizer     the sanitizer build reported an error, a leak or undefined behaviour
  internal      notice 40 or result -5
  differ        the m32 and m64 documents (or results) differ
  violation     the plan checker rejects the plan
  unreached     notice 39 for a receiver that the topology connects to a sender
  unnamed       an error result whose error document holds no error notice
  missed        a conflict on purpose that did not end with notice 77
  refused       a network feasible by construction (shape fixed) that did not plan
  planned       a plan (result 0 or -7) that the checker accepts
  error         an error result with a named notice (for conflicts on purpose: notice 77)

Not a timed test: run it by hand (a few thousand cases take minutes) to compare builds. The
inputs of every case outside planned and error, with their documents, are kept in
--keep/<class>/<case>. --lines prints one line per case as tests/wholejob/check_jobs.sh reads
them (PASS name, or FAIL name: reason). Only Python's standard library is used.
"""

import argparse
import concurrent.futures
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "checker"))
import check_plan  # noqa: E402
import gen_network  # noqa: E402

# Exit statuses of the program: its results 0, -1 .. -7 as an unsigned byte.
RESULTS = {0: 0, 255: -1, 254: -2, 253: -3, 252: -4, 251: -5, 250: -6, 249: -7}
CLASSES = ("crash", "sanitizer", "internal", "differ", "violation", "unreached", "unnamed",
           "missed",
           "refused", "planned", "error")
GOOD = ("planned", "error")
SANITIZER = re.compile(r"ERROR: (Address|Leak)Sanitizer|runtime error:|SUMMARY: \w+Sanitizer")
CONFLICT_NOTICE = "77"


def case_names(count, seed, shapes):
    """Case names shape-switches-messages-seed; the same arguments always give the same list."""
    rng = random.Random("random_jobs/%d" % seed)
    names = []
    for i in range(count):
        shape = shapes[i % len(shapes)]
        switches = rng.randint(4, 16)
        messages = rng.randint(2, 12)
        names.append("%s-%d-%d-%d" % (shape, switches, messages, seed * 100000 + i))
    return names


# As the asan test preset runs the programs: every allocation through the C runtime, so that
# LeakSanitizer sees the planner's leaks; UBSan stops at the first report.
SANITIZER_ENV = {"MORVIK_LEAKLEVEL": "-2", "ASAN_OPTIONS": "detect_leaks=1:abort_on_error=0",
                 "UBSAN_OPTIONS": "print_stacktrace=1:halt_on_error=1"}


def run_program(program, folder, env=None):
    os.makedirs(folder, exist_ok=True)
    proc = subprocess.run([program, "-o", "-l", "net"], cwd=folder, stdin=subprocess.DEVNULL,
                          env=dict(os.environ, **env) if env else None,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                          errors="replace")
    docs = {}
    for doc in ("output", "error"):
        path = os.path.join(folder, "net_%s.xml" % doc)
        if os.path.exists(path):
            with open(path, encoding="utf-8", errors="replace") as f:
                docs[doc] = re.sub(r'Compiled="[^"]*"', 'Compiled=""', f.read())
    return proc.returncode, proc.stdout + proc.stderr, docs


def notices(folder):
    path = os.path.join(folder, "net_error.xml")
    try:
        return check_plan.read_notices(path)
    except Exception:  # an unreadable error document counts as one without notices
        return []


def check(folder, found):
    try:
        net = check_plan.Network(os.path.join(folder, "net_input.xml"))
        plan = check_plan.Plan(os.path.join(folder, "net_output.xml"))
    except Exception as e:  # noqa: BLE001 - any reading fault is a violation of the format
        return ["unreadable: %s" % e]
    failures = check_plan.Checker(net, plan, found, False).run()
    return ["%s: %s" % f for f in failures]


def falsely_unreached(folder, found):
    """The receivers that notice 39 names although a link path joins them to a sender."""
    net = check_plan.Network(os.path.join(folder, "net_input.xml"))
    links = {}
    for (a, _), (b, _, _) in net.far.items():
        links.setdefault(a, set()).add(b)
    wrong = []
    for n in found:
        m = net.messages.get(int(n.get("Msg", "0") or 0)) if n.get("Nr") == "39" else None
        if m is None:
            continue
        seen = {s for s, _ in m.senders}
        queue = list(seen)
        while queue:
            for b in links.get(queue.pop(), ()):
                if b not in seen:
                    seen.add(b)
                    queue.append(b)
        if n.get("Switch") in seen:
            wrong.append("%s of message %s" % (n.get("Switch"), n.get("Msg")))
    return wrong


def classify(name, programs, work):
    """(class, reason) of one case; its folder stays in work/name."""
    shape, switches, messages, seed = name.split("-")
    text = gen_network.small_document(shape, int(switches), int(messages), int(seed))
    base = os.path.join(work, name)
    runs = {}
    for build, program in programs.items():
        folder = os.path.join(base, build)
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "net_input.xml"), "w", encoding="utf-8",
                  newline="\n") as f:
            f.write(text)
        runs[build] = run_program(program, folder, SANITIZER_ENV if build == "asan" else None)
    for build, (rc, _, _) in runs.items():
        if rc < 0 or rc not in RESULTS and build != "asan":
            return "crash", "%s exit status %d" % (build, rc)
    if "asan" in runs:
        found = SANITIZER.search(runs["asan"][1])
        if found:
            return "sanitizer", "asan: %s" % found.group(0)
        if runs["asan"][0] != runs["m64"][0]:
            return "differ", "results asan %d, m64 %d" % (runs["asan"][0], runs["m64"][0])
    m32 = os.path.join(base, "m32")
    found = notices(m32)
    numbers = [n.get("Nr") for n in found]
    result = RESULTS[runs["m32"][0]]
    if result == -5 or "40" in numbers:
        return "internal", "result %d, notices %s" % (result, ",".join(numbers))
    if runs["m32"][0] != runs["m64"][0]:
        return "differ", "results m32 %d, m64 %d" % (result, RESULTS[runs["m64"][0]])
    for doc in ("output", "error"):
        if runs["m32"][2].get(doc) != runs["m64"][2].get(doc):
            return "differ", "%s documents of m32 and m64 differ" % doc
    # A job that ends before its plan is written leaves the output document empty.
    if runs["m32"][2].get("output"):
        failures = check(m32, found)
        if failures:
            return "violation", "; ".join(failures[:3])
    wrong = falsely_unreached(m32, found)
    if wrong:
        return "unreached", "notice 39 for reachable %s" % ", ".join(wrong[:4])
    errors = [n.get("Nr") for n in found if n.get("Type") == "Error"]
    if result not in (0, -7) and not errors:
        return "unnamed", "result %d without an error notice" % result
    if shape == "conflict":
        if CONFLICT_NOTICE not in errors:
            return "missed", "result %d, notices %s" % (result, ",".join(numbers) or "none")
        return "error", "notice %s" % CONFLICT_NOTICE
    if result not in (0, -7):
        if shape == "fixed":
            return "refused", "result %d, notices %s" % (result, ",".join(numbers))
        return "error", "result %d, notices %s" % (result, ",".join(errors))
    return "planned", "result %d" % result


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--count", type=int, default=3000, help="number of cases (default 3000)")
    ap.add_argument("--seed", type=int, default=1, help="seed of the case list (default 1)")
    ap.add_argument("--shapes", default=",".join(gen_network.SMALL_SHAPES),
                    help="comma-separated shapes (default: all small shapes)")
    ap.add_argument("--build", default=os.path.join(ROOT, "build"),
                    help="folder of the builds m32, m64 and asan (default build/)")
    ap.add_argument("--asan", action="store_true", help="also run the sanitizer build")
    ap.add_argument("--jobs", type=int, default=3, help="cases run at once (default 3)")
    ap.add_argument("--keep", default=os.path.join(ROOT, "build", "random_jobs"),
                    help="folder for the kept cases (default build/random_jobs)")
    ap.add_argument("--lines", action="store_true",
                    help="one PASS or FAIL line per case instead of the summary")
    args = ap.parse_args(argv)
    shapes = [s for s in args.shapes.split(",") if s]
    for s in shapes:
        if s not in gen_network.SMALL_SHAPES:
            ap.error("unknown shape %s" % s)
    programs = {b: os.path.abspath(os.path.join(args.build, b, "irt_plan"))
                for b in ("m32", "m64") + (("asan",) if args.asan else ())}
    for program in programs.values():
        if not os.access(program, os.X_OK):
            ap.error("%s is not built" % program)
    names = case_names(args.count, args.seed, shapes)
    work = tempfile.mkdtemp(prefix="random_jobs_")
    counts = {}
    try:
        with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
            futures = {pool.submit(classify, n, programs, work): n for n in names}
            for future in concurrent.futures.as_completed(futures):
                name = futures[future]
                try:
                    cls, reason = future.result()
                except Exception as e:  # noqa: BLE001 - a fault of this script, kept as such
                    cls, reason = "crash", "random_jobs.py: %r" % e
                shape = name.split("-")[0]
                counts.setdefault(shape, {}).setdefault(cls, 0)
                counts[shape][cls] += 1
                if cls not in GOOD:
                    dest = os.path.join(args.keep, cls, name)
                    shutil.rmtree(dest, ignore_errors=True)
                    if os.path.isdir(os.path.join(work, name)):
                        shutil.copytree(os.path.join(work, name), dest)
                        with open(os.path.join(dest, "reason"), "w", encoding="utf-8") as f:
                            f.write(reason + "\n")
                shutil.rmtree(os.path.join(work, name), ignore_errors=True)
                if args.lines:
                    if cls in GOOD:
                        print("PASS %s" % name, flush=True)
                    else:
                        print("FAIL %s: %s: %s" % (name, cls, reason), flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if args.lines:
        return 0
    width = max(len(s) for s in shapes + ["shape"])
    used = [c for c in CLASSES if any(c in counts.get(s, {}) for s in shapes)]
    print("%-*s %s" % (width, "shape", " ".join("%9s" % c for c in used)))
    for s in shapes + ["all"]:
        row = counts.get(s, {}) if s != "all" else {
            c: sum(counts.get(x, {}).get(c, 0) for x in shapes) for c in used}
        print("%-*s %s" % (width, s, " ".join("%9d" % row.get(c, 0) for c in used)))
    bad = sum(n for s in counts.values() for c, n in s.items() if c not in GOOD)
    print("%d cases, %d outside planned and error; kept in %s" % (len(names), bad, args.keep))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
