#!/usr/bin/env python3
"""The tool's end-to-end cases as one table, run against any build of it.

Each case places a data1.json (or none, or a directory of that name) in a fresh working
directory, runs the tool with standard output going once to a file and once to a pipe, and
checks the exact bytes of standard output, the exit status, the first line of standard error
and the shape of the trace after it. The Linux build and the Windows build (under an emulator)
run the same table, so both must give the same bytes. Error texts that come from the system are
asked of the system at test time: strerror here, the system message table under Windows.

  run_cases.py --tool PATH [--emulator WINE --error-text PATH_TO_HELPER]
"""
import argparse
import errno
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


def zone_rows(rows):
    return b'{"zone":{"rows":' + rows + b"}}"


DEEP = 10000
# (name, what data1.json is, its bytes, standard output, first line of standard error or None)
CASES = [
    ("typical run", "file", None, None, None),  # filled from the bundled example below
    ("empty object", "file", b"{}", b"true\n\n", None),
    ("top-level null", "file", b"null", b"true\n\n", None),
    ("scalars", "file", zone_rows(b'[1,"two",null,true,-0,12.50]'),
     b"true\n1 two <nil> true -0 12.5\n", None),
    ("nested lists and maps", "file",
     zone_rows(b'[[1,[2,3]],[],{"b":1,"a":[true,null],"B":{}}]'),
     b"true\n[1 [2 3]] [] map[B:map[] a:[true <nil>] b:1]\n", None),
    ("numbers in both forms", "file", zone_rows(b'[1000000,0.00001,123456.5,1e21,-2.5e-7]'),
     b"true\n1e+06 1e-05 123456.5 1e+21 -2.5e-07\n", None),
    ("text with line end bytes", "file", zone_rows(b'["a\\r\\nb","c\\n"]'),
     b"true\na\r\nb c\n\n", None),
    ("non-ASCII text and escapes", "file",
     zone_rows('["\u00e9t\u00e9","\\u00e9","\\ud83d\\ude00","\\udc00"]'.encode()),
     "true\n\u00e9t\u00e9 \u00e9 \U0001F600 \ufffd\n".encode(), None),
    ("invalid UTF-8 in text", "file", zone_rows(b'["a\xffb"]'),
     "true\na\ufffdb\n".encode(), None),
    ("section names in other cases", "file", b'{"ZONE":{"Rows":[1]},"Zone":{"ROWS":[2]}}',
     b"true\n2\n", None),
    ("rows nested to the limit", "file",
     zone_rows(b"[" * (DEEP - 2) + b"]" * (DEEP - 2)),
     b"true\n" + b"[" * (DEEP - 3) + b"]" * (DEEP - 3) + b"\n", None),
    ("skipped member nested to the limit", "file",
     b'{"other":' + b"[" * (DEEP - 1) + b"]" * (DEEP - 1) + b',"zone":{"rows":[7]}}',
     b"true\n7\n", None),
    ("one level too deep", "file", b"[" * (DEEP + 1) + b"]" * (DEEP + 1),
     b"false\nError unmarshal\n",
     b"panic: invalid character '[' exceeded max depth"),
    ("empty file", "file", b"", b"false\nError unmarshal\n",
     b"panic: unexpected end of JSON input"),
    ("whitespace only", "file", b" \t\r\n", b"false\nError unmarshal\n",
     b"panic: unexpected end of JSON input"),
    ("member without value", "file", b'{"zone": }', b"false\nError unmarshal\n",
     b"panic: invalid character '}' looking for beginning of value"),
    ("byte order mark", "file", b"\xef\xbb\xbf{}", b"false\nError unmarshal\n",
     b"panic: invalid character '\xc3\xaf' looking for beginning of value"),
    ("control byte in text", "file", b'["a\x01"]', b"false\nError unmarshal\n",
     b"panic: invalid character '\\x01' in string literal"),
    ("top-level list", "file", b"[1]", b"true\nError unmarshal\n",
     b"panic: json: cannot unmarshal array into value of type model.Orvane"),
    ("zone given as a list", "file", b'{"zone":[]}', b"true\nError unmarshal\n",
     b"panic: json: cannot unmarshal array into field Orvane.zone of type model.Zone"),
    ("number beyond range", "file", zone_rows(b"[1e400]"), b"true\nError unmarshal\n",
     b"panic: json: cannot unmarshal number 1e400 into field Zone.zone.rows of type double"),
    ("keys holding a number", "file", b'{"zone":{"keys":[1]}}', b"true\nError unmarshal\n",
     b"panic: json: cannot unmarshal number into field Zone.zone.keys of type std::string"),
    # The system describes these failures itself; the code is the system's own.
    ("missing file", "nothing", b"", b"No read file\n", ("open", "missing")),
    ("directory in its place", "directory", b"", b"No read file\n", ("directory", None)),
]


def system_codes(windows):
    """The operation and error code each system gives for the failures of reading the file."""
    # A directory opens, and reading it fails.
    if windows:
        # ERROR_FILE_NOT_FOUND; reading a directory: ERROR_INVALID_FUNCTION.
        return {"missing": ("open", 2), "directory": ("read", 1)}
    return {"missing": ("open", errno.ENOENT), "directory": ("read", errno.EISDIR)}


def error_text(args, code):
    if args.error_text is None:
        return os.strerror(code).encode()
    command = ([args.emulator] if args.emulator else []) + [args.error_text, str(code)]
    return subprocess.run(command, check=True, stdout=subprocess.PIPE).stdout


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
    parser.add_argument("--emulator")
    parser.add_argument("--error-text", help="program printing the system's text for a code")
    parser.add_argument("--example", required=True, help="the bundled example document")
    args = parser.parse_args()
    args.tool = os.path.abspath(args.tool)
    if args.error_text is not None:
        args.error_text = os.path.abspath(args.error_text)
    windows = args.error_text is not None
    codes = system_codes(windows)
    with open(args.example, "rb") as example:
        example_bytes = example.read()

    failures = 0
    for name, placement, document, out, first in CASES:
        if name == "typical run":
            document = example_bytes
            out = (b"true\n[1 Hall map[armed:true delay:30]] [2 Store map[armed:false delay:0.5]]"
                   b" [3 Server room map[armed:true note:<nil> sensors:[PIR-1 Door-3]]]\n")
        if isinstance(first, tuple):
            operation, code = codes["missing" if placement == "nothing" else "directory"]
            first = b"panic: %s data1.json: %s" % (operation.encode(), error_text(args, code))
        for to_pipe in (False, True):
            with tempfile.TemporaryDirectory(prefix="orvane-case-") as root:
                work = os.path.join(root, "work")
                os.mkdir(work)
                if placement == "file":
                    with open(os.path.join(work, "data1.json"), "wb") as f:
                        f.write(document)
                elif placement == "directory":
                    os.mkdir(os.path.join(work, "data1.json"))
                got_out, got_err, status = run(args, work, to_pipe)
                problems = []
                if got_out != out:
                    problems.append("standard output %r, expected %r" % (got_out[:200], out[:200]))
                if first is None:
                    if got_err != b"" or status != 0:
                        problems.append("status %d and standard error %r, expected 0 and nothing"
                                        % (status, got_err[:200]))
                else:
                    if status != FAILURE:
                        problems.append("status %d, expected %d" % (status, FAILURE))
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
                    if lost_status != (0 if first is None else FAILURE) or not (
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
    print("%d of %d runs failed" % (failures, 2 * len(CASES)))
    stream_failures = stream_cases(args)
    return 1 if failures or stream_failures else 0


if __name__ == "__main__":
    sys.exit(main())
