#!/usr/bin/env python3
"""Start-up timing: whole processes on the small example document.

Each round runs every command once, in a new order each round, so that a busy machine slows all of
them alike; the figures are medians over the rounds, and each command's ratio to the first one
(the do-nothing program) is the median of its per-round ratios. Processes are started with
posix_spawn and timed from the start to the collected exit status; their CPU time (user and
system) comes from the kernel's account of the child, which a busy machine disturbs less.
"""

import argparse
import os
import random
import statistics
import sys
import time


def run_once(argv, cwd, environment):
    null = os.open(os.devnull, os.O_WRONLY)
    actions = [
        (os.POSIX_SPAWN_DUP2, null, 1),
        (os.POSIX_SPAWN_DUP2, null, 2),
    ]
    previous = os.getcwd()
    os.chdir(cwd)
    try:
        start = time.perf_counter_ns()
        pid = os.posix_spawn(argv[0], argv, environment, file_actions=actions)
        _, status, usage = os.wait4(pid, 0)
        elapsed = time.perf_counter_ns() - start
    finally:
        os.chdir(previous)
        os.close(null)
    cpu = (usage.ru_utime + usage.ru_stime) * 1e3
    return elapsed / 1e6, cpu, os.waitstatus_to_exitcode(status)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=300)
    parser.add_argument("--warmup", type=int, default=20)
    parser.add_argument(
        "case",
        nargs="+",
        help="NAME=DIRECTORY=PROGRAM[=ENV_SETTING]: a name for the table, the working directory, "
        "the program, and optionally one VAR=VALUE setting",
    )
    args = parser.parse_args()

    cases = []
    for case in args.case:
        parts = case.split("=", 3)
        if len(parts) < 3:
            sys.exit("bad case: %s" % case)
        name, directory, program = parts[:3]
        environment = {"PATH": "/usr/bin:/bin", "LC_ALL": "C"}
        if len(parts) == 4:
            key, _, value = parts[3].partition("=")
            environment[key] = value
        cases.append((name, directory, [program], environment))

    times = {name: [] for name, _, _, _ in cases}
    cpu_times = {name: [] for name, _, _, _ in cases}
    statuses = {}
    order = list(range(len(cases)))
    for round_number in range(args.warmup + args.rounds):
        random.shuffle(order)
        for index in order:
            name, directory, argv, environment = cases[index]
            elapsed, cpu, status = run_once(argv, directory, environment)
            statuses[name] = status
            if round_number >= args.warmup:
                times[name].append(elapsed)
                cpu_times[name].append(cpu)

    base = cases[0][0]
    print(
        "| Run | Status | Median wall time | Median of per-round ratio to %s | Median CPU time |"
        % base
    )
    print("|---|---|---|---|---|")
    for name, _, _, _ in cases:
        ratios = [t / b for t, b in zip(times[name], times[base])]
        print(
            "| %s | %d | %.2f ms | %.2f | %.2f ms |"
            % (
                name,
                statuses[name],
                statistics.median(times[name]),
                statistics.median(ratios),
                statistics.median(cpu_times[name]),
            )
        )


if __name__ == "__main__":
    main()
