#!/usr/bin/env python3
"""End-to-end timing of orvane against general JSON tools on the same documents.

Usage: e2e.py --orvane BIN --peer BIN [--floor BIN] [--rounds N] [--skip NAME ...] [--json OUT]
              [--label TEXT] DIR [DIR ...]

Each DIR holds a data1.json. For each document the runs are paired and interleaved: every
round runs orvane, the RapidJSON peer, the scan floor (a program that maps the file and reads
every byte once; with --floor), jq and python once each, in that order, in the document's
directory with standard output to /dev/null. Each run's wall time comes from a
monotonic clock around the child, its CPU time and peak RSS from wait4's rusage for that child
alone. (A child's peak RSS starts from this script's own, about 20 MiB, when it is forked:
smaller figures are not the child's.) The document is read once before the rounds so that
every run sees a warm page cache.

Before timing, orvane's output is checked: exit status 0, first line "true", and its zone line
equal to the RapidJSON peer's (or, failing that, of the same length within 5%: the peer reads
numbers with RapidJSON's default, not full, precision, so some 17-digit doubles print one unit
off in the last digit). orvane is also run once under an address-space limit of twice the
document plus 64 MiB, and its result reported.

The figures are set against these targets (paired medians): orvane's wall time at most 0.2 of
the RapidJSON peer's and at most 3 times the scan floor's; its peak RSS at most 1.3 times the
document.
"""

import argparse
import json
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time

# The python peer: load the document whole, then the zone rows in the tool's text form, written
# once. Numbers follow the same rule as the tool: shortest digits, plain for exponents -4..5.
PYTHON_PEER = r'''
import json, sys

def number(x):
    if isinstance(x, int) and -1000000 < x < 1000000:
        return str(x)
    x = float(x)
    if x != x:
        return "NaN"
    sign = "-" if (x < 0 or (x == 0 and str(x)[0] == "-")) else ""
    x = abs(x)
    if x == float("inf"):
        return sign + "Inf"
    if x == 0:
        return sign + "0"
    text = repr(x)
    mantissa, _, exp = text.partition("e")
    whole, _, frac = mantissa.partition(".")
    digits = (whole + frac).lstrip("0")
    point = len(whole) + (int(exp) if exp else 0) - (len(whole + frac) - len((whole + frac).lstrip("0")))
    digits = digits.rstrip("0") or "0"
    e = point - 1
    if e < -4 or e >= 6:
        body = digits[0] + ("." + digits[1:] if len(digits) > 1 else "")
        return sign + body + "e" + ("-" if e < 0 else "+") + ("%02d" % abs(e))
    if point <= 0:
        return sign + "0." + "0" * (-point) + digits
    if len(digits) <= point:
        return sign + digits + "0" * (point - len(digits))
    return sign + digits[:point] + "." + digits[point:]

def text(v):
    if v is None:
        return "<nil>"
    if v is True:
        return "true"
    if v is False:
        return "false"
    if isinstance(v, str):
        return v
    if isinstance(v, (int, float)):
        return number(v)
    if isinstance(v, list):
        return "[" + " ".join(text(x) for x in v) + "]"
    return "map[" + " ".join(k + ":" + text(v[k]) for k in sorted(v)) + "]"

with open("data1.json", "rb") as f:
    document = json.load(f)
sys.stdout.write("true\n")
sys.stdout.flush()
zone = document.get("zone") if isinstance(document, dict) else None
rows = zone.get("rows") if isinstance(zone, dict) else None
line = " ".join(text(r) for r in rows) if isinstance(rows, list) else ""
sys.stdout.buffer.write((line + "\n").encode("utf-8", "surrogatepass"))
'''


def commands(orvane, peer, floor):
    return [
        ("orvane", [orvane]),
        ("rapidjson", [peer]),
        ("floor", [floor]),
        ("jq", ["jq", "-c", ".zone.rows", "data1.json"]),
        ("python", [sys.executable, "-c", PYTHON_PEER]),
    ]


def run_once(argv, cwd, stdout=subprocess.DEVNULL, address_space=None, stderr=None):
    def limit():
        resource.setrlimit(resource.RLIMIT_AS, (address_space, address_space))

    start = time.perf_counter()
    child = subprocess.Popen(argv, cwd=cwd, stdin=subprocess.DEVNULL, stdout=stdout,
                             stderr=stderr,
                             preexec_fn=limit if address_space else None)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    return {
        "status": child.returncode,
        "wall": wall,
        "cpu": usage.ru_utime + usage.ru_stime,
        "rss_kib": usage.ru_maxrss,
    }


def warm(path):
    with open(path, "rb") as f:
        while f.read(1 << 24):
            pass


def output_of(argv, cwd, scratch, name):
    path = os.path.join(scratch, name + ".out")
    with open(path, "wb") as out:
        result = run_once(argv, cwd, stdout=out)
    return result, path


def split_first_line(path):
    with open(path, "rb") as f:
        first = f.readline()
        rest_size = os.fstat(f.fileno()).st_size - len(first)
    return first, rest_size


def same_bytes(a, b):
    if os.path.getsize(a) != os.path.getsize(b):
        return False
    with open(a, "rb") as fa, open(b, "rb") as fb:
        while True:
            x = fa.read(1 << 24)
            y = fb.read(1 << 24)
            if x != y:
                return False
            if not x:
                return True


def differing_bytes(a, b):
    """The number of places where two files of one size differ, or None for different sizes."""
    if os.path.getsize(a) != os.path.getsize(b):
        return None
    count = 0
    with open(a, "rb") as fa, open(b, "rb") as fb:
        while True:
            x = fa.read(1 << 24)
            y = fb.read(1 << 24)
            if not x:
                return count
            if x != y:
                xor = int.from_bytes(x, "little") ^ int.from_bytes(y, "little")
                count += len(x) - xor.to_bytes(len(x), "little").count(0)


def verify(directory, cmds, skip):
    """Checks orvane's output against the peers; returns a list of lines to report."""
    notes = []
    with tempfile.TemporaryDirectory(prefix="orvane-e2e-") as scratch:
        orv, orv_path = output_of(cmds[0][1], directory, scratch, "orvane")
        first, orv_rest = split_first_line(orv_path)
        if orv["status"] != 0:
            raise SystemExit(f"orvane exited with {orv['status']} on {directory}")
        if first != b"true\n":
            raise SystemExit(f"orvane's first line is {first[:40]!r}, not 'true' on {directory}")
        notes.append(f"orvane: exit 0, first line 'true', zone line {orv_rest} bytes")
        limit = 2 * os.path.getsize(os.path.join(directory, "data1.json")) + (64 << 20)
        with open(os.path.join(scratch, "limited.err"), "w+b") as err:
            limited = run_once(cmds[0][1], directory, address_space=limit, stderr=err)
            err.seek(0)
            report = err.readline().decode("utf-8", "replace").strip()
        notes.append(f"orvane under an address-space limit of 2 x document + 64 MiB "
                     f"({limit / 2**20:.0f} MiB): exit status {limited['status']} "
                     f"({'met' if limited['status'] == 0 else 'MISSED: ' + report})")
        for name, argv in cmds[1:]:
            if name in skip:
                continue
            res, path = output_of(argv, directory, scratch, name)
            if res["status"] != 0:
                raise SystemExit(f"{name} exited with {res['status']} on {directory}")
            if name == "floor":
                notes.append("floor: exit 0")
            elif name == "jq":
                notes.append(f"jq: exit 0, {os.path.getsize(path)} bytes (JSON text, not compared)")
            elif same_bytes(orv_path, path):
                notes.append(f"{name}: output byte-identical to orvane's")
            else:
                _, rest = split_first_line(path)
                differing = differing_bytes(orv_path, path)
                ratio = orv_rest / rest if rest else float("inf")
                ok = abs(ratio - 1) <= 0.05
                notes.append(f"{name}: output differs; zone line {rest} bytes, "
                             f"orvane/{name} size {ratio:.3f} ({'within' if ok else 'OUTSIDE'} 5%)"
                             + (f", {differing} bytes differ in place" if differing is not None
                                else ""))
                if name == "rapidjson" and not ok:
                    raise SystemExit("orvane's zone line is not comparable with the peer's")
            os.remove(path)
    return notes


def median(values):
    return statistics.median(values) if values else float("nan")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--orvane", required=True)
    parser.add_argument("--peer", required=True)
    parser.add_argument("--floor", help="the scan-floor program; left out when not given")
    parser.add_argument("--label", default="", help="names the documents in the summary lines")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--skip", action="append", default=[], help="peer name to leave out")
    parser.add_argument("--json", help="write the raw runs here")
    parser.add_argument("dirs", nargs="+")
    args = parser.parse_args()

    if not args.floor:
        args.skip.append("floor")
    cmds = commands(os.path.abspath(args.orvane), os.path.abspath(args.peer),
                    os.path.abspath(args.floor) if args.floor else "")
    active = [(n, a) for n, a in cmds if n not in args.skip]
    raw = {}
    for directory in args.dirs:
        document = os.path.join(directory, "data1.json")
        size = os.path.getsize(document)
        warm(document)
        print(f"\n## {document}: {size} bytes ({size / 2**20:.1f} MiB), {args.rounds} rounds",
              flush=True)
        for note in verify(directory, cmds, set(args.skip)):
            print("  check: " + note, flush=True)
        runs = {n: [] for n, _ in active}
        for round_index in range(args.rounds):
            for name, argv in active:
                r = run_once(argv, directory)
                if r["status"] != 0:
                    raise SystemExit(f"{name} exited with {r['status']} in round {round_index + 1}")
                runs[name].append(r)
            print(f"  round {round_index + 1}: " + "  ".join(
                f"{n} {runs[n][-1]['wall']:.2f}s/{runs[n][-1]['rss_kib'] / 1024:.0f}MiB"
                for n, _ in active), flush=True)
        raw[document] = {"size": size, "runs": runs}

        orv = runs["orvane"]
        print()
        print("| tool | wall s (median) | cpu s (median) | peak RSS MiB (median) | RSS / doc "
              "| orvane/tool wall, ratio of medians | orvane/tool wall, median of paired ratios |")
        print("|---|---|---|---|---|---|---|")
        for name, _ in active:
            rs = runs[name]
            wall = median([r["wall"] for r in rs])
            cpu = median([r["cpu"] for r in rs])
            rss = median([r["rss_kib"] for r in rs]) * 1024
            paired = median([o["wall"] / r["wall"] for o, r in zip(orv, rs)])
            ratio = median([o["wall"] for o in orv]) / wall
            print(f"| {name} | {wall:.3f} | {cpu:.3f} | {rss / 2**20:.1f} | {rss / size:.2f} "
                  f"| {ratio:.3f} | {paired:.3f} |")
        print()
        summary = [f"summary: {args.label or directory} {size / 2**20:.0f} MiB",
                   f"orvane {median([o['wall'] for o in orv]):.3f} s "
                   f"(cpu {median([o['cpu'] for o in orv]):.3f} s)"]
        if "rapidjson" in runs:
            paired = median([o["wall"] / r["wall"] for o, r in zip(orv, runs["rapidjson"])])
            paired_cpu = median([o["cpu"] / r["cpu"] for o, r in zip(orv, runs["rapidjson"])])
            print(f"  target time: orvane/rapidjson wall (paired median) {paired:.3f} "
                  f"(cpu {paired_cpu:.3f}) vs <= 0.2: {'met' if paired <= 0.2 else 'MISSED'}")
            summary += [f"rapidjson {median([r['wall'] for r in runs['rapidjson']]):.3f} s",
                        f"orvane/rapidjson {paired:.3f} (cpu {paired_cpu:.3f})"]
        if "floor" in runs:
            paired = median([o["wall"] / r["wall"] for o, r in zip(orv, runs["floor"])])
            paired_cpu = median([o["cpu"] / max(r["cpu"], 1e-3) for o, r in zip(orv, runs["floor"])])
            print(f"  target floor: orvane/floor wall (paired median) {paired:.2f} "
                  f"(cpu {paired_cpu:.2f}) vs <= 3: {'met' if paired <= 3 else 'MISSED'}")
            summary += [f"floor {median([r['wall'] for r in runs['floor']]):.3f} s",
                        f"orvane/floor {paired:.2f} (cpu {paired_cpu:.2f})"]
        rss_ratio = median([o["rss_kib"] for o in orv]) * 1024 / size
        print(f"  target memory: orvane peak RSS / doc {rss_ratio:.2f} vs <= 1.3: "
              f"{'met' if rss_ratio <= 1.3 else 'MISSED'}", flush=True)
        summary.append(f"RSS/doc {rss_ratio:.2f}")
        if "rapidjson" in runs:
            peer_rss = median([r["rss_kib"] for r in runs["rapidjson"]]) * 1024 / size
            summary.append(f"peer RSS/doc {peer_rss:.2f}")
        print("  " + "; ".join(summary), flush=True)
    if args.json:
        with open(args.json, "w") as f:
            json.dump(raw, f, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
