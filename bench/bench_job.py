#!/usr/bin/env python3
"""Whole planning jobs on generated plants of growing size, run by the stand-alone program.

For each size the generator (bench/gen_network.py) writes a network, irt_plan plans it with
output and log (-o -l), and the benchmark reports the time of each step from the log's
"cpu time for" lines (lines of one step are summed over levels and components), the job's wall
and processor time, its peak memory (the child's maximum resident set), the number of output
entries (the message-port hops, <Msg> elements of the Switches section), the wall time outside
every logged step (start, fingerprints, teardown, exit) and, between successive
sizes, the growth exponent of each time against the number of hops: log(t2/t1) / log(h2/h1).
An exponent near 1 is linear in the hops, up to about 1.1 is n log n at these sizes.

The generator's fixed send times are left out (--keep-fixed keeps them): in plants of a
thousand switches and more some of them still end the job at the scheduler's overlap check
("illegal overlap", -5), and a benchmark needs jobs that plan.

    bench/bench_job.py [--program build/m64/irt_plan] [--shape plant]
                       [--sizes 100:200,1000:2000,10000:20000] [--rounds 1]
"""

import argparse
import math
import os
import re
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
STEP = re.compile(r"cpu time for (.*?):?\s+([0-9.]+)\s*$")
# The steps that the log nests: routing holds pass 0 and the rip-up, scheduling the passes of
# each component, so only these four add up to the job.
TOP_STEPS = ("parsing xml-input", "canonizing input", "routing", "scheduling",
             "canonizing output", "writing xml-output")


def run_job(program, directory, base):
    start = time.monotonic()
    child = subprocess.Popen([program, "-o", "-l", base], cwd=directory,
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.monotonic() - start
    code = os.waitstatus_to_exitcode(status)
    steps = {}
    with open(os.path.join(directory, base + "_log")) as log:
        for line in log:
            m = STEP.match(line.strip())
            if m:
                steps[m.group(1)] = steps.get(m.group(1), 0.0) + float(m.group(2))
    hops = 0
    output = os.path.join(directory, base + "_output.xml")
    if os.path.exists(output):
        with open(output) as doc:
            text = doc.read()
        tail = text[text.rfind("\n  <Switches>"):]
        hops = tail.count("<Msg ")
    outside = wall - sum(steps.get(s, 0.0) for s in TOP_STEPS)
    return {"code": code, "wall": wall, "outside": outside, "cpu": usage.ru_utime + usage.ru_stime,
            "peak_kb": usage.ru_maxrss, "steps": steps, "hops": hops}


def exponent(a, b, ha, hb):
    if a <= 0 or b <= 0 or ha <= 0 or hb <= ha:
        return None
    return math.log(b / a) / math.log(hb / ha)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", default=os.path.join(ROOT, "build", "m64", "irt_plan"))
    parser.add_argument("--shape", default="plant")
    parser.add_argument("--sizes", default="100:200,300:600,1000:2000,3000:6000,10000:20000")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--rounds", type=int, default=1, help="runs per size; the fastest counts")
    parser.add_argument("--keep-fixed", action="store_true")
    args = parser.parse_args()

    results = []
    with tempfile.TemporaryDirectory(prefix="bench_job_") as work:
        for size in args.sizes.split(","):
            switches, messages = (int(x) for x in size.split(":"))
            base = "net%d" % switches
            text = subprocess.run(
                [sys.executable, os.path.join(ROOT, "bench", "gen_network.py"), "--shape",
                 args.shape, "--switches", str(switches), "--messages", str(messages),
                 "--seed", str(args.seed)], check=True, capture_output=True, text=True).stdout
            if not args.keep_fixed:
                text = re.sub(r' Time="[0-9]+"', "", text)
            with open(os.path.join(work, base + "_input.xml"), "w") as f:
                f.write(text)
            best = None
            for _ in range(args.rounds):
                r = run_job(args.program, work, base)
                if best is None or r["wall"] < best["wall"]:
                    best = r
            best["switches"], best["messages"] = switches, messages
            results.append(best)
            print("%6d switches %6d messages: result %d, %d hops, wall %.3f s, cpu %.3f s, "
                  "peak %d kB" % (switches, messages, best["code"], best["hops"], best["wall"],
                                  best["cpu"], best["peak_kb"]), file=sys.stderr)

    steps = [s for s in TOP_STEPS if any(s in r["steps"] for r in results)]
    others = sorted({s for r in results for s in r["steps"]} - set(steps))
    print("| switches | messages | result | hops | " + " | ".join(steps) +
          " | outside the steps | wall s | cpu s | peak MB |")
    print("|" + "---|" * (len(steps) + 8))
    for r in results:
        print("| %d | %d | %d | %d | " % (r["switches"], r["messages"], r["code"], r["hops"]) +
              " | ".join("%.3f" % r["steps"].get(s, 0.0) for s in steps) +
              " | %.3f | %.3f | %.3f | %.1f |" % (r["outside"], r["wall"], r["cpu"],
                                                 r["peak_kb"] / 1024.0))
    print()
    print("Growth exponents against the hops (log of the time ratio over log of the hop ratio):")
    print()
    print("| from | to | hops ratio | " + " | ".join(steps) + " | wall | peak |")
    print("|" + "---|" * (len(steps) + 5))
    for a, b in zip(results, results[1:]):
        cells = []
        for s in steps + ["wall"]:
            x = a["wall"] if s == "wall" else a["steps"].get(s, 0.0)
            y = b["wall"] if s == "wall" else b["steps"].get(s, 0.0)
            e = exponent(x, y, a["hops"], b["hops"])
            cells.append("-" if e is None or x < 0.005 else "%.2f" % e)
        e = exponent(a["peak_kb"], b["peak_kb"], a["hops"], b["hops"])
        cells.append("-" if e is None else "%.2f" % e)
        print("| %d | %d | %.1f | " % (a["switches"], b["switches"],
                                       b["hops"] / max(a["hops"], 1)) + " | ".join(cells) + " |")
    if others:
        print()
        print("Nested steps (s): " + "; ".join(
            "%s: %s" % (s, ", ".join("%.3f" % r["steps"].get(s, 0.0) for r in results))
            for s in others))


if __name__ == "__main__":
    main()
