"""The table of end-to-end cases (end_to_end.txt beside this file): each case places a data1.json
(or none, or a directory of that name) in a fresh working directory, runs the tool with standard
output going once to a file and once to a pipe, and checks the exact bytes of standard output,
the exit status, the first line of standard error and the shape of the trace after it; the report
without a trace; the status and the report when standard output is lost; and that the working
directory and data1.json are as they were. The Linux build and the Windows build (under an
emulator) run the same table, so both must give the same bytes; where the system words a text
itself, the table gives each system's own.
"""
import os
import re

import harness

TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "end_to_end.txt")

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
                raise ValueError("%s:%d: %s" % (path, number, error)) from error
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
        case["document"] = b""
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
        if case["status"] == harness.FAILURE and not common and not (posix and windows):
            raise ValueError("%s: a failing case needs err, or err posix and err windows" % where)
        case["err"] = {"posix": common or posix, "windows": common or windows}
        cases.append(case)
    names = [case["name"] for case in cases]
    if not cases or len(set(names)) != len(names):
        raise ValueError("%s: no cases, or two of one name" % path)
    return cases


def check_run(tool, case, output, traceback=None):
    """Runs `case` once with standard output going as `output` says; returns what is wrong with
    the run: its lines, its status, its report (whole, or its first line alone without a trace),
    and a working directory and data1.json left as they were."""
    result = harness.run(tool, harness.Setup(placement=case["placement"],
                                             document=case["document"], output=output,
                                             traceback=traceback))
    problems = harness.Problems()
    problems.exited_with(result, case["status"])
    if result.out is not None:
        problems.equal(result.out, case["out"], "standard output")
    firsts = case["err"][tool.system]
    if not firsts:
        problems.equal(result.err, b"", "standard error")
    else:
        # The first line is one of those the table allows; the rest is the trace.
        first = next((line for line in firsts if result.err.startswith(line + b"\n")), firsts[0])
        if traceback == "none":
            problems.equal(result.err, first + b"\n", "with no trace, standard error")
        else:
            problems.report(result, first, tool)
    # The run writes no file and leaves data1.json as it was.
    expected_entries = [] if case["placement"] == "nothing" else ["data1.json"]
    if problems.equal(result.entries, expected_entries, "working directory"):
        if case["placement"] == "file":
            problems.expect(result.document_after == case["document"], "data1.json changed")
    return ["%s: %s" % (output, problem) for problem in problems]


def table_case(case, output):
    def check(tool):
        problems = check_run(tool, case, output)
        if case["status"] != 0:
            # Without a trace the report is its first line alone.
            problems += check_run(tool, case, output, traceback="none")
        # Standard output lost (once per case) changes neither the status nor the report.
        for lost in () if output == "pipe" else ("gone", "closed"):
            problems += check_run(tool, case, lost)
        return problems
    return check


def cases(tool, path=TABLE):  # pylint: disable=unused-argument
    return [("%s (to a %s)" % (case["name"], output), table_case(case, output))
            for case in read_table(path) for output in ("file", "pipe")]
