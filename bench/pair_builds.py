#!/usr/bin/env python3
"""Times two builds of orvane against each other on the same documents, alternating them.

Usage: bench/pair_builds.py [--rounds N] [--pin CPU] [--before-prefix CMD] BEFORE AFTER DIR...
  BEFORE, AFTER  two orvane executables
  DIR            a directory holding data1.json (bench/e2e.sh keeps its documents in
                 build/bench/data/doc-*/ or $DATA_DIR)
  --pin CPU      run both on that one processor (taskset)
  --before-prefix CMD  run BEFORE under CMD, split at spaces (for instance
                 "prlimit --as=30000000000", which keeps a build with helper threads on its
                 single-threaded path)

Each round runs both once per directory, in turns that swap from round to round, their lines
going to /dev/null (a pipe to this script would cost more than the run). Prints, per document,
the median wall and processor times (user + system), the medians of the per-round ratios
AFTER / BEFORE of each, and the median peak RSS of each divided by the document's size. Both
must first write the same bytes (compared once, through files); a difference stops the script.
"""
import argparse
import filecmp
import os
import statistics
import subprocess
import sys
import tempfile
import time


def run(command, directory):
    """Wall time, processor time and peak RSS in bytes of one run of `command`."""
    start = time.perf_counter()
    child = subprocess.Popen(command, cwd=directory, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    _, _, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss * 1024


def same_output(tools, directory):
    with tempfile.TemporaryDirectory() as scratch:
        texts = []
        for name in ("before", "after"):
            path = os.path.join(scratch, name)
            with open(path, "wb") as out:
                subprocess.run([tools[name]], cwd=directory, stdout=out,
                               stderr=subprocess.DEVNULL, check=False)
            texts.append(path)
        return filecmp.cmp(texts[0], texts[1], shallow=False)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--pin", type=int)
    parser.add_argument("--before-prefix", default="")
    parser.add_argument("before")
    parser.add_argument("after")
    parser.add_argument("dirs", nargs="+")
    args = parser.parse_args()
    tools = {"before": os.path.abspath(args.before), "after": os.path.abspath(args.after)}
    pin = ["taskset", "-c", str(args.pin)] if args.pin is not None else []
    commands = {"before": pin + args.before_prefix.split() + [tools["before"]],
                "after": pin + [tools["after"]]}
    for directory in args.dirs:
        size = os.path.getsize(os.path.join(directory, "data1.json"))
        if not same_output(tools, directory):
            sys.exit(f"{directory}: the two builds write different lines")
        runs = {name: [] for name in tools}
        for round_number in range(args.rounds):
            order = ["before", "after"] if round_number % 2 == 0 else ["after", "before"]
            for name in order:
                runs[name].append(run(commands[name], directory))

        def median(name, field):
            return statistics.median(r[field] for r in runs[name])

        def paired(field):
            return statistics.median(a[field] / b[field]
                                     for a, b in zip(runs["after"], runs["before"]))

        print(f"{directory}: wall before {median('before', 0):.3f} s, after "
              f"{median('after', 0):.3f} s, after / before (paired) {paired(0):.3f}; "
              f"processor before {median('before', 1):.3f} s, after {median('after', 1):.3f} s, "
              f"after / before (paired) {paired(1):.3f}; RSS / document before "
              f"{median('before', 2) / size:.2f}, after {median('after', 2) / size:.2f}")


if __name__ == "__main__":
    main()
