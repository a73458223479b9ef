"""The process around the run: arguments, where the document is and how it can be read, large
documents and lines, and the executable as it ships."""
import os
import struct

import harness
from harness import (FAILURE, LOADABLE, LOADABLE_OUT, MALFORMED, MISSING_FIRST, MISSING_OUT,
                     Problems, Setup)


def arguments_change_nothing(tool):
    problems = Problems()
    for document in (LOADABLE, MALFORMED):
        plain = harness.run(tool, Setup(document=document))
        with_arguments = harness.run(tool, Setup(document=document, arguments=(
            "--help", "zone", "-", "other.json")))
        problems.equal(with_arguments.out, plain.out, "%r: standard output" % document)
        problems.equal(with_arguments.err, plain.err, "%r: standard error" % document)
        problems.exited_with(with_arguments, plain.status, repr(document))
    return problems


def document_in_subdirectory_is_not_found(tool):
    result = harness.run(tool, Setup(placement="subdirectory", document=LOADABLE))
    problems = Problems()
    problems.equal(result.out, MISSING_OUT, "standard output")
    if tool.system == "posix":
        problems.report(result, MISSING_FIRST, tool)
    else:
        problems.expect(result.err.startswith(b"panic: open data1.json: "), "standard error %s" %
                        harness.shown(result.err))
    problems.exited_with(result, FAILURE)
    return problems


def unreadable_file_is_refused(tool):
    tool.require_posix()
    # Run as nobody: root reads a file of mode 000 all the same.
    result = harness.run(tool, Setup(document=LOADABLE, mode=0, unprivileged=True))
    if os.geteuid() == 0 and result.exited and result.status == harness.CANNOT_RUN_UNPRIVILEGED:
        raise harness.Skip("running as root, and the tool cannot be run as nobody here (the "
                           "binary or the temporary directory is out of its reach), so access "
                           "cannot be refused")
    problems = Problems()
    problems.equal(result.out, MISSING_OUT, "standard output")
    problems.report(result, "panic: open data1.json: Permission denied", tool)
    problems.exited_with(result, FAILURE)
    return problems


# A line of tens of MiB whose rows hold long texts, some converted and some left in the document,
# beside sections that are loaded but not printed: while the line grows, the memory of the rows
# already written is given back, and nothing still to be written may go with it.
def line_much_larger_than_its_release_steps_is_exact(tool):
    rows = 300000
    document = [b'{"device":{"rows":[', b",".join([b'["device row"]'] * 20000), b']},"zone":{"rows":[']
    line = []
    for i in range(rows):
        number = b"%d" % i
        long_text = b"a text long enough to stay in the document " + number
        document.append((b",\n  " if i else b"") + b'["' + long_text + b'","tab\\t' + number +
                        b'",{"key of a map":"' + long_text + b'","k":' + number + b"}]")
        line.append(b"[" + long_text + b" tab\t" + number + b" map[k:" + number +
                    b" key of a map:" + long_text + b"]]")
    document.append(b"]}}")
    expected = b"true\n" + b" ".join(line) + b"\n"
    result = harness.run(tool, Setup(document=b"".join(document)))
    problems = Problems()
    problems.equal(len(result.out), len(expected), "length of standard output")
    problems.expect(result.out == expected, "standard output differs from the expected line")
    problems.equal(result.err, b"", "standard error")
    problems.exited_with(result, 0)
    return problems


# A large document, whose memory goes back behind the load, gives the same lines as a small one:
# where a fault lies near its front, where one row is longer than the steps in which the
# document's memory goes back, and where it ends in a long run of whitespace.
def large_document_gives_the_lines_of_a_small_one(tool):
    rows = b"".join(b'[%d,"zone"],\n' % i for i in range(700000))
    line = b"".join(b"[%d zone] " % i for i in range(700000))
    long_text = b"t" * (3 << 20)
    cases = [
        ("fault near the front", b'{"zone":{"rows":[[1 2],' + rows + b"[0]]}}",
         b"false\nError unmarshal\n", b"panic: invalid character '2' after array element"),
        ("long row", b'{"zone":{"rows":[' + rows + b'["' + long_text + b'"],' + rows + b"[0]]}}",
         b"true\n" + line + b"[" + long_text + b"] " + line + b"[0]\n", None),
        ("long trailing whitespace", b'{"zone":{"rows":[' + rows + b"[0]]}}" + b" " * (200 << 10),
         b"true\n" + line + b"[0]\n", None),
    ]
    problems = Problems()
    for what, document, out, first in cases:
        problems.expect(len(document) > 8 << 20, "%s: the document is not large" % what)
        result = harness.run(tool, Setup(document=document))
        problems.expect(result.out == out, "%s: standard output differs from the expected lines" %
                        what)
        if first is None:
            problems.equal(result.err, b"", "%s: standard error" % what)
            problems.exited_with(result, 0, what)
        else:
            problems.report(result, first, tool, what)
            problems.exited_with(result, FAILURE, what)
    return problems


# A FIFO holds what its writer wrote only for the one reader that opened it: the tool opens the
# document once and reads all of it, whatever the writer and the tool do first on one processor.
def document_in_fifo_is_opened_once_and_read_whole(tool):
    tool.require_posix()
    problems = Problems()
    for run in range(100):
        result = harness.run(tool, Setup(placement="fifo", document=LOADABLE))
        if result.timed_out:
            return problems + ["run %d did not end in time" % run]
        problems.equal(result.out, LOADABLE_OUT, "run %d: standard output" % run)
        problems.equal(result.err, b"", "run %d: standard error" % run)
        problems.exited_with(result, 0, "run %d" % run)
    return problems


def tool_bytes(tool):
    with open(tool.path, "rb") as executable:
        return executable.read()


# No path of the machine it was built on is compiled into the tool.
def holds_no_path_of_the_build_machine(tool):
    if tool.sanitized:
        raise harness.Skip("the address sanitizer records each source file's full path for its "
                           "reports")
    problems = Problems()
    executable = tool_bytes(tool)
    problems.expect(len(executable) > 0, "the executable is empty")
    problems.expect(tool.source_dir.encode() not in executable,
                    "the executable holds the source directory %s" % tool.source_dir)
    return problems


PT_INTERP = 3


# A build that links the tool statically: it names no program interpreter (dynamic loader).
def is_statically_linked(tool):
    tool.require_posix()
    if not tool.static:
        raise harness.Skip("this build links the tool dynamically")
    executable = tool_bytes(tool)
    problems = Problems()
    if not problems.expect(executable[:4] == b"\x7fELF", "not an ELF file"):
        return problems
    wide = executable[4] == 2
    order = "<" if executable[5] == 1 else ">"
    if wide:
        phoff, = struct.unpack_from(order + "Q", executable, 32)
        phentsize, phnum = struct.unpack_from(order + "HH", executable, 54)
    else:
        phoff, = struct.unpack_from(order + "I", executable, 28)
        phentsize, phnum = struct.unpack_from(order + "HH", executable, 42)
    problems.expect(phnum > 0, "no program headers")
    for i in range(phnum):
        p_type, = struct.unpack_from(order + "I", executable, phoff + i * phentsize)
        problems.expect(p_type != PT_INTERP, "program header %d names an interpreter" % i)
    return problems


def cases(tool):  # pylint: disable=unused-argument
    return [
        ("arguments change nothing", arguments_change_nothing),
        ("document in a subdirectory is not found", document_in_subdirectory_is_not_found),
        ("unreadable file is refused", unreadable_file_is_refused),
        ("line much larger than its release steps is exact",
         line_much_larger_than_its_release_steps_is_exact),
        ("large document gives the lines of a small one",
         large_document_gives_the_lines_of_a_small_one),
        ("document in a FIFO is opened once and read whole",
         document_in_fifo_is_opened_once_and_read_whole),
        ("holds no path of the build machine", holds_no_path_of_the_build_machine),
        ("is statically linked", is_statically_linked),
    ]
