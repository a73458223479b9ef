"""The standard streams. Streams that take everything, refuse every write or hold writes back:
whatever reaches standard output is every byte of every line, in order; the lines arrive whole
or are lost; the status and the report stay the run's own. Then the order of the two streams in
one file, a closed standard error, a limit on the size of files, standard input, and streams
that are not ready.
"""
import resource

import harness
from harness import (FAILURE, LOADABLE, LOADABLE_OUT, MALFORMED, MALFORMED_FIRST, MALFORMED_OUT,
                     MISMATCH, MISMATCH_FIRST, MISMATCH_OUT, MISSING_FIRST, MISSING_OUT, Problems,
                     Setup)

# Where standard output goes in the stream cases: to a file, to a pipe, nowhere (descriptor 1
# closed, or a pipe whose reader has closed it), to a device that is always full, or to a pipe set
# not to block, full when the tool starts and read slowly (standard error too). Where the test
# cannot see what was written, standard output is not compared.
STREAM_OUTPUTS = ("file", "pipe", "closed", "gone", "full device", "slowly read")


def stream_document_cases():
    """(name, document, standard output, first line of the report or None, trace setting).
    The long line is some forty times the smallest pipe, the very long one far more than any pipe
    holds."""
    long_document, long_line = harness.text_rows(b"zone", 20000)
    very_long_document, very_long_line = harness.text_rows(b"row", 200000)
    return [
        ("short lines", LOADABLE, LOADABLE_OUT, None, None),
        ("long line", long_document, b"true\n" + long_line + b"\n", None, None),
        ("very long line", very_long_document, b"true\n" + very_long_line + b"\n", None, None),
        ("malformed", MALFORMED, MALFORMED_OUT, MALFORMED_FIRST, None),
        ("malformed, no trace", MALFORMED, MALFORMED_OUT, MALFORMED_FIRST, "none"),
    ]


def stream_case(document, out, first, traceback, output):
    def check(tool):
        result = harness.run(tool, Setup(document=document, output=output, traceback=traceback))
        problems = Problems()
        problems.exited_with(result, 0 if first is None else FAILURE)
        if result.out is not None:
            problems.equal(result.out, out, "standard output")
        if first is None:
            problems.equal(result.err, b"", "standard error")
        elif traceback == "none":
            problems.equal(result.err, first + b"\n", "standard error")
        else:
            problems.report(result, first, tool)
        problems.equal(result.entries, ["data1.json"], "working directory")
        problems.expect(result.document_after == document, "data1.json changed")
        return problems
    return check


def joined_output_puts_the_message_before_the_report(tool):
    problems = Problems()
    for placement, document, start in (
            ("file", MISMATCH, MISMATCH_OUT + MISMATCH_FIRST + b"\n\nthread 1 [running]:\n"),
            ("nothing", b"", MISSING_OUT + MISSING_FIRST + b"\n\nthread 1 [running]:\n")):
        if tool.system == "windows" and placement == "nothing":
            continue  # (Windows words the missing file its own way)
        result = harness.run(tool, Setup(placement=placement, document=document, output="joined"))
        problems.expect(result.out.startswith(start), "%s: joined output %s, expected it to begin "
                        "%r" % (placement, harness.shown(result.out), start))
        problems.exited_with(result, FAILURE, placement)
    return problems


def closed_standard_error_leaves_status_unchanged(tool):
    problems = Problems()
    for document, out, status in ((LOADABLE, LOADABLE_OUT, 0), (MALFORMED, MALFORMED_OUT, FAILURE),
                                  (MISMATCH, MISMATCH_OUT, FAILURE)):
        result = harness.run(tool, Setup(document=document, output="error closed"))
        problems.equal(result.out, out, "%r: standard output" % document)
        problems.exited_with(result, status, repr(document))
        problems.expect(result.document_after == document, "%r: data1.json changed" % document)
    return problems


def standard_input_is_never_read(tool):
    problems = Problems()
    for silent in (True, False):
        result = harness.run(tool, Setup(document=LOADABLE, silent_input=silent))
        what = "standard input a silent pipe" if silent else "standard input /dev/null"
        problems.equal(result.out, LOADABLE_OUT, "%s: standard output" % what)
        problems.equal(result.err, b"", "%s: standard error" % what)
        problems.exited_with(result, 0, what)
    return problems


# A file size limit refuses the writes past it for good: the lines beyond it are lost, the run
# goes on, the report still reaches standard error and the status stays the run's own. (Refused
# writes that every build meets, such as a full device, are the stream cases above.)
# (what, limit in bytes, document, what reaches standard output, first line or None)
FILE_SIZE_LIMIT_CASES = [
    ("no file size allowed", 0, LOADABLE, b"", None),
    ("no file size allowed", 0, harness.text_rows(b"zone", 20000)[0], b"", None),
    ("no file size allowed", 0, MALFORMED, b"", MALFORMED_FIRST),
    ("no file size allowed", 0, MISMATCH, b"", MISMATCH_FIRST),
    ("file size limit inside the first line", 3, LOADABLE, b"tru", None),
    ("file size limit inside the second line", 7, LOADABLE, b"true\n1 ", None),
    ("file size limit inside the message", 9, MALFORMED, b"false\nErr", MALFORMED_FIRST),
]


def file_size_limit_leaves_status_unchanged(tool):
    tool.require_posix()
    problems = Problems()
    for what, limit, document, out, first in FILE_SIZE_LIMIT_CASES:
        what = "%s, document %r" % (what, document[:40])
        result = harness.run(tool, Setup(document=document, output="file",
                                         limits={resource.RLIMIT_FSIZE: limit}))
        problems.equal(result.out, out, "%s: standard output" % what)
        if first is None:
            problems.equal(result.err, b"", "%s: standard error" % what)
            problems.exited_with(result, 0, what)
        else:
            problems.report(result, first, tool, what)
            problems.exited_with(result, FAILURE, what)
    # Both streams in one file that may not grow at all: nothing arrives, the status stands.
    result = harness.run(tool, Setup(document=MALFORMED, output="joined",
                                     limits={resource.RLIMIT_FSIZE: 0}))
    problems.equal(result.out, b"", "both streams in one file: what arrived")
    problems.exited_with(result, FAILURE, "both streams in one file")
    return problems


# Streams set not to block, full when the tool starts and read slowly: the tool waits for room
# instead of trying again and again, so its processor time stays a small part of the time its
# streams took to read. (Not so with a trace: naming its frames takes time of its own.) A tool
# that tried again and again would take nearly all of that time; a third leaves room for a host
# busy with other work, where starting a process costs more (a run beside a build once took
# 150 ms of the 1.37 s). The bytes that reach such streams are checked by the stream cases above.
def non_blocking_streams_are_waited_on_without_spinning(tool):
    tool.require_posix()
    problems = Problems()
    for what, document, traceback, status in (
            ("long line", harness.text_rows(b"zone", 20000)[0], None, 0),
            ("malformed, no trace", MALFORMED, "none", FAILURE)):
        result = harness.run(tool, Setup(document=document, traceback=traceback,
                                         output="slowly read"))
        problems.exited_with(result, status, what)
        problems.expect(result.processor_time * 3 < result.reading_time,
                        "%s: the tool took %.3f s of processor time while its streams were read "
                        "for %.3f s" % (what, result.processor_time, result.reading_time))
    return problems


def cases(tool):  # pylint: disable=unused-argument
    found = [("%s (%s)" % (name, output), stream_case(document, out, first, traceback, output))
             for name, document, out, first, traceback in stream_document_cases()
             for output in STREAM_OUTPUTS]
    return found + [
        ("joined output puts the message before the report",
         joined_output_puts_the_message_before_the_report),
        ("closed standard error leaves the status unchanged",
         closed_standard_error_leaves_status_unchanged),
        ("standard input is never read", standard_input_is_never_read),
        ("file size limit leaves the status unchanged", file_size_limit_leaves_status_unchanged),
        ("non-blocking streams are waited on without spinning",
         non_blocking_streams_are_waited_on_without_spinning),
    ]
