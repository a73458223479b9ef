#!/usr/bin/env python3
"""Whole runs of orvane on one zone row that is a map of very many keys.

Usage: bench/many_keys.py [--sizes 10000,100000,1000000] [--kinds KIND,...] [--rounds N] BUILD_DIR

For each kind of keys and each size, writes {"zone":{"rows":[{...}]}} into a temporary
directory, runs BUILD_DIR/orvane there (its line written to a file) and prints the best wall
time and the best processor time (user and system) of the rounds, each with its ratio to the
same kind at the size before: a time that grows with the keys, not with their square, grows
about tenfold from one size to the next. Then the peak RSS of the last round over the
document's size, as GNU time (/usr/bin/time) reports it ("-" without it: the peak a parent
reads of its child counts the parent's own memory, which holds the document). Documents under a million keys run more rounds (up to
50), their times being short. Each run must end with status 0 and print the line the map stands
for (each key once, in byte order, with its last value); a run that does not stops the script.

The kinds:
  distinct   k0, k1, k2, ...
  colliding  aa0000000zz, aa0000001zz, ...: one length, the same first and last two bytes
  case       case variants of one 20-letter word, its last letters varying first
  prefix     p (100 times) followed by 0, 1, 2, ...: keys alike in their first 100 bytes
  equal      one key, every time
  mix        distinct, colliding and case keys in turn, every fourth key one given before
  nested     distinct keys in a map two levels down in the row: [{"m":{...}}]

Every member's value is its place in the map, so the last of a repeated key shows in the line.
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time

WORD = "configurationsection"
assert len(WORD) == 20


def case_variant(i):
    letters = list(WORD)
    for bit in range(len(letters)):
        if i >> bit & 1:
            place = len(letters) - 1 - bit
            letters[place] = letters[place].upper()
    return "".join(letters)


def keys_of(kind, n):
    if kind in ("distinct", "nested"):
        return ["k%d" % i for i in range(n)]
    if kind == "colliding":
        return ["aa%07dzz" % i for i in range(n)]
    if kind == "case":
        return [case_variant(i) for i in range(n)]
    if kind == "prefix":
        return ["p" * 100 + "%d" % i for i in range(n)]
    if kind == "equal":
        return ["k"] * n
    if kind == "mix":
        keys = []
        for i in range(n):
            turn = i % 4
            if turn == 0:
                keys.append("k%d" % i)
            elif turn == 1:
                keys.append("aa%07dzz" % i)
            elif turn == 2:
                keys.append(case_variant(i))
            else:
                keys.append(keys[i // 2])
        return keys
    raise ValueError(kind)


KINDS = ["distinct", "colliding", "case", "prefix", "equal", "mix", "nested"]
GNU_TIME = "/usr/bin/time"


def document(kind, n):
    keys = keys_of(kind, n)
    body = ",".join('"%s":%d' % (key, i) for i, key in enumerate(keys)).encode()
    row = b"{" + body + b"}"
    last = {}
    for i, key in enumerate(keys):
        last[key] = i
    line = b"map[" + " ".join("%s:%d" % (key, last[key]) for key in sorted(last)).encode() + b"]"
    if kind == "nested":
        row = b'[{"m":' + row + b"}]"
        line = b"[map[m:" + line + b"]]"
    return b'{"zone":{"rows":[' + row + b"]}}", b"true\n" + line + b"\n"


def run(tool, directory, peak=False):
    """One run: its wall time, its processor time (user and system), exit status, standard output,
    standard error and, with `peak` and GNU time, its peak RSS in bytes (else None)."""
    out_path = os.path.join(directory, "line")
    err_path = os.path.join(directory, "err")
    peak_path = os.path.join(directory, "peak")
    command = [tool]
    if peak and os.access(GNU_TIME, os.X_OK):
        command = [GNU_TIME, "-f", "%M", "-o", peak_path, tool]
    with open(out_path, "wb") as out, open(err_path, "wb") as err:
        start = time.perf_counter()
        child = subprocess.Popen(command, cwd=directory, stdout=out, stderr=err)
        _, status, usage = os.wait4(child.pid, 0)
        wall = time.perf_counter() - start
        child.returncode = os.waitstatus_to_exitcode(status)  # reaped here, for its usage
    rss = None
    if len(command) > 1:
        with open(peak_path) as report:
            rss = int(report.read().split()[-1]) * 1024
    with open(out_path, "rb") as line, open(err_path, "rb") as report:
        return (wall, usage.ru_utime + usage.ru_stime, child.returncode, line.read(),
                report.read(), rss)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sizes", default="10000,100000,1000000")
    parser.add_argument("--kinds", default=",".join(KINDS))
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("build_dir")
    args = parser.parse_args()
    tool = os.path.abspath(os.path.join(args.build_dir, "orvane"))
    sizes = [int(size) for size in args.sizes.split(",")]
    kinds = args.kinds.split(",")
    print(f"{'kind':<10} {'keys':>9} {'MiB':>7} {'wall s':>8} {'growth':>7} {'cpu s':>8} "
          f"{'growth':>7} {'peak/doc':>8}")
    with tempfile.TemporaryDirectory() as scratch:
        for kind in kinds:
            before = None
            for n in sizes:
                data, expected = document(kind, n)
                with open(os.path.join(scratch, "data1.json"), "wb") as out:
                    out.write(data)
                # Small documents run more often: their times are short and swing more.
                rounds = max(args.rounds, min(50, 1000000 // n))
                best = None
                for round_ in range(rounds):
                    wall, cpu, status, text, err, rss = run(tool, scratch, round_ == rounds - 1)
                    if status != 0:
                        sys.exit(f"{kind} {n}: status {status}: {err[:200]!r}")
                    if text != expected:
                        sys.exit(f"{kind} {n}: the line differs from the map's members")
                    best = (wall, cpu) if best is None else (min(best[0], wall), min(best[1], cpu))
                growth = [f"{now / then:.2f}" for now, then in zip(best, before)] if before \
                    else ["-", "-"]
                peak = f"{rss / len(data):.2f}" if rss is not None else "-"
                print(f"{kind:<10} {n:>9} {len(data) / 2**20:>7.1f} {best[0]:>8.3f} "
                      f"{growth[0]:>7} {best[1]:>8.3f} {growth[1]:>7} {peak:>8}", flush=True)
                before = best


if __name__ == "__main__":
    main()
