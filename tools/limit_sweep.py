#!/usr/bin/env python3
"""Runs orvane under a range of memory limits on documents made to need memory, and tells which
runs broke the rules of a run that runs out of memory.

Usage: tools/limit_sweep.py [options] ORVANE SCRATCH
  ORVANE   the executable
  SCRATCH  a directory for the documents (kept and reused: a document already there is not
           made again) and nothing else

Each document is run as it is and malformed (an "x" after it), without a limit (the reference)
and under `prlimit --as=N` and `prlimit --data=N` for every limit of its sweep. Every run is
put in one class:

  unread      memory ran out while the document was read: nothing on standard output, the
              fatal report, its trace in the read (or, where the trace says nothing, a document
              of the same size that is one long skipped text is not read under that limit
              either)
  enough      the lines, the status and the report's first line of the run without a limit
  valid+fatal the validity line (and whatever lines of the reference came after it), then the
              fatal report: memory ran out once the document was read
  lost        nothing on standard output and the fatal report, although the document was read
              whole (the trace is past the read)
  no start    the program did not start (the system's loader gave up)
  other       anything else: a signal, a time-out, lines or a report the run has no way to give

Rules, each run that breaks one is listed:
  (a) once the document is read whole, the validity line is printed: no run is "lost";
  (b) a malformed document, once read, ends as it does with memory enough ("false",
      "Error unmarshal", its syntax report): it is "unread" or "enough";
  (c) more memory is never worse: once a document is loaded ("enough") under a limit, it is
      under every larger limit of its sweep, and once it is read, it is read under every larger
      one;
  and no run is "other".

Documents (--only picks some by name):
  one-key         a zone row that is a map of a million members of one key
  distinct-keys   a zone row that is a map of a million distinct keys
  small-maps      half a million zone rows, each a small map
  deep-rows       500 zone rows, each nesting 9997 levels (the document 10000)
  long-list       a zone row that is a list of five million numbers
  megabyte        about 1 MiB of zone rows, swept by --megabyte-step from --megabyte-from MiB
  SHAPE-SIZE      a document of --bulk-sizes MB of each of --bulk-shapes, made by gen_shape
                  (the shapes of tools/document_shapes.h) or, for "generated", by
                  tools/gen_document.py; swept by --multiples of its size
  DIR's name      with --documents DIR,...: the data1.json a directory holds, swept so too

Up to --jobs runs go at once (each run is one process on one thread). The peak resident size of
every run is kept; the table gives, per document, the largest peak of its "enough" runs as a
multiple of its size. --json writes every run for comparing builds.
"""
import argparse
import collections
import concurrent.futures
import dataclasses
import hashlib
import itertools
import json
import os
import shutil
import signal
import subprocess
import sys
import threading
import time

MIB = 1 << 20
FAILURE = 2
DEADLINE = 300  # seconds a run may take
KEPT_ERROR = 64 << 10  # bytes of standard error kept of a run
FATAL = b"fatal error: "
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

CLASSES = ("unread", "enough", "valid+fatal", "lost", "no start", "other")


# ---------------------------------------------------------------------------------------------
# The documents.

def zone_rows(rows):
    return b'{"zone":{"keys":["id"],"rows":' + rows + b"}}"


def one_key_map():
    return zone_rows(b'[{' + b",".join([b'"k":0'] * 1000000) + b"}]")


def distinct_keys_map():
    return zone_rows(b'[{' + b",".join(b'"k%d":0' % i for i in range(1000000)) + b"}]")


def small_maps():
    return zone_rows(b"[" + b",".join(b'{"id":%d,"name":"zone %d","armed":true}' % (i, i % 97)
                                      for i in range(500000)) + b"]")


DEEP_ROW_LEVELS = 9997  # under the document's object, its zone and the rows: 10000 levels


def deep_rows():
    row = b"[" * DEEP_ROW_LEVELS + b"]" * DEEP_ROW_LEVELS
    return zone_rows(b"[" + b",".join([row] * 500) + b"]")


def long_list():
    return zone_rows(b"[[" + b",".join(b"%d" % (i % 10) for i in range(5000000)) + b"]]")


def megabyte():
    return zone_rows(b"[" + b",".join(b'[%d,"zone"]' % i for i in range(80000)) + b"]")


def skipped_text(size):
    """A well-formed document of `size` bytes whose bulk is one text the load steps over."""
    head = b'{"zone":{"rows":[1]},"pad":"'
    tail = b'"}'
    return head + b"x" * max(0, size - len(head) - len(tail)) + tail


SMALL_DOCUMENTS = {
    "one-key": one_key_map,
    "distinct-keys": distinct_keys_map,
    "small-maps": small_maps,
    "deep-rows": deep_rows,
    "long-list": long_list,
    "megabyte": megabyte,
}


def write_file(path, data):
    with open(path + ".part", "wb") as out:
        out.write(data)
    os.replace(path + ".part", path)


def make_bulk(path, shape, size_mb, gen_shape):
    if shape == "generated":
        command = [sys.executable, os.path.join(ROOT, "tools", "gen_document.py"), path + ".part",
                   str(size_mb), "1"]
    else:
        command = [gen_shape, path + ".part", shape, str(size_mb), "1"]
    subprocess.run(command, check=True)
    os.replace(path + ".part", path)


def append_x(source, target):
    """`target` becomes `source` with an "x" after it."""
    shutil.copyfile(source, target + ".part")
    with open(target + ".part", "ab") as out:
        out.write(b"x")
    os.replace(target + ".part", target)


@dataclasses.dataclass
class Document:
    name: str
    malformed: bool
    directory: str  # holds data1.json
    size: int
    limits: list  # bytes, ascending

    @property
    def label(self):
        return self.name + (" +x" if self.malformed else "")


def document_directory(scratch, name, malformed):
    directory = os.path.join(scratch, name + ("-x" if malformed else ""))
    os.makedirs(directory, exist_ok=True)
    return directory


def limits_between(from_mib, to_mib, step_mib):
    """Limits from `from_mib` to `to_mib` MiB by `step_mib` (fractions allowed), in whole pages."""
    count = int(round((to_mib - from_mib) / step_mib)) + 1
    return [int((from_mib + i * step_mib) * MIB) // 4096 * 4096 for i in range(count)]


def prepare_documents(args):
    """Makes (or finds) each document and its malformed twin; returns them with their limits."""
    documents = []
    small_limits = limits_between(args.from_mib, args.to_mib, args.step_mib)
    megabyte_limits = limits_between(args.megabyte_from, args.to_mib, args.megabyte_step)
    names = [name for name in SMALL_DOCUMENTS]
    names += ["%s-%d" % (shape, size) for shape in args.bulk_shapes for size in args.bulk_sizes]
    if args.only:
        names = [name for name in names if name in args.only]
    given = {}
    for directory in args.documents:
        name = os.path.basename(os.path.normpath(directory))
        given[name] = os.path.join(os.path.abspath(directory), "data1.json")
        names.append(name)
    for name in names:
        plain = given.get(name) or os.path.join(document_directory(args.scratch, name, False),
                                                "data1.json")
        if not os.path.exists(plain):
            print("making %s" % name, file=sys.stderr, flush=True)
            if name in SMALL_DOCUMENTS:
                write_file(plain, SMALL_DOCUMENTS[name]())
            else:
                shape, size = name.rsplit("-", 1)
                make_bulk(plain, shape, int(size), args.gen_shape)
        broken = os.path.join(document_directory(args.scratch, name, True), "data1.json")
        if not os.path.exists(broken) or os.path.getsize(broken) != os.path.getsize(plain) + 1:
            append_x(plain, broken)
        for malformed, path in ((False, plain), (True, broken)):
            size = os.path.getsize(path)
            if name == "megabyte":
                limits = megabyte_limits
            elif name in SMALL_DOCUMENTS:
                limits = small_limits
            else:
                limits = sorted({int(size * multiple) // 4096 * 4096
                                 for multiple in args.multiples})
            documents.append(Document(name, malformed, os.path.dirname(path), size, limits))
    return documents


TWINS_MADE = threading.Lock()


def skipped_twin(scratch, size):
    """The directory of a document of `size` bytes that is one long skipped text (made once)."""
    directory = os.path.join(scratch, "skipped-%d" % size)
    path = os.path.join(directory, "data1.json")
    with TWINS_MADE:
        if not os.path.exists(path):
            os.makedirs(directory, exist_ok=True)
            write_file(path, skipped_text(size))
    return directory


# ---------------------------------------------------------------------------------------------
# Running.

@dataclasses.dataclass
class Run:
    out_size: int = 0
    out_digest: str = ""
    out_head: bytes = b""  # the first bytes of standard output
    err: bytes = b""  # the first KEPT_ERROR bytes of standard error
    status: int = -1  # the exit status, or minus the signal
    timed_out: bool = False
    peak_rss: int = 0  # bytes
    processor_time: float = 0.0

    @property
    def first_error_line(self):
        return self.err.split(b"\n", 1)[0]


RUN_NUMBERS = itertools.count()


def run_tool(tool, directory, scratch, kind=None, limit=0):
    """One run of `tool` in `directory`, under `prlimit --KIND=LIMIT` when a limit is given.

    The run is started by GNU time, which reports the tool's own peak: a process started from
    this script straight away would count this script's resident size in its own, since its
    peak begins with that of the process it was started from."""
    figures = os.path.join(scratch, "runs", "%d" % next(RUN_NUMBERS))
    command = (["/usr/bin/time", "-f", "%M %U %S %x", "-o", figures] +
               (["prlimit", "--%s=%d" % (kind, limit), "--"] if limit else []) + [tool])
    environment = dict(os.environ, ORVANE_TRACEBACK="all")
    child = subprocess.Popen(command, cwd=directory, stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=environment,
                             start_new_session=True)
    run = Run()
    digest = hashlib.sha256()

    def drain_out():
        while True:
            piece = child.stdout.read(1 << 20)
            if not piece:
                break
            if len(run.out_head) < 4096:
                run.out_head += piece[:4096 - len(run.out_head)]
            run.out_size += len(piece)
            digest.update(piece)

    def drain_err():
        while True:
            piece = child.stderr.read(1 << 16)
            if not piece:
                break
            if len(run.err) < KEPT_ERROR:
                run.err += piece[:KEPT_ERROR - len(run.err)]

    readers = [threading.Thread(target=drain_out), threading.Thread(target=drain_err)]
    for reader in readers:
        reader.start()

    def time_out():
        # GNU time and the tool under it are the run's process group.
        run.timed_out = True
        os.killpg(child.pid, signal.SIGKILL)

    timer = threading.Timer(DEADLINE, time_out)
    timer.start()
    child.wait()
    timer.cancel()
    for reader in readers:
        reader.join()
    child.stdout.close()
    child.stderr.close()
    run.out_digest = digest.hexdigest()
    # The last line holds the figures; before it stands "Command terminated by signal N" for a
    # run that a signal ended.
    try:
        with open(figures, encoding="utf-8") as report:
            lines = report.read().splitlines()
        os.remove(figures)
    except FileNotFoundError:
        lines = []
    if run.timed_out or not lines:
        run.status = -signal.SIGKILL
        return run
    peak_kib, user, system, status = lines[-1].split()
    run.peak_rss = int(peak_kib) * 1024
    run.processor_time = float(user) + float(system)
    run.status = int(status)
    for line in lines[:-1]:
        if line.startswith("Command terminated by signal "):
            run.status = -int(line.rsplit(" ", 1)[1])
    return run


def trace_frames(err):
    """The frame lines of a report's trace (those that name a routine)."""
    lines = err.split(b"\n")[1:]
    return [line for line in lines if line and not line.startswith(b"\t") and
            not line.startswith(b"thread ")]


def read_in_trace(err):
    """True when the trace shows memory ran out while the document was read, False when it shows
    a place past the read, None when it has no frames to tell."""
    frames = trace_frames(err)
    if not any(b"main()" in frame for frame in frames):
        return None
    return any(b"ReadWholeFile" in frame or b"read_file" in frame for frame in frames)


def validity_prefix(reference):
    """The validity line of the reference run."""
    return reference.out_head.split(b"\n", 1)[0] + b"\n"


def classify(run, reference, was_read_whole):
    """The class of `run` against the run without a limit. `was_read_whole()` says, for a run
    whose trace does not tell, whether the document can be read under the run's limit."""
    if run.timed_out or run.status < 0:
        return "other"
    if (run.out_size == reference.out_size and run.out_digest == reference.out_digest and
            run.status == reference.status and
            run.first_error_line == reference.first_error_line):
        return "enough"
    fatal = run.status == FAILURE and run.err.startswith(FATAL)
    if run.out_size == 0:
        if run.status == 127 and not run.err.startswith(b"panic: ") and not fatal:
            return "no start"
        if not fatal:
            return "other"
        in_read = read_in_trace(run.err)
        if in_read is None:
            in_read = not was_read_whole()
        return "unread" if in_read else "lost"
    # Lines of the reference run, whole, from its validity line on, then the fatal report.
    validity = validity_prefix(reference)
    printed = run.out_head[:run.out_size]
    # (A run that printed the rows line has ended well: what stands before a fatal report is
    # the validity line, or no more than the lines of a failure.)
    if (fatal and run.out_size <= len(run.out_head) and
            reference.out_head.startswith(printed) and printed.startswith(validity) and
            printed.endswith(b"\n")):
        return "valid+fatal"
    return "other"


@dataclasses.dataclass
class Outcome:
    document: Document
    kind: str
    limit: int
    run: Run
    verdict: str = ""


def sweep(args, documents):
    references = {}
    twins = {}  # (size, kind, limit) -> whether the skipped twin printed its validity line
    twin_lock = threading.Lock()
    pool = concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs)
    started = time.monotonic()
    for document, reference in zip(documents, pool.map(
            lambda document: run_tool(args.tool, document.directory, args.scratch), documents)):
        references[document.label] = reference

    def twin_read(document, kind, limit):
        key = (document.size, kind, limit)
        with twin_lock:
            if key in twins:
                return twins[key]
        twin = run_tool(args.tool, skipped_twin(args.scratch, document.size), args.scratch, kind,
                        limit)
        with twin_lock:
            twins[key] = twin.out_size > 0
        return twins[key]

    def one(job):
        document, kind, limit = job
        run = run_tool(args.tool, document.directory, args.scratch, kind, limit)
        verdict = classify(run, references[document.label],
                           lambda: twin_read(document, kind, limit))
        return Outcome(document, kind, limit, run, verdict)

    jobs = [(document, kind, limit) for document in documents for kind in args.kinds
            for limit in document.limits]
    outcomes = list(pool.map(one, jobs))
    pool.shutdown()
    return references, outcomes, time.monotonic() - started


# ---------------------------------------------------------------------------------------------
# Judging.

def broken_rules(outcomes):
    """The runs that break a rule, each with the rule it breaks."""
    broken = []
    series = collections.defaultdict(list)
    for outcome in outcomes:
        series[(outcome.document.label, outcome.kind)].append(outcome)
        verdict = outcome.verdict
        if verdict == "lost":
            broken.append(("a", outcome, "the document was read but no validity line came"))
        elif verdict == "other":
            broken.append(("-", outcome, "an outcome no run may have"))
        elif outcome.document.malformed and verdict not in ("unread", "enough", "no start"):
            broken.append(("b", outcome, "a malformed document read whole did not end with its "
                                         "syntax report"))
    for runs in series.values():
        runs.sort(key=lambda outcome: outcome.limit)
        loaded_at = read_at = None
        for outcome in runs:
            if outcome.verdict == "enough" and loaded_at is None:
                loaded_at = outcome.limit
            elif loaded_at is not None and outcome.verdict != "enough":
                broken.append(("c", outcome, "not loaded, though it was under %d MiB" %
                               (loaded_at // MIB)))
            if outcome.verdict not in ("unread", "no start") and read_at is None:
                read_at = outcome.limit
            elif read_at is not None and outcome.verdict == "unread":
                broken.append(("c", outcome, "not read, though it was under %d MiB" %
                               (read_at // MIB)))
    return broken


def shown(data, width=100):
    text = data[:width].decode("utf-8", "replace").replace("\n", "|")
    return text + ("..." if len(data) > width else "")


def print_report(args, documents, references, outcomes, seconds):
    counts = collections.defaultdict(collections.Counter)
    peaks = collections.defaultdict(int)
    for outcome in outcomes:
        key = (outcome.document.label, outcome.kind)
        counts[key][outcome.verdict] += 1
        if outcome.verdict == "enough":
            peaks[key] = max(peaks[key], outcome.run.peak_rss)
    print("orvane: %s" % args.tool)
    print("%d runs in %.0f s, at most %d at once" % (len(outcomes), seconds, args.jobs))
    print()
    header = "%-18s %-5s %9s %5s  " % ("document", "limit", "size", "runs") + " ".join(
        "%11s" % name for name in CLASSES) + "  %s" % "peak/size"
    print(header)
    for document in documents:
        for kind in args.kinds:
            key = (document.label, kind)
            row = counts[key]
            peak = "%.2f" % (peaks[key] / document.size) if peaks[key] else "-"
            print("%-18s %-5s %8.1fM %5d  " % (document.label, kind, document.size / MIB,
                                              sum(row.values())) +
                  " ".join("%11d" % row[name] for name in CLASSES) + "  %9s" % peak)
    print()
    print("without a limit:")
    for document in documents:
        reference = references[document.label]
        print("  %-18s status %d, %d bytes out (%s), peak %.2f x size, %.2f s; %s" % (
            document.label, reference.status, reference.out_size,
            shown(reference.out_head, 24), reference.peak_rss / document.size,
            reference.processor_time, shown(reference.first_error_line, 60)))
    broken = broken_rules(outcomes)
    print()
    runs = {id(outcome): outcome for _, outcome, _ in broken}
    rules = collections.Counter(rule for rule, _, _ in broken)
    classes = collections.Counter(outcome.verdict for outcome in runs.values())
    print("runs that break a rule: %d%s" % (len(runs), "" if not broken else
                                            " (by rule: %s; by class: %s)" % (
        ", ".join("%s %d" % item for item in sorted(rules.items())),
        ", ".join("%s %d" % item for item in sorted(classes.items())))))
    for rule, outcome, why in broken[:args.show]:
        run = outcome.run
        print("  (%s) %s --%s=%d (%.1f MiB): %s; status %d, out %r, err %s" % (
            rule, outcome.document.label, outcome.kind, outcome.limit, outcome.limit / MIB,
            why, run.status, shown(run.out_head, 40), shown(run.err, 160)))
    if len(broken) > args.show:
        print("  ... and %d more (--show N lists more)" % (len(broken) - args.show))
    return broken


def write_json(path, outcomes):
    with open(path, "w", encoding="utf-8") as out:
        json.dump([{"document": outcome.document.label, "size": outcome.document.size,
                    "kind": outcome.kind, "limit": outcome.limit, "class": outcome.verdict,
                    "status": outcome.run.status, "out_size": outcome.run.out_size,
                    "peak_rss": outcome.run.peak_rss,
                    "first_error_line": outcome.run.first_error_line.decode("utf-8", "replace")}
                   for outcome in outcomes], out, indent=0)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n", 1)[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter,
                                     epilog=__doc__.split("\n", 1)[1])
    parser.add_argument("tool")
    parser.add_argument("scratch")
    parser.add_argument("--kinds", default="as,data",
                        help="limits to set, of as and data (default both); empty for the runs "
                             "without a limit alone (their peaks)")
    parser.add_argument("--from", dest="from_mib", type=float, default=24,
                        help="least limit of the small documents, MiB (default 24)")
    parser.add_argument("--to", dest="to_mib", type=float, default=128,
                        help="largest limit of the small documents, MiB (default 128)")
    parser.add_argument("--step", dest="step_mib", type=float, default=4,
                        help="step between limits of the small documents, MiB (default 4)")
    parser.add_argument("--megabyte-from", type=float, default=16,
                        help="least limit of the megabyte document, MiB (default 16)")
    parser.add_argument("--megabyte-step", type=float, default=1,
                        help="step of the megabyte document's limits, MiB (default 1)")
    parser.add_argument("--bulk-shapes", default="zone,deep,texts",
                        help="shapes of the large documents, of zone, deep, doubles, texts and "
                             "generated; empty for none (default zone,deep,texts)")
    parser.add_argument("--bulk-sizes", default="50,200",
                        help="sizes of the large documents, MB (default 50,200)")
    parser.add_argument("--multiples", default="0.5,0.75,1,1.25,1.5,1.75,2,2.25,2.5,2.75,3",
                        help="limits of the large documents, in document sizes")
    parser.add_argument("--only", default="",
                        help="documents to run, by name (one-key,megabyte,zone-50,...)")
    parser.add_argument("--documents", default="",
                        help="directories of documents already made (each holds data1.json), "
                             "run as the large ones are; their malformed twins go to SCRATCH")
    parser.add_argument("--jobs", type=int, default=4, help="runs at once (default 4)")
    parser.add_argument("--gen-shape", default=os.path.join(ROOT, "build", "gen_shape"),
                        help="the gen_shape executable (default build/gen_shape)")
    parser.add_argument("--json", help="write every run to this file")
    parser.add_argument("--show", type=int, default=40, help="broken runs listed (default 40)")
    args = parser.parse_args()
    args.tool = os.path.abspath(args.tool)
    args.scratch = os.path.abspath(args.scratch)
    args.kinds = [kind for kind in args.kinds.split(",") if kind]
    if any(kind not in ("as", "data") for kind in args.kinds):
        parser.error("--kinds takes as and data")
    args.bulk_shapes = [shape for shape in args.bulk_shapes.split(",") if shape]
    args.bulk_sizes = [int(size) for size in args.bulk_sizes.split(",") if size]
    args.multiples = [float(multiple) for multiple in args.multiples.split(",") if multiple]
    args.documents = [directory for directory in args.documents.split(",") if directory]
    args.only = set(name for name in args.only.split(",") if name)
    if args.bulk_shapes and set(args.bulk_shapes) - {"generated"} and \
            not os.access(args.gen_shape, os.X_OK):
        parser.error("no gen_shape at %s (g++ -std=c++20 -O2 -I. -o build/gen_shape "
                     "tools/gen_shape.cpp)" % args.gen_shape)
    if shutil.which("prlimit") is None or not os.access("/usr/bin/time", os.X_OK):
        parser.error("prlimit (util-linux) and /usr/bin/time (GNU time) are needed")
    os.makedirs(os.path.join(args.scratch, "runs"), exist_ok=True)
    documents = prepare_documents(args)
    references, outcomes, seconds = sweep(args, documents)
    broken = print_report(args, documents, references, outcomes, seconds)
    if args.json:
        write_json(args.json, outcomes)
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main())
