#!/usr/bin/env python3
"""Times two builds of orvane against each other on the same documents, alternating them.

Usage: bench/pair_builds.py [--rounds N] BEFORE AFTER DIR...
  BEFORE, AFTER  two orvane executables
  DIR            a directory holding data1.json (bench/e2e.sh keeps its documents in
                 build/bench/data/doc-*/ or $DATA_DIR)

Each round runs both once per directory, in turns that swap from round to round, under
/usr/bin/time for the peak RSS, their lines going to /dev/null (a pipe to this script would
cost more than the run). Prints, per document, the median wall times, the median of the
per-round ratios AFTER / BEFORE, and the median peak RSS of each divided by the document's size.
Both must first write the same bytes (compared once, through files); a difference stops the
script.
"""
import argparse
import filecmp
import os
import statistics
import subprocess
import sys
import tempfile
import time


def run(tool, directory):
    start = time.perf_counter()
    done = subprocess.run(["/usr/bin/time", "-f", "%M", tool], cwd=directory,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=False)
    wall = time.perf_counter() - start
    rss_kib = int(done.stderr.decode().strip().splitlines()[-1])
    return wall, rss_kib * 1024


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
    parser.add_argument("before")
    parser.add_argument("after")
    parser.add_argument("dirs", nargs="+")
    args = parser.parse_args()
    tools = {"before": os.path.abspath(args.before), "after": os.path.abspath(args.after)}
    for directory in args.dirs:
        size = os.path.getsize(os.path.join(directory, "data1.json"))
        if not same_output(tools, directory):
            sys.exit(f"{directory}: the two builds write different lines")
        runs = {name: [] for name in tools}
        for round_number in range(args.rounds):
            order = ["before", "after"] if round_number % 2 == 0 else ["after", "before"]
            for name in order:
                runs[name].append(run(tools[name], directory))
        before = statistics.median(w for w, _ in runs["before"])
        after = statistics.median(w for w, _ in runs["after"])
        ratio = statistics.median(a[0] / b[0] for a, b in zip(runs["after"], runs["before"]))
        rss_before = statistics.median(r for _, r in runs["before"]) / size
        rss_after = statistics.median(r for _, r in runs["after"]) / size
        print(f"{directory}: before {before:.3f} s, after {after:.3f} s, after / before (paired) "
              f"{ratio:.2f}; RSS / document before {rss_before:.2f}, after {rss_after:.2f}")


if __name__ == "__main__":
    main()
