"""Exhausted memory: documents too large for an address-space limit, any memory limit around the
least that suffices, and documents larger than a 32-bit process can hold. Each kind of case is a
table."""
import dataclasses
import resource

import harness
from harness import FAILURE, LOADABLE, MISSING_FIRST, MISSING_OUT, OUT_OF_MEMORY, Problems, Setup

MIB = 1 << 20
GIB = 1 << 30
SMALL_ADDRESS_SPACE = 64 * MIB


def large_skipped_document(size):
    """A well-formed document of `size` bytes whose bulk is one skipped text member."""
    head = b'{"zone":{"rows":[1]},"pad":"'
    tail = b'"}'
    return head + b"x" * (size - len(head) - len(tail)) + tail


def many_nested_rows():
    """A document of about 30 MiB, six million zone rows that are each a list holding an empty
    list: it reads within the limit, but its loaded form (ten bytes a row), though it takes the
    place of the document as the load goes, does not fit."""
    rows = 6 << 20
    return harness.zone_rows(b"[[[]]" + b",[[]]" * (rows - 1) + b"]")


def long_number():
    return b"1" * (96 << 20)


@dataclasses.dataclass
class OutOfMemoryCase:
    name: str
    document: object  # a function that makes the document's bytes
    out: bytes
    first_line: object  # bytes, or a function that makes them (after the run)
    # What standard error must be: "frames" (the report with at least one frame), "whole" (the
    # report with main among its frames) or "first line" (the first line alone).
    report: str
    address_space: int = SMALL_ADDRESS_SPACE  # 0: no limit
    traceback: str = None
    status: int = FAILURE
    # Under an emulator an address-space limit binds the emulator's process, which maps the
    # tool's memory its own way: what the tool does at the limit is not seen there.
    under_emulator: bool = False
    peak_at_most: float = None  # the peak resident size, in document sizes (not under emulators)


OUT_OF_MEMORY_CASES = [
    OutOfMemoryCase("document too large to read", lambda: large_skipped_document(128 * MIB),
                    b"", OUT_OF_MEMORY, "frames"),
    OutOfMemoryCase("document too large to read, no trace",
                    lambda: large_skipped_document(128 * MIB), b"", OUT_OF_MEMORY, "first line",
                    traceback="none"),
    OutOfMemoryCase("document read but too large to load", many_nested_rows, b"true\n",
                    OUT_OF_MEMORY, "whole"),
    # Memory runs out while the document is loaded, before the fault at its very end is reached:
    # the run still ends as a document that is not well-formed does.
    OutOfMemoryCase("malformed document too large to load", lambda: many_nested_rows() + b"x",
                    b"false\nError unmarshal\n",
                    b"panic: invalid character 'x' after top-level value", "whole"),
    # A number as long as the document is copied into its report once, not again for each step
    # of the report: the run's memory stays near twice the document.
    OutOfMemoryCase("number as long as the document is reported with one copy",
                    lambda: harness.zone_rows(b"[" + long_number() + b"]"),
                    b"true\nError unmarshal\n",
                    lambda: (b"panic: json: cannot unmarshal number " + long_number() +
                             b" into field Zone.zone.rows of type double"), "first line",
                    address_space=0,
                    traceback="none", under_emulator=True, peak_at_most=2.2),
    # (Not under an emulator: the limit would bind the emulator, which maps more than 64 MiB for
    # itself.)
    OutOfMemoryCase("small document runs within the limit", lambda: LOADABLE, b"true\n1 a\n", b"",
                    "", status=0),
]


def out_of_memory_case(case):
    def check(tool):
        tool.require_posix()
        if tool.sanitized:
            raise harness.Skip("the sanitizer run-time reserves far more address space than the "
                               "64 MiB limit these cases set")
        if tool.emulated and not case.under_emulator:
            raise harness.Skip("an address-space limit binds the emulator, not the tool")
        limits = {resource.RLIMIT_AS: case.address_space} if case.address_space else {}
        result = harness.run(tool, Setup(document=case.document, limits=limits,
                                         traceback=case.traceback))
        first_line = case.first_line() if callable(case.first_line) else case.first_line
        problems = Problems()
        problems.equal(result.out, case.out, "standard output")
        if case.status == 0:
            problems.equal(result.err, b"", "standard error")
        elif case.report == "first line":
            problems.expect(result.err == first_line + b"\n", "standard error %s" %
                            harness.shown(result.err, 80))
        else:
            problems.report(result, first_line, tool, entry=case.report == "whole")
        problems.exited_with(result, case.status)
        if case.peak_at_most and not tool.emulated:
            problems.expect(result.peak_rss <= case.peak_at_most * result.document_size,
                            "peak %d bytes for a document of %d" % (result.peak_rss,
                                                                    result.document_size))
        return problems
    return check


# ---------------------------------------------------------------------------------------------
# Any memory limit, from the smallest under which the program can be started up to one it never
# reaches: the run ends as it does without a limit, or with the out-of-memory report, or with
# its own report cut short where memory for the trace ran out; never by a signal, and no report
# is begun twice.

@dataclasses.dataclass
class MemoryLimitCase:
    name: str
    data_segment: bool  # a limit on the data segment, else on the address space
    placement: str
    out: bytes  # standard output when memory suffices
    first_line: bytes  # the first line of the run's own report; empty when it succeeds
    malformed: bool = False  # the document has an "x" after it


AFTER_TOP = b"panic: invalid character 'x' after top-level value"

MEMORY_LIMIT_CASES = [
    MemoryLimitCase("data segment, loadable document", True, "file", b"true\n1 a\n", b""),
    MemoryLimitCase("data segment, malformed document", True, "file", b"false\nError unmarshal\n",
                    AFTER_TOP, malformed=True),
    MemoryLimitCase("data segment, missing document", True, "nothing", MISSING_OUT, MISSING_FIRST),
    MemoryLimitCase("address space, loadable document", False, "file", b"true\n1 a\n", b""),
    MemoryLimitCase("address space, malformed document", False, "file",
                    b"false\nError unmarshal\n", AFTER_TOP, malformed=True),
    MemoryLimitCase("address space, missing document", False, "nothing", MISSING_OUT,
                    MISSING_FIRST),
]

PAGE = 4096
SWEEP_STEP = 8 * 1024


def memory_limit_case(case):
    limit_kind = resource.RLIMIT_DATA if case.data_segment else resource.RLIMIT_AS
    # A member that is skipped makes the document large enough that reading and loading it need
    # memory of their own beside what the program needs to start.
    document = (b'{"padding":"' + b"x" * (512 << 10) + b'",' + LOADABLE[1:] +
                (b"x" if case.malformed else b""))

    def run_under(tool, limit):
        return harness.run(tool, Setup(placement=case.placement, document=document,
                                       limits={limit_kind: limit}))

    def ends_as_without_limit(tool, result):
        # The run as it goes with memory enough: its lines, its status and, on failure, its whole
        # report.
        if not result.exited or result.out != case.out:
            return False
        if not case.first_line:
            return result.status == 0 and result.err == b""
        return (result.status == FAILURE and
                harness.report_problem(result.err, case.first_line, tool, entry=False) is None)

    def check(tool):
        tool.require_posix()
        if tool.sanitized:
            raise harness.Skip("the sanitizer run-time needs far more memory than these limits "
                               "leave")
        if tool.emulated:
            raise harness.Skip("an address-space limit binds the emulator, not the tool")
        problems = Problems()
        # The least limit under which the run goes as it does without one, to a page.
        enough, too_little = 256 * MIB, 0
        if not ends_as_without_limit(tool, run_under(tool, enough)):
            return ["the run fails even with 256 MiB"]
        while enough - too_little > PAGE:
            middle = (too_little + (enough - too_little) // 2) // PAGE * PAGE
            if middle <= too_little:
                break
            if ends_as_without_limit(tool, run_under(tool, middle)):
                enough = middle
            else:
                too_little = middle
        # The least limit under which the program starts at all: below it the system or the C
        # library's start-up gives up before the tool's first instruction, which no code of the
        # tool can change. A missing document is the first thing the run reports, with next to no
        # memory.
        starts, does_not_start = enough, 0
        while starts - does_not_start > PAGE:
            middle = (does_not_start + (starts - does_not_start) // 2) // PAGE * PAGE
            if middle <= does_not_start:
                break
            started = harness.run(tool, Setup(placement="nothing", traceback="none",
                                              limits={limit_kind: middle}))
            if started.out == MISSING_OUT:
                starts = middle
            else:
                does_not_start = middle
        # The sweep: limits on both sides of it, reaching down to where the program starts.
        limited = orderly_out_of_memory = as_without_limit = 0
        lowest = max(starts, enough - 20 * SWEEP_STEP if enough > 20 * SWEEP_STEP else SWEEP_STEP)
        for limit in range(lowest, enough + 2 * SWEEP_STEP + 1, SWEEP_STEP):
            where = "limit %d (the least that suffices: %d)" % (limit, enough)
            result = run_under(tool, limit)
            if result.timed_out:
                return problems + ["%s: did not end in time" % where]
            if not result.exited:
                return problems + ["%s: ended by signal %d; standard error:\n%s" % (
                    where, result.signal, result.err[:400])]
            if (result.status == 127 and not result.out and
                    not result.err.startswith(b"panic: ") and
                    not result.err.startswith(b"fatal error: ")):
                continue  # the program loader could not start it
            if ends_as_without_limit(tool, result):
                as_without_limit += 1
                continue
            problems.equal(result.status, FAILURE, "%s: status (standard error %r)" % (
                where, result.err[:400]))
            # Lines on standard output are whole and those of the run, up to where it stopped.
            problems.expect(case.out.startswith(result.out) and
                            (not result.out or result.out.endswith(b"\n")),
                            "%s: standard output %r" % (where, result.out))
            limited += 1
            # Once the validity line is out, a malformed document ends as it does with memory
            # enough.
            if case.malformed and result.out:
                problems.equal(result.out, case.out, "%s: standard output" % where)
                problems.expect(harness.report_problem(result.err, case.first_line, tool,
                                                       cut_short=True) is None,
                                "%s: standard error %r" % (where, result.err[:400]))
                continue
            if harness.report_problem(result.err, OUT_OF_MEMORY, tool, cut_short=True) is None:
                orderly_out_of_memory += 1
            else:
                problems.expect(case.first_line and result.out == case.out and
                                harness.report_problem(result.err, case.first_line, tool,
                                                       cut_short=True) is None,
                                "%s: standard error is neither the out-of-memory report nor the "
                                "run's own:\n%r" % (where, result.err[:400]))
        problems.expect(limited > 0, "no limit of the sweep was short of memory")
        if not case.first_line:
            problems.expect(orderly_out_of_memory > 0, "no limit of the sweep ran out of memory")
        problems.expect(as_without_limit > 0, "no limit of the sweep let the run go as without one")
        return problems
    return check


# ---------------------------------------------------------------------------------------------
# Memory that runs out once the document has been read never takes the validity line with it:
# the load stops filling and the same pass goes on as the check, so a malformed document ends
# with "false", "Error unmarshal" and its syntax report, and a well-formed one with "true" and
# the fatal report. Each document is run as it is and with an "x" after it, under a limit that
# leaves room to read it but not to load it; and more room is never worse.

def map_of_many_keys(keys):
    """A zone row that is a map of `keys` distinct keys."""
    return harness.zone_rows(b"[{" + b",".join(b'"k%d":0' % i for i in range(keys)) + b"}]")


def long_escaped_name():
    return b'{"' + b"\\u00e9" * 200000 + b'":1}'


def long_number_token():
    return harness.zone_rows(b"[" + b"1" * 3000000 + b"]")


MEGABYTE_ROWS = 80000


def megabyte_of_rows():
    """About 1 MiB of zone rows."""
    return harness.zone_rows(b"[" + b",".join(b'[%d,"zone"]' % i for i in range(MEGABYTE_ROWS)) +
                             b"]")


MEGABYTE_LINE = b" ".join(b"[%d zone]" % i for i in range(MEGABYTE_ROWS))


@dataclasses.dataclass
class LimitCase:
    name: str
    document: object  # a function that makes the document's bytes
    data_segment: bool  # a limit on the data segment, else on the address space
    limit: int  # bytes
    out: bytes
    first_line: bytes  # of standard error; empty when the run succeeds


def malformed(make):
    return lambda: make() + b"x"


MALFORMED_OUT = b"false\nError unmarshal\n"

LIMIT_CASES = [
    # The ranks of a map's keys and the room to sort them.
    LimitCase("map of many keys", lambda: map_of_many_keys(5000), True, 7000000, b"true\n",
              OUT_OF_MEMORY),
    LimitCase("malformed map of many keys", malformed(lambda: map_of_many_keys(5000)), True,
              7000000, MALFORMED_OUT, AFTER_TOP),
    # The room to decode a member name.
    LimitCase("long escaped name", long_escaped_name, True, 5000000, b"true\n", OUT_OF_MEMORY),
    LimitCase("malformed long escaped name", malformed(long_escaped_name), True, 5000000,
              MALFORMED_OUT, AFTER_TOP),
    # The report of a number out of range, which holds its token.
    LimitCase("long number token", long_number_token, True, 7000000, b"true\n", OUT_OF_MEMORY),
    LimitCase("malformed long number token", malformed(long_number_token), True, 7000000,
              MALFORMED_OUT, AFTER_TOP),
] + [
    # A document that loads under a small address space loads under every larger one.
    LimitCase("a megabyte under %d MiB" % mib, megabyte_of_rows, False, mib * MIB,
              b"true\n" + MEGABYTE_LINE + b"\n", b"")
    for mib in (16, 36, 40, 47)
]


def limit_case(case):
    def check(tool):
        tool.require_posix()
        if tool.sanitized:
            raise harness.Skip("the sanitizer run-time needs far more memory than these limits "
                               "leave")
        if tool.emulated:
            raise harness.Skip("an address-space limit binds the emulator, not the tool")
        limit_kind = resource.RLIMIT_DATA if case.data_segment else resource.RLIMIT_AS
        result = harness.run(tool, Setup(document=case.document,
                                         limits={limit_kind: case.limit}))
        problems = Problems()
        problems.equal(result.out, case.out, "standard output")
        if case.first_line:
            problems.report(result, case.first_line, tool)
            problems.exited_with(result, FAILURE)
        else:
            problems.equal(result.err, b"", "standard error")
            problems.exited_with(result, 0)
        return problems
    return check


# ---------------------------------------------------------------------------------------------
# A document larger than a 32-bit process can hold. The size the file reports is more than a
# block may have, so the run ends as memory exhausted before it reads anything, whatever the low
# 32 bits of the size are: cut to them, 4 GiB and one byte would be a first guess of one byte,
# and 4 GiB less one a room of none. Each file is a zone row, then a hole.

LARGE_FILE_SIZES = [2 * GIB, 4 * GIB - 1, 4 * GIB, 4 * GIB + 1, 9 * GIB + 17]


def tool_is_32_bit(tool):
    with open(tool.path, "rb") as executable:
        head = executable.read(5)
    return head[:4] == b"\x7fELF" and head[4] == 1


def large_file_case(size):
    def check(tool):
        tool.require_posix()
        if not tool_is_32_bit(tool):
            raise harness.Skip("a 64-bit process can hold these; the address-space limits of the "
                               "other cases stand for a document that does not fit")
        result = harness.run(tool, Setup(document=harness.zone_rows(b"[1]"), file_size=size))
        problems = Problems()
        problems.equal(result.out, b"", "standard output")
        problems.report(result, OUT_OF_MEMORY, tool)
        problems.exited_with(result, FAILURE)
        # Refused at its size, not read until memory ran out (an emulator's own memory included).
        problems.expect(result.peak_rss < 256 * MIB, "peak %d bytes" % result.peak_rss)
        return problems
    return check


def cases(tool):  # pylint: disable=unused-argument
    return ([("out of memory: %s" % case.name, out_of_memory_case(case))
             for case in OUT_OF_MEMORY_CASES] +
            [("memory limit: %s" % case.name, memory_limit_case(case))
             for case in MEMORY_LIMIT_CASES] +
            [("limit: %s" % case.name, limit_case(case)) for case in LIMIT_CASES] +
            [("file of %d bytes beyond a 32-bit address space" % size, large_file_case(size))
             for size in LARGE_FILE_SIZES])
