#!/usr/bin/env python3
"""Runs the x86-64 build and each cross build on the same documents and compares what they write.

Usage: tools/compare_processors.py [--seed N] [--random N] [--jobs N] [--keep DIR]
                                   [REFERENCE [PRESET...]]
  REFERENCE  the x86-64 executable (default build/release/orvane)
  PRESET     the cross builds to compare (default every line of cmake/processors.txt whose
             build/<preset>/orvane exists); each runs under qemu-<emulator>-static
  --seed N   the seed of the random documents (default: a new one, printed, so that a run
             can be repeated)
  --random N how many random documents of each kind (default 300)
  --keep DIR write the documents there and keep them (default: a temporary directory)

The documents: the public parsing suite, the fuzz seeds, and random ones the seed makes: zone
rows of numbers of every form (random bits, long mantissas, exponents past the range, the
edges of the subnormals), of texts (escapes, lone surrogates, UTF-8 of every length, bytes
that are none), generated documents of every section, and those cut short or with bytes
changed. For each document, each build's exit status, standard output and standard error
(with ORVANE_TRACEBACK=none, so the report is its first line alone) must be the reference's.
Prints per processor how many documents differ and the first few; exits 1 when any does.
"""
import argparse
import concurrent.futures
import glob
import os
import random
import struct
import subprocess
import sys
import tempfile

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))


def processors():
    """{preset: emulator} from cmake/processors.txt."""
    table = {}
    with open(os.path.join(ROOT, "cmake", "processors.txt"), encoding="utf-8") as lines:
        for line in lines:
            if line[:1].isalpha():
                fields = line.split()
                table[fields[0]] = fields[3]
    return table


def number_text(rng):
    kind = rng.randrange(5)
    if kind == 0:
        value = struct.unpack("<d", struct.pack("<Q", rng.getrandbits(64)))[0]
        return repr(value) if value == value and abs(value) != float("inf") else "1.5"
    if kind == 1:
        digits = rng.randrange(10 ** rng.randrange(1, 25))
        return f"{rng.choice(['', '-'])}{digits}e{rng.randrange(-350, 330)}"
    if kind == 2:
        fraction = rng.randrange(10 ** rng.randrange(1, 30))
        return f"{rng.choice(['', '-'])}{rng.randrange(10 ** 18)}.{fraction}"
    if kind == 3:
        return rng.choice(["0", "-0", "1e308", "1e309", "2.2250738585072011e-308", "4.9e-324",
                           "2.4703282292062327e-324", "2.4703282292062328e-324",
                           "9007199254740993", "1.7976931348623157e308",
                           "1.7976931348623158e308", "123456789012345678901234567890"])
    return str(rng.randrange(-2 ** 63, 2 ** 63))


TEXT_PIECES = [b"\\n", b"\\u00e9", b"\\ud83d\\ude00", b"\\ud800", b"\\udc00x", b"\xc3\xa9",
               b"\xe2\x82\xac", b"\xf0\x9f\x98\x80", b"\xff", b"\xc0\xaf", b"\xed\xa0\x80", b"a",
               b" ", b'\\"', b"\\\\", b"\\/", b"\x01"]


def documents(seed, count):
    """The documents' bytes, in a fixed order for the seed."""
    rng = random.Random(seed)
    for pattern in ("tests/data/jsontestsuite/**/*.json", "fuzz/seeds/**/*"):
        for path in sorted(glob.glob(os.path.join(ROOT, pattern), recursive=True)):
            if os.path.isfile(path):
                with open(path, "rb") as file:
                    yield file.read()
    for _ in range(count):
        rows = ",".join(f"[{number_text(rng)}]" for _ in range(20))
        yield ('{"zone":{"keys":["a"],"rows":[' + rows + "]}}").encode()
    for _ in range(count):
        rows = []
        for _ in range(rng.randrange(1, 8)):
            text = b"".join(rng.choice(TEXT_PIECES) for _ in range(rng.randrange(0, 10)))
            rows.append(b'{"' + text + b'":"' + text + b'","k":["' + text + b'"]}')
        yield b'{"Zone":{"Rows":[' + b",".join(rows) + b"]}}"
    with tempfile.TemporaryDirectory() as scratch:
        path = os.path.join(scratch, "g.json")
        for _ in range(max(1, count // 10)):
            subprocess.run([sys.executable, os.path.join(ROOT, "tools", "gen_document.py"), path,
                            "0.02", str(rng.randrange(1 << 30))], check=True)
            with open(path, "rb") as file:
                whole = file.read()
            yield whole
            for _ in range(5):
                changed = bytearray(whole)
                for _ in range(rng.randrange(1, 4)):
                    changed[rng.randrange(len(changed))] = rng.randrange(256)
                yield bytes(changed[:rng.randrange(len(changed) // 2, len(changed) + 1)])


def run_all(command, directories):
    """(status, stdout, stderr) of `command` in each directory."""
    environment = dict(os.environ, ORVANE_TRACEBACK="none")
    results = []
    for directory in directories:
        done = subprocess.run(command, cwd=directory, capture_output=True, env=environment,
                              stdin=subprocess.DEVNULL, check=False)
        results.append((done.returncode, done.stdout, done.stderr))
    return results


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seed", type=int, default=random.SystemRandom().randrange(1 << 31))
    parser.add_argument("--random", type=int, default=300)
    parser.add_argument("--jobs", type=int, default=os.cpu_count())
    parser.add_argument("--keep")
    parser.add_argument("reference", nargs="?",
                        default=os.path.join(ROOT, "build", "release", "orvane"))
    parser.add_argument("presets", nargs="*")
    args = parser.parse_args()
    table = processors()
    presets = args.presets or [preset for preset in table
                               if os.path.exists(os.path.join(ROOT, "build", preset, "orvane"))]
    unknown = [preset for preset in presets if preset not in table]
    if unknown or not presets:
        sys.exit(f"compare_processors: no such cross build: {' '.join(unknown) or '(none built)'}")

    scratch = None if args.keep else tempfile.TemporaryDirectory()
    where = args.keep or scratch.name
    directories = []
    for number, data in enumerate(documents(args.seed, args.random)):
        directory = os.path.join(where, f"d{number:05d}")
        os.makedirs(directory, exist_ok=True)
        with open(os.path.join(directory, "data1.json"), "wb") as file:
            file.write(data)
        directories.append(directory)
    print(f"compare_processors: seed {args.seed}, {len(directories)} documents")

    commands = {"reference": [os.path.abspath(args.reference)]}
    for preset in presets:
        commands[preset] = [f"qemu-{table[preset]}-static",
                            os.path.join(ROOT, "build", preset, "orvane")]
    with concurrent.futures.ProcessPoolExecutor(max_workers=args.jobs) as pool:
        futures = {name: pool.submit(run_all, command, directories)
                   for name, command in commands.items()}
        results = {name: future.result() for name, future in futures.items()}
    expected = results.pop("reference")
    differ = 0
    for preset, got in results.items():
        wrong = [directories[i] for i, result in enumerate(got) if result != expected[i]]
        differ += len(wrong)
        print(f"{preset}: {len(wrong)} of {len(directories)} differ"
              + "".join(f"\n  {path}/data1.json" for path in wrong[:5]))
    if differ and scratch:
        print("compare_processors: run again with --keep DIR and the same --seed to look at "
              "the documents", file=sys.stderr)
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
