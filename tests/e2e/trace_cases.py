"""The trace of the failure report: its depth as ORVANE_TRACEBACK chooses it, the routines and
source files it names, a very small stack, and a system without /proc."""
import os
import re
import resource
import shutil
import subprocess
import tempfile

import harness
from harness import (FAILURE, MALFORMED, MALFORMED_FIRST, MALFORMED_OUT, MISSING_FIRST, MISSING_OUT,
                     Problems, Setup)

# (name, placement, document, standard output, the report's first line)
FAILURES = [
    ("read failure", "nothing", b"", MISSING_OUT, MISSING_FIRST),
    ("syntax failure", "file", b'{"zone":1,}', MALFORMED_OUT,
     b"panic: invalid character '}' looking for beginning of object key string"),
    ("mismatch", "file", b'{"zone":{"keys":[1]}}', b"true\nError unmarshal\n",
     b"panic: json: cannot unmarshal number into field Zone.zone.keys of type std::string"),
]


def run_failure(tool, failure, traceback):
    _, placement, document, _, _ = failure
    return harness.run(tool, Setup(placement=placement, document=document, traceback=traceback))


def first_line_of(tool, failure, err):
    """The report's first line that `failure` gives on the tool's system: Windows words a missing
    file its own way (end_to_end.txt gives its texts), after the same opening."""
    first = failure[4]
    opening = b"panic: open data1.json: "
    if tool.system == "windows" and first.startswith(opening) and err.startswith(opening):
        return err.split(b"\n", 1)[0]
    return first


def none_leaves_the_first_line_alone(tool, failure):
    out = failure[3]
    result = run_failure(tool, failure, "none")
    first = first_line_of(tool, failure, result.err)
    problems = Problems()
    problems.equal(result.out, out, "standard output")
    problems.equal(result.err, first + b"\n", "standard error")
    problems.exited_with(result, FAILURE)
    return problems


def unset_empty_and_unknown_act_as_single(tool, failure):
    out = failure[3]
    single = run_failure(tool, failure, "single")
    first = first_line_of(tool, failure, single.err)
    problems = Problems()
    problems.report(single, first, tool, "single")
    problems.exited_with(single, FAILURE, "single")
    for setting in (None, "", "verbose", "NONE", "ALL"):
        shown = "unset" if setting is None else '"%s"' % setting
        result = run_failure(tool, failure, setting)
        problems.equal(result.out, out, "%s: standard output" % shown)
        problems.equal(result.err, single.err, "%s: standard error" % shown)
        problems.exited_with(result, FAILURE, shown)
    return problems


def all_lists_every_frame_of_single_in_order(tool, failure):
    out = failure[3]
    single = run_failure(tool, failure, "single")
    every = run_failure(tool, failure, "all")
    first = first_line_of(tool, failure, single.err)
    problems = Problems()
    problems.equal(every.out, out, "standard output")
    problems.exited_with(every, FAILURE)
    single_frames = harness.frames_of(single.err, first)
    all_frames = harness.frames_of(every.err, first)
    if not problems.expect(single_frames, "single lists no frame: %r" % single.err):
        return problems
    problems.expect(len(all_frames) >= len(single_frames), "all lists fewer frames than single")
    # The frames of the tool's own code appear in the same order among all frames.
    found = 0
    for frame in all_frames:
        if found < len(single_frames) and frame == single_frames[found]:
            found += 1
    problems.expect(found == len(single_frames), "single's frames are not among all's in order:\n"
                    "single:\n%s\nall:\n%s" % (single.err.decode(errors="replace"),
                                                every.err.decode(errors="replace")))
    return problems


OWN_PLACE = re.compile(rb"([a-z0-9_/]+\.(?:cpp|h)):[1-9][0-9]* \+0x[0-9a-f]+")


# The trace names the tool's own routines, each with its source file relative to the source
# tree and its line; the innermost is the routine that reports the failure.
def single_names_own_routines_with_files_of_the_source_tree(tool, failure):
    tool.require_posix()  # (the Windows build knows no files or lines)
    _, _, _, _, first = failure
    result = run_failure(tool, failure, None)
    frames = harness.frames_of(result.err, first)
    problems = Problems()
    if not problems.expect(frames, "no frame: %r" % result.err):
        return problems
    problems.expect(frames[0][0].startswith(b"(anonymous namespace)::ReportFailure("),
                    "the innermost frame is not ReportFailure: %r" % result.err)
    problems.equal(frames[-1][0], b"main()", "the outermost frame")
    for routine, place in frames:
        problems.expect(not routine.startswith(b"?"), "an unnamed routine: %r" % result.err)
        match = OWN_PLACE.fullmatch(place)
        if problems.expect(match, "not a place in the source tree: %r" % place):
            source = os.path.join(tool.source_dir, match.group(1).decode())
            problems.expect(os.path.isfile(source), "%s is not a file of the source tree" %
                            match.group(1).decode())
    return problems


def depth_case(check, failure):
    return lambda tool: check(tool, failure)


# A failure report on a very small stack: the first line and status 2 always; the trace is
# written as far as the stack allows.
def small_stack_report_ends_with_its_first_line_and_status(tool):
    tool.require_posix()
    if tool.sanitized:
        raise harness.Skip("the sanitizer run-time needs a larger stack than these cases give")
    problems = Problems()
    for stack_kib in (24, 28, 32, 48, 64):
        for placement, document, out, first in (("nothing", b"", MISSING_OUT, MISSING_FIRST),
                                                ("file", b"[1,]", MALFORMED_OUT, MALFORMED_FIRST)):
            what = "%d KiB of stack, %s" % (stack_kib, first.decode())
            result = harness.run(tool, Setup(placement=placement, document=document,
                                             limits={resource.RLIMIT_STACK: stack_kib << 10}))
            problems.exited_with(result, FAILURE, what)
            problems.equal(result.out, out, "%s: standard output" % what)
            problems.expect(result.err.startswith(first + b"\n"), "%s: standard error %s" % (
                what, harness.shown(result.err)))
            # Whatever follows is the trace's header and whole frames.
            if len(result.err) > len(first) + 1:
                problems.report(result, first, tool, what, entry=False)
    return problems


def unshare_refusal():
    """Why this machine cannot give a process a mount namespace with an empty /proc, or None."""
    try:
        done = subprocess.run(["unshare", "--mount", "sh", "-c",
                               "mount -t tmpfs none /proc && ! test -e /proc/self"],
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=30, check=False)
    except OSError as error:
        return "unshare cannot be run: %s" % error
    if done.returncode != 0:
        return "a mount namespace without /proc is refused here (root is needed): %s" % (
            done.stdout.decode(errors="replace").strip())
    return None


# Without /proc (a chroot, a container, a sandbox) the trace still finds the executable and
# names the tool's routines; the report is the one a system with /proc gives.
def trace_without_proc_names_the_tool_s_routines(tool):
    tool.require_posix()
    if tool.emulated:
        raise harness.Skip("the emulator itself needs /proc")
    if tool.sanitized:
        raise harness.Skip("the sanitizer run-time needs /proc, and says so on standard error")
    refusal = unshare_refusal()
    if refusal:
        raise harness.Skip(refusal)
    problems = Problems()
    for failure in FAILURES:
        name, placement, document, out, first = failure
        for traceback in (None, "all"):
            what = "%s, trace %s" % (name, traceback or "unset")
            setup = Setup(placement=placement, document=document, traceback=traceback)
            with_proc = harness.run(tool, setup)
            setup.without_proc = True
            result = harness.run(tool, setup)
            problems.equal(result.out, out, "%s: standard output" % what)
            problems.exited_with(result, FAILURE, what)
            problems.report(result, first, tool, what)
            problems.equal(result.err, with_proc.err, "%s: the report without /proc" % what)
    return problems


# Where the executable cannot be read at all (no /proc, and its file removed while it runs), no
# routine can be named: each return address still gets its frame, with "?" for all of it.
def trace_without_names_keeps_a_frame_per_return_address(tool):
    tool.require_posix()
    if tool.emulated:
        raise harness.Skip("the emulator itself needs /proc")
    if tool.sanitized:
        raise harness.Skip("the sanitizer run-time needs /proc, and says so on standard error")
    refusal = unshare_refusal()
    if refusal:
        raise harness.Skip(refusal)
    with tempfile.TemporaryDirectory(prefix="orvane-unnamed-") as work:
        copy = os.path.join(work, "orvane")
        shutil.copy(tool.path, copy)
        os.mkfifo(os.path.join(work, "data1.json"))
        environment = harness.environment_with(None)
        process = subprocess.Popen(
            ["unshare", "--mount", "sh", "-c", 'mount -t tmpfs none /proc && exec "$@"', "sh",
             "./orvane"], cwd=work, env=environment, stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        # Opening the FIFO waits for the tool to open it: by then it runs, and its file can go.
        with open(os.path.join(work, "data1.json"), "wb") as document:
            os.remove(copy)
            document.write(MALFORMED)
        out, err = process.communicate(timeout=harness.DEADLINE)
    problems = Problems()
    problems.equal(out, MALFORMED_OUT, "standard output")
    problems.equal(process.returncode, FAILURE, "status")
    frames, problem = harness.split_report(err, MALFORMED_FIRST)
    if problems.expect(problem is None, str(problem)):
        # At least the routine that reports the failure and main.
        problems.expect(len(frames) >= 2, "fewer than two frames: %r" % err)
        problems.expect(all(frame == (b"?()", b"?:? +0x?") for frame in frames),
                        "a frame names what cannot be known: %r" % err)
    return problems


def cases(tool):  # pylint: disable=unused-argument
    found = []
    for title, check in (("none leaves the first line alone", none_leaves_the_first_line_alone),
                         ("unset, empty and unknown act as single",
                          unset_empty_and_unknown_act_as_single),
                         ("all lists every frame of single in order",
                          all_lists_every_frame_of_single_in_order),
                         ("single names own routines with files of the source tree",
                          single_names_own_routines_with_files_of_the_source_tree)):
        found += [("%s (%s)" % (title, failure[0]), depth_case(check, failure))
                  for failure in FAILURES]
    return found + [
        ("a small stack's report ends with its first line and status",
         small_stack_report_ends_with_its_first_line_and_status),
        ("trace without /proc names the tool's routines",
         trace_without_proc_names_the_tool_s_routines),
        ("trace without names keeps a frame per return address",
         trace_without_names_keeps_a_frame_per_return_address),
    ]
