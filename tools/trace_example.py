#!/usr/bin/env python3
"""Makes the failure-report example of README.md and doc/orvane.1 from a real run.

Usage: tools/trace_example.py (--write | --check) ORVANE [--readme FILE] [--manual FILE]
  ORVANE     the orvane executable to run (the release build: build/release/orvane)
  --write    rewrite the example block of both files from the run's output
  --check    exit 1, showing the difference, unless both blocks are what --write would write
             but for the line numbers and offsets of the frames, which move with every edit of
             the code around them: the lines, the routines and their files must be the same
  --readme, --manual  the files (default: README.md and doc/orvane.1 beside this script's folder)

The run: a fresh temporary directory whose data1.json is the malformed document {"zone": },
ORVANE_TRACEBACK unset (the default trace), standard output and standard error sent to one pipe,
as `orvane 2>&1; echo "status $?"` shows them. The tool writes each line in one request, so the
order of the two streams in the pipe is the order of the writes.

Each block lies between two marker lines: in README.md the HTML comments
<!-- trace-example begin ... --> and <!-- trace-example end -->, in the manual page the roff
comments .\\" trace-example begin ... and .\\" trace-example end. Everything between them is
written by --write; the text around them is left as it is.
"""
import argparse
import difflib
import os
import re
import subprocess
import sys
import tempfile

DOCUMENT = b'{"zone": }'
PREPARE = "printf '%s' > data1.json" % DOCUMENT.decode()
RUN = 'orvane 2>&1; echo "status $?"'

README_BEGIN = "<!-- trace-example begin: made by tools/trace_example.py --write; do not edit -->"
README_END = "<!-- trace-example end -->"
MANUAL_BEGIN = '.\\" trace-example begin: made by tools/trace_example.py --write; do not edit'
MANUAL_END = '.\\" trace-example end'


def transcript(orvane):
    """The lines the run shows, its exit status last, as `echo "status $?"` prints it."""
    environment = {k: v for k, v in os.environ.items() if k != "ORVANE_TRACEBACK"}
    with tempfile.TemporaryDirectory(prefix="orvane-trace-example.") as scratch:
        with open(os.path.join(scratch, "data1.json"), "wb") as document:
            document.write(DOCUMENT)
        done = subprocess.run([orvane], cwd=scratch, env=environment, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60,
                              check=False)
    text = done.stdout.decode("utf-8")
    lines = text.split("\n")
    if done.returncode != 2 or lines[:2] != ["false", "Error unmarshal"] or text[-1:] != "\n":
        sys.exit(f"trace_example: {orvane} did not fail as expected on {DOCUMENT.decode()} "
                 f"(status {done.returncode}):\n{text}")
    if "thread 1 [running]:" not in lines:
        sys.exit(f"trace_example: {orvane} wrote no trace:\n{text}")
    if any(line.startswith("\t?:?") for line in lines):
        sys.exit(f"trace_example: {orvane} has no debug info for its frames; run the release "
                 f"build:\n{text}")
    return lines[:-1] + [f"status {done.returncode}"]


def readme_block(lines):
    return ["```", f"$ {PREPARE}", f"$ {RUN}"] + lines + ["```"]


def roff_text(line):
    """One line as roff shows it literally inside .EX: backslashes, quotes and minus signs
    escaped, a leading control character made plain."""
    text = line.replace("\\", "\\e").replace("'", "\\(aq").replace("-", "\\-")
    if text.startswith((".", "'")):
        text = "\\&" + text
    return text


def manual_block(lines):
    return ([".in +4n", ".EX", f"$ \\fB{roff_text(PREPARE)}\\fP", f"$ \\fB{roff_text(RUN)}\\fP"]
            + [roff_text(line) for line in lines] + [".EE", ".in"])


# A frame's source place, "file:line +0xoffset", as it stands in either block.
PLACE = re.compile(r"^(\t[^\t:]+):\d+ \+0x[0-9a-f]+$")


def without_numbers(block):
    """The block with each frame's line number and offset left out."""
    return [PLACE.sub(r"\1:LINE +0xOFFSET", line) for line in block]


def split(path, begin, end):
    """The file's lines before the block (its begin marker included), in it, and after it."""
    with open(path, encoding="utf-8") as file:
        lines = file.read().split("\n")
    starts = [i for i, line in enumerate(lines) if line == begin]
    ends = [i for i, line in enumerate(lines) if line == end]
    if len(starts) != 1 or len(ends) != 1 or ends[0] < starts[0]:
        sys.exit(f"trace_example: {path} needs one line\n  {begin}\nand after it one line\n"
                 f"  {end}\naround the example block")
    return lines[:starts[0] + 1], lines[starts[0] + 1:ends[0]], lines[ends[0]:]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    mode = parser.add_mutually_exclusive_group(required=True)
    mode.add_argument("--write", action="store_true")
    mode.add_argument("--check", action="store_true")
    parser.add_argument("orvane")
    repo = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser.add_argument("--readme", default=os.path.join(repo, "README.md"))
    parser.add_argument("--manual", default=os.path.join(repo, "doc", "orvane.1"))
    args = parser.parse_args()

    lines = transcript(os.path.abspath(args.orvane))
    targets = [(args.readme, README_BEGIN, README_END, readme_block(lines)),
               (args.manual, MANUAL_BEGIN, MANUAL_END, manual_block(lines))]
    stale = False
    for path, begin, end, block in targets:
        before, current, after = split(path, begin, end)
        if current == block or (args.check and without_numbers(current) == without_numbers(block)):
            print(f"trace_example: {path}: the example matches the run")
            continue
        if args.write:
            with open(path, "w", encoding="utf-8") as file:
                file.write("\n".join(before + block + after))
            print(f"trace_example: {path}: example rewritten from the run")
        else:
            stale = True
            sys.stdout.writelines(difflib.unified_diff(
                [line + "\n" for line in current], [line + "\n" for line in block],
                f"{path} (as written)", f"{path} (as {args.orvane} runs now)"))
    if stale:
        sys.exit("trace_example: the failure-report example names other frames than the run; "
                 "run "
                 "`python3 tools/trace_example.py --write build/release/orvane` and commit "
                 "README.md and doc/orvane.1")


if __name__ == "__main__":
    main()
