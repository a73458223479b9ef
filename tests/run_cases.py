#!/usr/bin/env python3
"""The tool's end-to-end cases, from the table in cases/end_to_end.txt, run against any build.

Each case places a data1.json (or none, or a directory of that name) in a fresh working
directory, runs the tool with standard output going once to a file and once to a pipe, and
checks the exact bytes of standard output, the exit status, the first line of standard error
and the shape of the trace after it; the report without a trace; the status and the report
when standard output is lost; and that the working directory and data1.json are as they were.
The Linux build and the Windows build (under an emulator) run the same table, so both must give
the same bytes; where the system words a text itself, the table gives each system's own.

After the table come the stream cases: a few documents, each run with standard output going to
a file, a pipe, nowhere (closed, or a pipe nobody reads), a device that is always full, and
pipes set not to block that are full when the tool starts and read slowly.

  run_cases.py --tool PATH [--system windows] [--emulator WINE] [--cases TABLE]
"""
import argparse
import fcntl
import os
import re
import select
import subprocess
import sys
import tempfile
import time

FAILURE = 2
DEADLINE = 120  # seconds a run may take
# One frame of a trace: the routine with its arguments, then, after a tab, its source place.
FRAME = re.compile(rb"([^\t\n ][^\n]*\([^\n]*\)(?: const)?)\n"
                   rb"\t([^\t\n]+:(?:\d+|\?) \+0x(?:[0-9a-f]+|\?))\n")
TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "cases", "end_to_end.txt")

SIMPLE_ESCAPES = {b"\\": b"\\", b"n": b"\n", b"r": b"\r", b"t": b"\t"}


def unescape(value):
    """The bytes a table value stands for; raises ValueError on a malformed escape."""
    out = bytearray()
    group = None  # where the open repeated group's bytes begin in `out`
    i = 0
    while i < len(value):
        if value[i] != ord("\\"):
            out.append(value[i])
            i += 1
            continue
        kind = value[i + 1:i + 2]
        count = re.match(rb"\{(\d+)\}", value[i + 2:])
        if kind in SIMPLE_ESCAPES:
            out += SIMPLE_ESCAPES[kind]
            i += 2
        elif kind == b"x" and re.fullmatch(rb"[0-9A-Fa-f]{2}", value[i + 2:i + 4]):
            out.append(int(value[i + 2:i + 4], 16))
            i += 4
        elif kind == b"(" and group is None:
            group = len(out)
            i += 2
        elif kind == b")" and group is not None and count:
            out[group:] = bytes(out[group:]) * int(count.group(1))
            group = None
            i += 2 + count.end()
        else:
            raise ValueError("bad escape at %r" % value[i:i + 8])
    if group is not None:
        raise ValueError("a repeated group is not closed")
    return bytes(out)


FIELDS = {"case", "placement", "document", "document file", "out", "status", "err", "err posix",
          "err windows"}


def read_table(path):
    """The cases of the table at `path`, each a dict of its fields with `err` the list of first
    lines that match on each system (empty for a run that succeeds)."""
    with open(path, "rb") as table:
        lines = table.read().split(b"\n")
    blocks, block = [], []
    for number, line in enumerate(lines, 1):
        if line.startswith(b"#"):
            continue
        if not line.strip():
            if block:
                blocks.append(block)
            block = []
            continue
        key, colon, value = line.partition(b":")
        key = key.decode()
        if not colon or key not in FIELDS:
            raise ValueError("%s:%d: not a field line: %r" % (path, number, line))
        if value.startswith(b" "):
            value = value[1:]
        block.append((number, key, value))
    if block:
        blocks.append(block)

    cases = []
    for block in blocks:
        where = "%s:%d" % (path, block[0][0])
        fields, windows = {}, []
        for number, key, value in block:
            try:
                value = unescape(value)
            except ValueError as error:
                raise ValueError("%s:%d: %s" % (path, number, error))
            if key == "err windows":
                windows.append(value)
            elif key in fields:
                raise ValueError("%s:%d: %s given twice" % (path, number, key))
            else:
                fields[key] = value
        case = {"name": fields.get("case", b"").decode(),
                "placement": fields.get("placement", b"file").decode(),
                "out": fields.get("out"), "status": fields.get("status", b"").decode()}
        if not case["name"] or case["out"] is None or case["status"] not in ("0", "2"):
            raise ValueError("%s: a case needs a name, out and a status of 0 or 2" % where)
        case["status"] = int(case["status"])
        if case["placement"] == "file":
            if ("document" in fields) == ("document file" in fields):
                raise ValueError("%s: give either document or document file" % where)
            if "document" in fields:
                case["document"] = fields["document"]
            else:
                source = os.path.join(os.path.dirname(path), fields["document file"].decode())
                with open(source, "rb") as document:
                    case["document"] = document.read()
        elif case["placement"] in ("nothing", "directory"):
            if "document" in fields or "document file" in fields:
                raise ValueError("%s: no document without a file" % where)
        else:
            raise ValueError("%s: unknown placement %s" % (where, case["placement"]))
        common = [fields["err"]] if "err" in fields else []
        posix = [fields["err posix"]] if "err posix" in fields else []
        if common and (posix or windows):
            raise ValueError("%s: err and a system's own err together" % where)
        if case["status"] == 0 and (common or posix or windows):
            raise ValueError("%s: a first line of standard error for a run that succeeds" % where)
        if case["status"] == FAILURE and not common and not (posix and windows):
            raise ValueError("%s: a failing case needs err, or err posix and err windows" % where)
        case["err"] = {"posix": common or posix, "windows": common or windows}
        cases.append(case)
    names = [case["name"] for case in cases]
    if not cases or len(set(names)) != len(names):
        raise ValueError("%s: no cases, or two of one name" % path)
    return cases


# How standard output goes in a run: to a file (standard error to another), to a pipe, nowhere
# (descriptor 1 closed, or a pipe whose reader has closed it), to a device that is always full,
# or to a pipe set not to block, full when the tool starts and read slowly (standard error too).
# Where the test cannot see what was written, standard output is None.
OUTPUTS = ("file", "pipe", "closed", "gone", "full device", "slowly read")
PIPE_SIZE = 4096
F_SETPIPE_SZ = 1031


def environment_with(traceback):
    environment = dict(os.environ)
    environment.pop("ORVANE_TRACEBACK", None)
    if traceback is not None:
        environment["ORVANE_TRACEBACK"] = traceback
    return environment


def run_slowly_read(command, directory, environment):
    """Runs `command` with both streams non-blocking pipes, full from the start; reads them only
    after a while, then a small piece at a time. Returns standard output, standard error and the
    status, without the bytes the pipes were filled with."""
    ends = [os.pipe(), os.pipe()]
    for _, write_end in ends:
        fcntl.fcntl(write_end, F_SETPIPE_SZ, PIPE_SIZE)
        fcntl.fcntl(write_end, fcntl.F_SETFL, fcntl.fcntl(write_end, fcntl.F_GETFL) | os.O_NONBLOCK)
        filled = 0
        try:
            while True:
                filled += os.write(write_end, b"#" * PIPE_SIZE)
        except BlockingIOError:
            pass
    process = subprocess.Popen(command, cwd=directory, env=environment, stdin=subprocess.DEVNULL,
                               stdout=ends[0][1], stderr=ends[1][1])
    for _, write_end in ends:
        os.close(write_end)
    time.sleep(0.3)
    got = {ends[0][0]: b"", ends[1][0]: b""}
    open_ends = list(got)
    deadline = time.monotonic() + DEADLINE
    while open_ends and time.monotonic() < deadline:
        ready, _, _ = select.select(open_ends, [], [], 1)
        for read_end in ready:
            piece = os.read(read_end, 1024)
            if piece:
                got[read_end] += piece
            else:
                open_ends.remove(read_end)
                os.close(read_end)
            time.sleep(0.001)
    for read_end in open_ends:
        os.close(read_end)
    try:
        status = process.wait(timeout=DEADLINE)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        raise
    out, err = got[ends[0][0]], got[ends[1][0]]
    return out[filled:], err[filled:], status


def run(args, work, output, traceback=None):
    """Runs the tool in the directory `work` with standard output going as `output` says and
    ORVANE_TRACEBACK set to `traceback` (unset for None). Returns standard output (None where it
    cannot be seen), standard error and the exit status."""
    command = ([args.emulator] if args.emulator else []) + [args.tool]
    environment = environment_with(traceback)
    if output == "slowly read":
        return run_slowly_read(command, work, environment)
    common = {"cwd": work, "env": environment, "stdin": subprocess.DEVNULL, "timeout": DEADLINE}
    if output == "file":
        out_path = os.path.join(os.path.dirname(work), "out")
        err_path = os.path.join(os.path.dirname(work), "err")
        with open(out_path, "wb") as out, open(err_path, "wb") as err:
            status = subprocess.run(command, stdout=out, stderr=err, **common).returncode
        with open(out_path, "rb") as out, open(err_path, "rb") as err:
            return out.read(), err.read(), status
    if output == "pipe":
        done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **common)
        return done.stdout, done.stderr, done.returncode
    if output == "closed":
        done = subprocess.run(command, stderr=subprocess.PIPE, preexec_fn=lambda: os.close(1),
                              **common)
    elif output == "gone":
        read_end, write_end = os.pipe()
        os.close(read_end)
        try:
            done = subprocess.run(command, stdout=write_end, stderr=subprocess.PIPE, **common)
        finally:
            os.close(write_end)
    elif output == "full device":
        with open("/dev/full", "wb") as full:
            done = subprocess.run(command, stdout=full, stderr=subprocess.PIPE, **common)
    else:
        raise ValueError("unknown output %s" % output)
    return None, done.stderr, done.returncode


def check_report(err, first_line, system):
    """None when `err` is the report: the first line, an empty line, the header of the failing
    thread, then its frames, among them the entry routine (on POSIX at a line of main.cpp);
    otherwise what is wrong with it."""
    head = first_line + b"\n\nthread 1 [running]:\n"
    if not err.startswith(head):
        return "report begins %r, expected %r" % (err[:len(head) + 40], head)
    rest = err[len(head):]
    frames = []
    while rest:
        match = FRAME.match(rest)
        if not match:
            return "trace line not in the frame shape: %r" % rest[:120]
        frames.append(match.groups())
        rest = rest[match.end():]
    if not frames:
        return "trace lists no frame"
    entry = [place for routine, place in frames if routine.startswith(b"main(")]
    if not entry:
        return "no frame of main in the trace: %r" % err[len(head):][:400]
    if system == "posix" and not any(b"main.cpp:" in place for place in entry):
        return "main's frame is not at a line of main.cpp: %r" % entry
    return None


def check_run(args, case, work, output, traceback=None):
    """Runs `case` once in `work`; returns what is wrong with the run."""
    try:
        out, err, status = run(args, work, output, traceback)
    except subprocess.TimeoutExpired:
        return ["did not end within %d s" % DEADLINE]
    problems = []
    if out is not None and out != case["out"]:
        problems.append("standard output %r, expected %r" % (out[:200], case["out"][:200]))
    if status != case["status"]:
        problems.append("status %d, expected %d" % (status, case["status"]))
    firsts = case["err"][args.system]
    if not firsts:
        if err != b"":
            problems.append("standard error %r, expected nothing" % err[:200])
    else:
        # The first line is one of those the table allows; the rest is the trace.
        first = next((line for line in firsts if err.startswith(line + b"\n")), firsts[0])
        if traceback == "none":
            if err != first + b"\n":
                problems.append("with no trace: %r" % err[:200])
        else:
            report = check_report(err, first, args.system)
            if report:
                problems.append(report)
    # The run writes no file and leaves data1.json as it was.
    entries = sorted(os.listdir(work))
    if entries != ([] if case["placement"] == "nothing" else ["data1.json"]):
        problems.append("working directory changed: %r" % entries)
    elif case["placement"] == "file":
        with open(os.path.join(work, "data1.json"), "rb") as document:
            if document.read() != case["document"]:
                problems.append("data1.json changed")
    return ["%s: %s" % (output, problem) for problem in problems]


def working_directory(root, case):
    """A directory `work` under `root` that holds data1.json as `case` places it."""
    work = os.path.join(root, "work")
    os.mkdir(work)
    if case["placement"] == "file":
        with open(os.path.join(work, "data1.json"), "wb") as f:
            f.write(case["document"])
    elif case["placement"] == "directory":
        os.mkdir(os.path.join(work, "data1.json"))
    return work


def table_runs(args, cases):
    """Runs each case of the table to a file and to a pipe; returns how many failed."""
    failures = 0
    for case in cases:
        for output in ("file", "pipe"):
            with tempfile.TemporaryDirectory(prefix="orvane-case-") as root:
                work = working_directory(root, case)
                problems = check_run(args, case, work, output)
                if case["status"] != 0:
                    # Without a trace the report is its first line alone.
                    problems += check_run(args, case, work, output, traceback="none")
                # Standard output lost (once per case) changes neither the status nor the report.
                for lost in () if output == "pipe" else ("gone", "closed"):
                    problems += check_run(args, case, work, lost)
            if problems:
                failures += 1
                for problem in problems:
                    print("FAIL %s (to a %s): %s" % (case["name"], output, problem))
            else:
                print("ok   %s (to a %s)" % (case["name"], output))
    print("%d of %d runs failed" % (failures, 2 * len(cases)))
    return failures


def zone_rows(rows):
    return b'{"zone":{"rows":' + rows + b"}}"


def stream_case(name, document, out, first=None, traceback=None):
    return {"name": name, "placement": "file", "document": document, "out": out,
            "status": 0 if first is None else FAILURE,
            "err": {"posix": [first] if first else [], "windows": [first] if first else []},
            "traceback": traceback}


def text_rows(prefix, count):
    """A document whose zone rows are `count` distinct texts, and what a run prints for it."""
    texts = [b"%s%d" % (prefix, i) for i in range(count)]
    return zone_rows(b'["' + b'","'.join(texts) + b'"]'), b"true\n" + b" ".join(texts) + b"\n"


# Streams that take everything, refuse every write or hold writes back: whatever reaches standard
# output is every byte of every line, in order; the lines arrive whole or are lost; the status
# and the report stay the run's own. The long line is some forty times the smallest pipe, the
# very long one far more than any pipe holds.
def stream_cases():
    malformed = (b"[1,]", b"false\nError unmarshal\n",
                 b"panic: invalid character ']' looking for beginning of value")
    return [
        stream_case("short lines", zone_rows(b'[1,"a"]'), b"true\n1 a\n"),
        stream_case("long line", *text_rows(b"zone", 20000)),
        stream_case("very long line", *text_rows(b"row", 200000)),
        stream_case("malformed", *malformed),
        stream_case("malformed, no trace", *malformed, traceback="none"),
    ]


def stream_runs(args):
    """Runs each stream case with each kind of standard output; returns how many failed."""
    failures = 0
    cases = stream_cases()
    for case in cases:
        for output in OUTPUTS:
            with tempfile.TemporaryDirectory(prefix="orvane-stream-") as root:
                work = working_directory(root, case)
                problems = check_run(args, case, work, output, case["traceback"])
            if problems:
                failures += 1
                for problem in problems:
                    print("FAIL %s: %s" % (case["name"], problem))
            else:
                print("ok   %s (%s)" % (case["name"], output))
    print("%d of %d stream runs failed" % (failures, len(OUTPUTS) * len(cases)))
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--system", choices=("posix", "windows"), default="posix",
                        help="the system the tool is built for, which words its error texts")
    parser.add_argument("--emulator")
    parser.add_argument("--cases", default=TABLE, help="the table of cases")
    args = parser.parse_args()
    args.tool = os.path.abspath(args.tool)
    try:
        cases = read_table(args.cases)
    except (OSError, ValueError) as error:
        print("FAIL the table of cases cannot be read: %s" % error)
        return 1
    failures = table_runs(args, cases)
    failures += stream_runs(args)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
