#!/usr/bin/env python3
"""Sets the in-memory benchmarks beside a general SIMD parser's, on the same documents.

Usage: bench/yardstick.py [--rounds N] [--mb MB] [--shape SHAPE]... BUILD_DIR
  BUILD_DIR  a build with the benchmarks and simd_parse_bench (which needs libsimdjson-dev)
  --shape    zone, deep, doubles or texts (default: all four), generated in memory, MB MiB each
             (default 10) from seed 1, as ORVANE_BENCH_SHAPE and ORVANE_BENCH_MB give them

Each round runs, per shape, the check alone (BM_CheckDocument), the check and fill
(BM_LoadConfiguration) and the peer's DOM parse (BM_PeerDomParse), three repetitions each, in
an order that turns from round to round. Prints, per shape, the median speed of each and the
medians of the per-round ratios of orvane's speed to the peer's: the machines are shared and
noisy, so only what ran in the same round is compared.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys

BENCHMARKS = [
    ("check", "check_bench", "BM_CheckDocument"),
    ("load", "load_bench", "BM_LoadConfiguration"),
    ("peer", "simd_parse_bench", "BM_PeerDomParse"),
]


def speed(build, binary, name, shape, mb):
    env = dict(os.environ, ORVANE_BENCH_SHAPE=shape, ORVANE_BENCH_MB=str(mb))
    env.pop("ORVANE_BENCH_DOC", None)
    done = subprocess.run(
        [os.path.join(build, "bench", binary), f"--benchmark_filter=^{name}",
         "--benchmark_repetitions=3", "--benchmark_format=json"],
        env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=True)
    report = json.loads(done.stdout)
    for entry in report["benchmarks"]:
        if entry.get("error_occurred"):
            sys.exit(f"{binary} on {shape}: {entry.get('error_message')}")
    runs = [entry["bytes_per_second"] for entry in report["benchmarks"]
            if entry.get("run_type") == "iteration"]
    return statistics.median(runs) / 1e9


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--mb", type=int, default=10)
    parser.add_argument("--shape", action="append")
    parser.add_argument("build")
    args = parser.parse_args()
    shapes = args.shape or ["zone", "deep", "doubles", "texts"]
    speeds = {(shape, kind): [] for shape in shapes for kind, _, _ in BENCHMARKS}
    for round_index in range(args.rounds):
        for shape in shapes:
            turn = round_index % len(BENCHMARKS)
            for kind, binary, name in BENCHMARKS[turn:] + BENCHMARKS[:turn]:
                speeds[(shape, kind)].append(speed(args.build, binary, name, shape, args.mb))
        print(f"round {round_index + 1} of {args.rounds} done", file=sys.stderr)
    print(f"{args.mb} MiB, {args.rounds} rounds; GB/s, then orvane / peer (median of rounds)")
    print(f"{'shape':8} {'check':>7} {'load':>7} {'peer':>7} {'check/peer':>11} {'load/peer':>10}")
    for shape in shapes:
        median = {kind: statistics.median(speeds[(shape, kind)]) for kind, _, _ in BENCHMARKS}
        ratios = [statistics.median([own / peer for own, peer in
                                     zip(speeds[(shape, kind)], speeds[(shape, "peer")])])
                  for kind in ("check", "load")]
        print(f"{shape:8} {median['check']:7.3f} {median['load']:7.3f} {median['peer']:7.3f} "
              f"{ratios[0]:11.2f} {ratios[1]:10.2f}")


if __name__ == "__main__":
    main()
