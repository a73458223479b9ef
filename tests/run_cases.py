#!/usr/bin/env python3
"""The tool's end-to-end cases, from the table in cases/end_to_end.txt, run against any build.

Each case places a data1.json (or none, or a directory of that name) in a fresh working
directory, runs the tool with standard output going once to a file and once to a pipe, and
checks the exact bytes of standard output, the exit status, the first line of standard error
and the shape of the trace after it. The Linux build and the Windows build (under an emulator)
run the same table, so both must give the same bytes; where the system words a text itself, the
table gives each system's own.

  run_cases.py --tool PATH [--system windows] [--emulator WINE] [--cases TABLE]
"""
import argparse
import fcntl
import os
import re
import resource
import select
import subprocess
import sys
import tempfile
import time

FAILURE = 2
FRAME = re.compile(rb"[^\n]+\n\t[^\n]+:(\d+|\?) \+0x([0-9a-f]+|\?)\n")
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


def run(args, directory, to_pipe, traceback=None):
    command = ([args.emulator] if args.emulator else []) + [args.tool]
    environment = dict(os.environ)
    environment.pop("ORVANE_TRACEBACK", None)
    if traceback is not None:
        environment["ORVANE_TRACEBACK"] = traceback
    if to_pipe:
        done = subprocess.run(command, cwd=directory, env=environment, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        return done.stdout, done.stderr, done.returncode
    out_path = os.path.join(os.path.dirname(directory), "out")
    err_path = os.path.join(os.path.dirname(directory), "err")
    with open(out_path, "wb") as out, open(err_path, "wb") as err:
        status = subprocess.run(command, cwd=directory, env=environment,
                                stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                timeout=120).returncode
    with open(out_path, "rb") as out, open(err_path, "rb") as err:
        return out.read(), err.read(), status


def run_output_lost(args, directory, how):
    """Runs with standard output unusable: `gone` (a pipe whose reader has closed it) or
    `closed` (no descriptor 1 at all). Returns standard error and the exit status."""
    command = ([args.emulator] if args.emulator else []) + [args.tool]
    if how == "gone":
        read_end, write_end = os.pipe()
        os.close(read_end)
        try:
            done = subprocess.run(command, cwd=directory, stdin=subprocess.DEVNULL,
                                  stdout=write_end, stderr=subprocess.PIPE, timeout=120)
        finally:
            os.close(write_end)
    else:
        done = subprocess.run(command, cwd=directory, stdin=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, timeout=120,
                              preexec_fn=lambda: os.close(1))
    return done.stderr, done.returncode


def check_report(err, first_line):
    """None when `err` is the report: the first line, an empty line, the header, frames."""
    head = first_line + b"\n\nthread 1 [running]:\n"
    if not err.startswith(head):
        return "report begins %r, expected %r" % (err[:len(head) + 40], head)
    rest = err[len(head):]
    frames = 0
    while rest:
        match = FRAME.match(rest)
        if not match:
            return "trace line not in the frame shape: %r" % rest[:120]
        rest = rest[match.end():]
        frames += 1
    if frames == 0:
        return "trace lists no frame"
    return None


# Streams that refuse or hold back writes: a device that is always full, a file that may not grow
# (not under an emulator, where the system's limit would stop the emulator itself), and pipes set
# not to block, full when the tool starts and read slowly. The lines arrive whole or are lost; the
# status and the report stay the run's own.
PIPE_SIZE = 4096
F_SETPIPE_SZ = 1031
def zone_rows(rows):
    return b'{"zone":{"rows":' + rows + b"}}"


MALFORMED = (b"[1,]", b"false\nError unmarshal\n",
             b"panic: invalid character ']' looking for beginning of value")


def run_slowly_read(command, directory):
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
    process = subprocess.Popen(command, cwd=directory, stdin=subprocess.DEVNULL,
                               stdout=ends[0][1], stderr=ends[1][1])
    for _, write_end in ends:
        os.close(write_end)
    time.sleep(0.3)
    got = {ends[0][0]: b"", ends[1][0]: b""}
    open_ends = list(got)
    deadline = time.monotonic() + 120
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
    status = process.wait(timeout=120)
    out, err = got[ends[0][0]], got[ends[1][0]]
    return out[filled:], err[filled:], status


def stream_cases(args):
    """Runs the cases of refused and held-back writes; returns how many failed."""
    long_rows = [b"zone%d" % i for i in range(20000)]
    documents = [
        ("short lines", zone_rows(b'[1,"a"]'), b"true\n1 a\n", None),
        ("long line", zone_rows(b'["' + b'","'.join(long_rows) + b'"]'),
         b"true\n" + b" ".join(long_rows) + b"\n", None),
        ("malformed",) + MALFORMED,
    ]
    command = ([args.emulator] if args.emulator else []) + [args.tool]
    failures = 0
    for name, document, out, first in documents:
        with tempfile.TemporaryDirectory(prefix="orvane-stream-") as work:
            with open(os.path.join(work, "data1.json"), "wb") as f:
                f.write(document)
            hows = ["full device", "slowly read"] + ([] if args.emulator else ["no growth"])
            for how in hows:
                if how == "slowly read":
                    got_out, got_err, status = run_slowly_read(command, work)
                    expected_out = out
                else:
                    target = "/dev/full" if how == "full device" else os.path.join(work, "out")
                    limit = None
                    if how == "no growth":
                        limit = lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (0, 0))
                    with open(target, "wb") as stdout:
                        done = subprocess.run(command, cwd=work, stdin=subprocess.DEVNULL,
                                              stdout=stdout, stderr=subprocess.PIPE,
                                              preexec_fn=limit, timeout=120)
                    got_err, status = done.stderr, done.returncode
                    got_out = b""
                    if how == "no growth":
                        with open(target, "rb") as written:
                            got_out = written.read()
                        os.remove(target)
                    expected_out = b""
                problems = []
                if got_out != expected_out:
                    problems.append("standard output %r, expected %r"
                                    % (got_out[:120], expected_out[:120]))
                if first is None:
                    if status != 0 or got_err != b"":
                        problems.append("status %d and standard error %r, expected 0 and nothing"
                                        % (status, got_err[:200]))
                else:
                    if status != FAILURE:
                        problems.append("status %d, expected %d" % (status, FAILURE))
                    report = check_report(got_err, first)
                    if report:
                        problems.append(report)
                if problems:
                    failures += 1
                    for problem in problems:
                        print("FAIL %s (%s): %s" % (name, how, problem))
                else:
                    print("ok   %s (%s)" % (name, how))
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

    failures = 0
    for case in cases:
        name, placement, out = case["name"], case["placement"], case["out"]
        firsts = case["err"][args.system]
        for to_pipe in (False, True):
            with tempfile.TemporaryDirectory(prefix="orvane-case-") as root:
                work = os.path.join(root, "work")
                os.mkdir(work)
                if placement == "file":
                    with open(os.path.join(work, "data1.json"), "wb") as f:
                        f.write(case["document"])
                elif placement == "directory":
                    os.mkdir(os.path.join(work, "data1.json"))
                got_out, got_err, status = run(args, work, to_pipe)
                problems = []
                if got_out != out:
                    problems.append("standard output %r, expected %r" % (got_out[:200], out[:200]))
                first = None
                if status != case["status"]:
                    problems.append("status %d, expected %d" % (status, case["status"]))
                if not firsts:
                    if got_err != b"":
                        problems.append("standard error %r, expected nothing" % got_err[:200])
                else:
                    # The first line is one of those the table allows; the rest is the trace.
                    first = next((line for line in firsts if got_err.startswith(line + b"\n")),
                                 firsts[0])
                    report = check_report(got_err, first)
                    if report:
                        problems.append(report)
                    # Without a trace the report is its first line alone.
                    _, bare, _ = run(args, work, to_pipe, traceback="none")
                    if bare != first + b"\n":
                        problems.append("with no trace: %r" % bare[:200])
                # Standard output lost (once per case) changes neither the status nor the report.
                for how in () if to_pipe else ("gone", "closed"):
                    lost_err, lost_status = run_output_lost(args, work, how)
                    expected_err = b"" if first is None else first + b"\n"
                    if lost_status != case["status"] or not (
                            lost_err.startswith(expected_err) and (first or not lost_err)):
                        problems.append("standard output %s: status %d, standard error %r"
                                        % (how, lost_status, lost_err[:120]))
                if sorted(os.listdir(work)) != ([] if placement == "nothing" else ["data1.json"]):
                    problems.append("working directory changed: %r" % os.listdir(work))
                where = "pipe" if to_pipe else "file"
                if problems:
                    failures += 1
                    for problem in problems:
                        print("FAIL %s (to a %s): %s" % (name, where, problem))
                else:
                    print("ok   %s (to a %s)" % (name, where))
    print("%d of %d runs failed" % (failures, 2 * len(cases)))
    stream_failures = stream_cases(args)
    return 1 if failures or stream_failures else 0


if __name__ == "__main__":
    sys.exit(main())
