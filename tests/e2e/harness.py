"""Running the tool from the outside, for every end-to-end case: a fresh working directory with a
chosen data1.json, the environment, standard streams and limits a case asks for, and the bytes
that reach standard output and standard error, the exit status and the processor time. Also the
one check of a failure report's shape that every case uses.

On Windows (the build run under an emulator) only what every system has is set up: files, pipes,
closed and full streams, the environment. The cases that need POSIX process control skip there.
"""
import dataclasses
import fcntl
import os
import re
import resource
import select
import shutil
import signal
import subprocess
import tempfile
import time

FAILURE = 2
DEADLINE = 120  # seconds a run may take

# The child's status when it could not become `nobody`, or could not reach its working directory
# or the tool as `nobody`.
CANNOT_RUN_UNPRIVILEGED = 125
NOBODY = 65534

# A pipe set to its smallest size (one page), the byte it is filled with before a run, and how
# the slow reader reads it: only after a while, then a small piece at a time, pausing after each.
SMALLEST_PIPE = 4096
F_SETPIPE_SZ = 1031
FILLER = b"#"
SLOW_START = 1.0
SLOW_PIECE = 1024
SLOW_PAUSE = 0.001

# Where data1.json is: "nothing", "file" (with the document's bytes), "directory", "subdirectory"
# (the file is sub/data1.json), "fifo" (a FIFO whose writer, waiting for the tool to open it,
# writes the bytes; the writer and the tool share one processor).
PLACEMENTS = ("nothing", "file", "directory", "subdirectory", "fifo")

# Where standard output goes; standard error goes to a pipe unless said otherwise:
#   pipe          a pipe
#   file          a file
#   joined        one file for both streams (the result's `out` holds both)
#   closed        nowhere: descriptor 1 is closed
#   gone          a pipe whose reader has closed it
#   full device   /dev/full
#   error closed  a pipe; descriptor 2 is closed
#   slowly read   both streams are pipes set not to block, of the smallest size, full when the
#                 tool starts, and read by the slow reader
OUTPUTS = ("pipe", "file", "joined", "closed", "gone", "full device", "error closed", "slowly read")


@dataclasses.dataclass
class Setup:
    placement: str = "file"
    document: bytes = b""  # or a function that makes them
    file_size: int = 0  # for "file": the size the file is extended to by a hole, when larger
    mode: int = 0o644
    traceback: str = None  # ORVANE_TRACEBACK, unset when None
    arguments: tuple = ()
    output: str = "pipe"
    silent_input: bool = False  # standard input a pipe kept open and never written; else /dev/null
    limits: dict = dataclasses.field(default_factory=dict)  # resource.RLIMIT_* -> bytes
    unprivileged: bool = False  # run as `nobody` when the test runs as root
    without_proc: bool = False  # in a mount namespace whose /proc is an empty file system


@dataclasses.dataclass
class Result:
    out: bytes = None  # None where it cannot be seen
    err: bytes = b""
    exited: bool = False
    status: int = -1
    signal: int = 0
    timed_out: bool = False
    processor_time: float = 0.0  # seconds, the tool's own (the emulator's under one)
    peak_rss: int = 0  # bytes
    reading_time: float = 0.0  # seconds its pipes were read
    entries: list = None  # what the working directory holds afterwards
    document_after: bytes = None  # data1.json's bytes afterwards, when it is a file
    document_size: int = 0
    problems: list = dataclasses.field(default_factory=list)  # of the harness itself


class Skip(Exception):
    """A case that cannot run on this build or machine; its text says why."""


class Tool:
    """The executable under test and what is known of its build."""

    def __init__(self, path, system="posix", emulator=None, sanitized=False, static=False,
                 source_dir=None):
        self.path = os.path.abspath(path)
        self.system = system
        self.emulator = emulator
        self.sanitized = sanitized
        self.static = static
        self.source_dir = source_dir

    @property
    def emulated(self):
        return bool(self.emulator)

    def command(self, arguments=()):
        return ([self.emulator] if self.emulator else []) + [self.path] + list(arguments)

    def require_posix(self):
        if self.system != "posix":
            raise Skip("needs POSIX process control, which the Windows build has not")


def environment_with(traceback):
    # The test's own environment (an emulator may need some of it), with the trace's setting as
    # the case gives it.
    environment = dict(os.environ)
    environment.pop("ORVANE_TRACEBACK", None)
    if traceback is not None:
        environment["ORVANE_TRACEBACK"] = traceback
    return environment


def place_document(work, setup):
    """Makes data1.json as `setup` places it; returns the size of the document written."""
    name = os.path.join(work, "data1.json")
    if setup.placement == "file":
        # A document made by a function is written and let go before the tool starts: the child
        # process begins as a copy of this one, and its peak size counts what it held then.
        data = setup.document() if callable(setup.document) else setup.document
        with open(name, "wb") as document:
            document.write(data)
        size = len(data)
        del data
        if setup.file_size > size:
            os.truncate(name, setup.file_size)
        os.chmod(name, setup.mode)
        return size
    if setup.placement == "directory":
        os.mkdir(name)
    elif setup.placement == "subdirectory":
        os.mkdir(os.path.join(work, "sub"))
        with open(os.path.join(work, "sub", "data1.json"), "wb") as document:
            document.write(setup.document)
    elif setup.placement == "fifo":
        os.mkfifo(name, 0o644)
    elif setup.placement != "nothing":
        raise ValueError("unknown placement %s" % setup.placement)
    return len(setup.document)


def one_processor():
    return {min(os.sched_getaffinity(0))}


def start_fifo_writer(work, document, processors):
    """A process that opens the FIFO data1.json for writing (waiting there for the tool to open
    it), writes `document` and ends."""
    pid = os.fork()
    if pid == 0:
        try:
            os.sched_setaffinity(0, processors)
            fd = os.open(os.path.join(work, "data1.json"), os.O_WRONLY)
            view = memoryview(document)
            while view:
                view = view[os.write(fd, view):]
            os._exit(0)
        except BaseException:  # pylint: disable=broad-except
            os._exit(1)
    return pid


def fill_pipe(write_end):
    """Sets a pipe to its smallest size, not to block, and fills it; returns the filler's size."""
    fcntl.fcntl(write_end, F_SETPIPE_SZ, SMALLEST_PIPE)
    fcntl.fcntl(write_end, fcntl.F_SETFL, fcntl.fcntl(write_end, fcntl.F_GETFL) | os.O_NONBLOCK)
    filled = 0
    try:
        while True:
            filled += os.write(write_end, FILLER * SMALLEST_PIPE)
    except BlockingIOError:
        pass
    return filled


def read_pipes(read_ends, slow, deadline):
    """Drains the pipes together, so that neither can fill up and stall the tool; slowly (after a
    while, in small pieces with a pause after each) for `slow`. Returns the bytes of each and
    whether the deadline passed first."""
    got = {fd: bytearray() for fd in read_ends}
    open_ends = list(read_ends)
    if slow:
        time.sleep(SLOW_START)
    while open_ends:
        left = deadline - time.monotonic()
        if left <= 0:
            break
        ready, _, _ = select.select(open_ends, [], [], min(left, 1.0))
        for fd in ready:
            try:
                piece = os.read(fd, SLOW_PIECE if slow else 65536)
            except InterruptedError:
                continue
            if slow:
                time.sleep(SLOW_PAUSE)
            if piece:
                got[fd] += piece
            else:
                open_ends.remove(fd)
    for fd in read_ends:
        os.close(fd)
    return {fd: bytes(data) for fd, data in got.items()}, bool(open_ends)


def run(tool, setup):
    """Runs the tool as `setup` says, in a new working directory, and collects what it wrote."""
    result = Result()
    root = tempfile.mkdtemp(prefix="orvane-run-")
    try:
        _run_in(tool, setup, root, result)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return result


def _run_in(tool, setup, root, result):
    work = os.path.join(root, "work")
    os.mkdir(work)
    drop_root = setup.unprivileged and os.geteuid() == 0
    if drop_root:
        os.chmod(root, 0o755)
    result.document_size = place_document(work, setup)
    processors = one_processor() if setup.placement == "fifo" else None
    writer = start_fifo_writer(work, setup.document, processors) if processors else -1

    command = tool.command(setup.arguments)
    if setup.without_proc:
        # A mount namespace of its own, with an empty file system over /proc.
        command = ["unshare", "--mount", "sh", "-c",
                   'mount -t tmpfs none /proc && exec "$@"', "sh"] + command
    close_in_parent = []
    out_read = err_read = None
    out_file = None
    joined_path = os.path.join(root, "out")
    stdin = subprocess.DEVNULL
    in_pipe = None
    if setup.silent_input:
        in_pipe = os.pipe()
        stdin = in_pipe[0]
        close_in_parent.append(in_pipe[0])
    stdout = stderr = None
    closes = []  # descriptors the child closes before the tool starts
    filled = 0
    output = setup.output
    if output in ("pipe", "error closed", "slowly read", "gone"):
        out_read, stdout = os.pipe()
        close_in_parent.append(stdout)
    if output in ("pipe", "file", "closed", "gone", "full device", "slowly read"):
        err_read, stderr = os.pipe()
        close_in_parent.append(stderr)
    if output in ("file", "joined"):
        out_file = open(joined_path, "wb")
        stdout = out_file.fileno()
        if output == "joined":
            stderr = subprocess.STDOUT
    elif output == "full device":
        out_file = open("/dev/full", "wb")
        stdout = out_file.fileno()
    elif output == "closed":
        closes.append(1)
    elif output == "error closed":
        closes.append(2)
    elif output == "gone":
        os.close(out_read)
        out_read = None
    elif output == "slowly read":
        filled = fill_pipe(stdout)
        fill_pipe(stderr)
    elif output != "pipe":
        raise ValueError("unknown output %s" % output)

    limits = dict(setup.limits)

    def prepare_child():
        # Runs in the child before the tool starts: only what a case asks for.
        if drop_root:
            os.setgroups([])
            os.setgid(NOBODY)
            os.setuid(NOBODY)
        os.chdir(work)
        if processors:
            os.sched_setaffinity(0, processors)
        for fd in closes:
            os.close(fd)
        for which, value in limits.items():
            resource.setrlimit(which, (value, value))

    reading_start = time.monotonic()
    deadline = reading_start + DEADLINE
    try:
        process = subprocess.Popen(command, env=environment_with(setup.traceback), stdin=stdin,
                                   stdout=stdout, stderr=stderr, preexec_fn=prepare_child)
    except (OSError, subprocess.SubprocessError) as error:
        # The child could not get ready (become nobody, reach the directory) or start the tool.
        result.exited = True
        result.status = CANNOT_RUN_UNPRIVILEGED if drop_root else 127
        result.problems.append("the tool could not be started: %s" % error)
        process = None
    for fd in close_in_parent:
        os.close(fd)
    if out_file:
        out_file.close()

    read_ends = [fd for fd in (out_read, err_read) if fd is not None]
    if process:
        got, result.timed_out = read_pipes(read_ends, output == "slowly read", deadline)
    else:
        got = {fd: b"" for fd in read_ends}
        for fd in read_ends:
            os.close(fd)
    result.reading_time = time.monotonic() - reading_start
    if out_read is not None:
        result.out = got[out_read]
    if err_read is not None:
        result.err = got[err_read]
    if output == "slowly read":
        # What the harness put there before the tool started comes first; the tool's bytes follow.
        for name in ("out", "err"):
            data = getattr(result, name)
            if data.startswith(FILLER * filled):
                setattr(result, name, data[filled:])
            else:
                result.problems.append("the filler is missing from standard %s" % name)

    if process:
        _wait(process, result, deadline)
    if writer > 0:
        # A writer still waiting for a reader has been left behind by the tool: it goes.
        if os.waitpid(writer, os.WNOHANG) == (0, 0):
            os.kill(writer, signal.SIGKILL)
            os.waitpid(writer, 0)
    if in_pipe:
        os.close(in_pipe[1])
    if output in ("file", "joined"):
        with open(joined_path, "rb") as written:
            result.out = written.read()
    result.entries = sorted(os.listdir(work))
    # (Not a file extended by a hole, which may be larger than this process can hold.)
    if setup.placement == "file" and setup.mode != 0 and setup.file_size == 0:
        with open(os.path.join(work, "data1.json"), "rb") as document:
            result.document_after = document.read()


def _wait(process, result, deadline):
    while True:
        if result.timed_out or time.monotonic() >= deadline:
            result.timed_out = True
            process.kill()
            pid, status, usage = os.wait4(process.pid, 0)
            break
        pid, status, usage = os.wait4(process.pid, os.WNOHANG)
        if pid == process.pid:
            break
        time.sleep(0.001)
    process.returncode = status  # reaped here: Popen must not wait for it again
    result.processor_time = usage.ru_utime + usage.ru_stime
    result.peak_rss = usage.ru_maxrss * 1024
    if os.WIFEXITED(status):
        result.exited = True
        result.status = os.WEXITSTATUS(status)
    elif os.WIFSIGNALED(status):
        result.signal = os.WTERMSIG(status)


# ---------------------------------------------------------------------------------------------
# The failure report's shape.

HEADER = b"thread 1 [running]:\n"
# One frame of a trace: the routine with its arguments, then, after a tab, its source place.
FRAME = re.compile(rb"([^\t\n ][^\n]*\([^\n]*\)(?: const)?)\n"
                   rb"\t([^\t\n]+:(?:\d+|\?) \+0x(?:[0-9a-f]+|\?))\n")


def report_problem(err, first_line, tool, cut_short=False, entry=True):
    """None when `err` is a failure report: `first_line`, an empty line, the header of the failing
    thread, then its frames in their two-line shape, at least one. With `entry`, the entry routine
    is among the frames (on POSIX at a line of main.cpp). With `cut_short`, the report may stop
    after its first line, after the header or after any whole frame, and need not name main. Otherwise what is wrong."""
    if isinstance(first_line, str):
        first_line = first_line.encode()
    frames, problem = split_report(err, first_line, cut_short)
    if problem:
        return problem
    if frames is None:
        return None  # cut short before the trace, which `cut_short` allows
    if not frames and not cut_short:
        return "trace lists no frame: %r" % err[:400]
    if entry and not cut_short:
        main = [place for routine, place in frames if routine.startswith(b"main(")]
        if not main:
            return "no frame of main in the trace: %r" % err[:600]
        if tool.system == "posix" and not any(b"main.cpp:" in place for place in main):
            return "main's frame is not at a line of main.cpp: %r" % main
    return None


def split_report(err, first_line, cut_short=False):
    """The frames of the report `err` as (routine, place) pairs, place without its tab, and what
    is wrong with its layout (None when nothing). The frames are None for a report that `cut_short`
    lets stop before its header."""
    head = first_line + b"\n"
    if not err.startswith(head):
        return None, "report begins %r, expected %r" % (err[:len(head) + 40], head)
    rest = err[len(head):]
    if cut_short and not rest:
        return None, None
    if not rest.startswith(b"\n" + HEADER):
        return None, "no empty line and trace header after the first line: %r" % rest[:120]
    rest = rest[1 + len(HEADER):]
    frames = []
    while rest:
        match = FRAME.match(rest)
        if not match:
            # (Each frame is written in one request, so even a trace cut short ends in whole ones.)
            return frames, "trace line not in the frame shape: %r" % rest[:160]
        frames.append(match.groups())
        rest = rest[match.end():]
    return frames, None


def frames_of(err, first_line):
    """The frames of a whole report; raises AssertionError with what is wrong otherwise."""
    if isinstance(first_line, str):
        first_line = first_line.encode()
    frames, problem = split_report(err, first_line)
    if problem:
        raise AssertionError(problem)
    return frames


# ---------------------------------------------------------------------------------------------
# What a case expects, said once.

class Problems(list):
    """What a case found wrong; empty when it passed."""

    def expect(self, holds, what):
        if not holds:
            self.append(what)
        return holds

    def equal(self, got, expected, what):
        return self.expect(got == expected, "%s: %s, expected %s" % (what, shown(got),
                                                                     shown(expected)))

    def exited_with(self, result, status, what="run"):
        self.extend(result.problems)
        if result.timed_out:
            self.append("%s: did not end within %d s" % (what, DEADLINE))
        elif not result.exited:
            self.append("%s: ended by signal %d; standard error %s" % (what, result.signal,
                                                                       shown(result.err)))
        else:
            self.equal(result.status, status, "%s: status" % what)

    def report(self, result, first_line, tool, what="run", **shape):
        problem = report_problem(result.err, first_line, tool, **shape)
        self.expect(problem is None, "%s: %s" % (what, problem))


def shown(value, most=200):
    if isinstance(value, (bytes, str)) and len(value) > most:
        return "%r... (%d bytes)" % (value[:most], len(value))
    return repr(value)


def zone_rows(rows):
    if isinstance(rows, str):
        rows = rows.encode()
    return b'{"zone":{"rows":' + rows + b"}}"


def text_rows(prefix, count):
    """A document whose zone rows are `count` distinct texts, and the line a run prints of them."""
    texts = [b"%s%d" % (prefix, i) for i in range(count)]
    return zone_rows(b'["' + b'","'.join(texts) + b'"]'), b" ".join(texts)


LOADABLE = zone_rows(b'[1,"a"]')
LOADABLE_OUT = b"true\n1 a\n"
MALFORMED = b"[1,]"
MALFORMED_OUT = b"false\nError unmarshal\n"
MALFORMED_FIRST = b"panic: invalid character ']' looking for beginning of value"
MISMATCH = b"[1]"
MISMATCH_OUT = b"true\nError unmarshal\n"
MISMATCH_FIRST = b"panic: json: cannot unmarshal array into value of type model.Orvane"
MISSING_OUT = b"No read file\n"
MISSING_FIRST = b"panic: open data1.json: No such file or directory"
OUT_OF_MEMORY = b"fatal error: out of memory"
