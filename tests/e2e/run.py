#!/usr/bin/env python3
"""The tool's end-to-end cases, run against any build: the table of documents and what a run
writes (table.py), the standard streams (streams.py), the process around the run
(process_cases.py), the trace (trace_cases.py) and exhausted memory (memory_cases.py).

  run.py --tool PATH [--system windows] [--emulator CMD] [--sanitized] [--static]
         [--source-dir DIR] [--module NAME]... [--case REGEX]

Each case prints one line, "ok", "FAIL" or "skip" with its name; the last line counts them. The
status is 1 when a case failed.
"""
import argparse
import os
import re
import sys
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness  # noqa: E402  pylint: disable=wrong-import-position
import memory_cases  # noqa: E402  pylint: disable=wrong-import-position
import process_cases  # noqa: E402  pylint: disable=wrong-import-position
import streams  # noqa: E402  pylint: disable=wrong-import-position
import table  # noqa: E402  pylint: disable=wrong-import-position
import trace_cases  # noqa: E402  pylint: disable=wrong-import-position

MODULES = {"table": table, "streams": streams, "process": process_cases, "trace": trace_cases,
           "memory": memory_cases}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tool", required=True)
    parser.add_argument("--system", choices=("posix", "windows"), default="posix",
                        help="the system the tool is built for, which words its error texts")
    parser.add_argument("--emulator", help="the program that runs the tool, when it is built for "
                        "another processor or system")
    parser.add_argument("--sanitized", action="store_true",
                        help="the tool is built with the address sanitizer")
    parser.add_argument("--static", action="store_true", help="the tool is linked statically")
    parser.add_argument("--source-dir", default=os.path.dirname(os.path.dirname(
        os.path.dirname(os.path.abspath(__file__)))))
    parser.add_argument("--module", action="append", choices=sorted(MODULES),
                        help="run this module's cases (all modules when not given)")
    parser.add_argument("--case", help="run only the cases whose name matches this expression")
    args = parser.parse_args()
    tool = harness.Tool(args.tool, system=args.system, emulator=args.emulator,
                        sanitized=args.sanitized, static=args.static,
                        source_dir=os.path.abspath(args.source_dir))
    counts = {"passed": 0, "failed": 0, "skipped": 0}
    for module_name in args.module or list(MODULES):
        try:
            cases = MODULES[module_name].cases(tool)
        except (OSError, ValueError) as error:
            print("FAIL %s: its cases cannot be made: %s" % (module_name, error))
            counts["failed"] += 1
            continue
        for name, check in cases:
            full_name = "%s/%s" % (module_name, name)
            if args.case and not re.search(args.case, full_name):
                continue
            started = time.monotonic()
            try:
                problems = check(tool)
            except harness.Skip as skip:
                print("skip %s: %s" % (full_name, skip))
                counts["skipped"] += 1
                continue
            except Exception:  # pylint: disable=broad-except
                problems = ["the case broke off:\n" + traceback.format_exc()]
            took = "(%.1f s)" % (time.monotonic() - started)
            if problems:
                counts["failed"] += 1
                for problem in problems:
                    print("FAIL %s %s: %s" % (full_name, took, problem))
            else:
                counts["passed"] += 1
                print("ok   %s %s" % (full_name, took))
            sys.stdout.flush()
    print("%(passed)d passed, %(failed)d failed, %(skipped)d skipped" % counts)
    return 1 if counts["failed"] else 0


if __name__ == "__main__":
    sys.exit(main())
