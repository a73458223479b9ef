#!/usr/bin/env python3
"""Checks that the tool's executable carries the hardening it was built with.

Usage: tests/hardening_check.py --readelf READELF --objdump OBJDUMP --processor P
                                [--static-pie] [--recorded-flags] TOOL

Read from the executable itself (a checker that looks at dynamic symbols misreads a static
one): read-only relocations (a GNU_RELRO segment), a stack that is not executable (GNU_STACK
without E), no segment both writable and executable (but on 32-bit PowerPC, below), and with
--static-pie a position-independent executable bound at start (type DYN, FLAGS_1 with NOW and
PIE, no program interpreter), else a static one at a fixed address (type EXEC); the C library's
checked copies that fortify calls are linked in; on x86-64 each global routine of the tool's own
begins with a landing pad (endbr64). With --recorded-flags (GCC records them in the debug info,
clang does not), the tool's own compile units were compiled with the stack protector, stack
clash protection and, on x86 and aarch64, control-flow protection. Exits 1 naming each check
that fails.
"""
import argparse
import re
import subprocess
import sys

# Namespaces of the tool's own code, as objdump demangles its routines' names.
OWN_ROUTINE = re.compile(r"^(reader|model|render|platform|core)::|^main$")


def output(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def own_units(readelf, tool):
    """(name, producer) of each compile unit of the tool's own sources ("./..." paths)."""
    units = []
    name = producer = None
    for line in output(readelf, "--debug-dump=info", tool).splitlines():
        if "Compilation Unit @" in line:
            if name is not None and name.startswith("./"):
                units.append((name, producer or ""))
            name = producer = None
        elif "DW_AT_producer" in line and producer is None:
            producer = line.split("):", 1)[-1].strip()
        elif "DW_AT_name" in line and name is None:
            name = line.split("):", 1)[-1].strip() if "):" in line else line.split()[-1]
    if name is not None and name.startswith("./"):
        units.append((name, producer or ""))
    return units


def routines(objdump, tool):
    """{demangled name: [instructions]} of every routine in .text, in order."""
    found = {}
    current = None
    header = re.compile(r"^[0-9a-f]+ <(.*)>:$")
    for line in output(objdump, "-d", "-C", "--no-show-raw-insn", "-j", ".text", tool).splitlines():
        match = header.match(line)
        if match:
            current = found.setdefault(match.group(1), [])
        elif current is not None and "\t" in line:
            current.append(line.split("\t", 1)[1].strip())
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--readelf", required=True)
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--processor", required=True)
    parser.add_argument("--static-pie", action="store_true")
    parser.add_argument("--recorded-flags", action="store_true")
    parser.add_argument("tool")
    args = parser.parse_args()
    failures = []

    def expect(condition, text):
        if not condition:
            failures.append(text)

    header = output(args.readelf, "-hW", args.tool)
    segments = output(args.readelf, "-lW", args.tool)
    dynamic = output(args.readelf, "-dW", args.tool)
    expect(re.search(r"^\s*GNU_RELRO\s", segments, re.M), "no GNU_RELRO segment")
    stack = re.search(r"^\s*GNU_STACK\s.*\s(R?W?E?)\s+0x[0-9a-f]+$", segments, re.M)
    expect(stack and "E" not in stack.group(1), "the stack is executable or its segment missing")
    expect(not re.search(r"^\s*INTERP\s", segments, re.M), "a program interpreter is named")
    # No segment is both writable and executable. On 32-bit PowerPC, Debian 12's static C
    # library forces the old PLT form, whose table is executable (its makecontext.o, which the
    # trace's own stack needs), so there the data segment is RWE whatever the tool does.
    if args.processor != "powerpc":
        expect(not re.search(r"^\s*LOAD\s.*\sRWE\s", segments, re.M),
               "a segment is writable and executable")
    if args.static_pie:
        expect(re.search(r"Type:\s+DYN", header), "not a position-independent executable")
        flags_1 = re.search(r"\(FLAGS_1\)\s+Flags:(.*)$", dynamic, re.M)
        expect(flags_1 and {"NOW", "PIE"} <= set(flags_1.group(1).split()),
               "FLAGS_1 lacks NOW or PIE")
    else:
        expect(re.search(r"Type:\s+EXEC", header), "not a static executable at a fixed address")

    wanted = ["-fstack-protector-strong", "-fstack-clash-protection"]
    if re.match(r"^(x86_64|amd64|i[3-6]86)$", args.processor):
        wanted.append("-fcf-protection")
    elif re.match(r"^(aarch64|arm64)$", args.processor):
        wanted.append("-mbranch-protection=standard")
    if args.recorded_flags:
        units = own_units(args.readelf, args.tool)
        expect(units, "no compile unit of the tool's own sources in its debug info")
        for name, producer in units:
            for flag in wanted:
                expect(flag in producer, f"{name} was compiled without {flag}")

    code = routines(args.objdump, args.tool)
    own = {name: body for name, body in code.items() if OWN_ROUTINE.search(name)}
    expect(own, "no routine of the tool's own code found")
    # A static link takes in only what is called: the checked copies are there when the tool's
    # own code calls them (calls through a table, as on MIPS, do not show in the disassembly).
    symbols = output(args.readelf, "-sW", "-C", args.tool)
    expect(re.search(r"\sFUNC\s.*\s__(memcpy|longjmp)_chk$", symbols, re.M),
           "the C library's checked copies are not linked in (fortify)")
    if re.match(r"^(x86_64|amd64)$", args.processor):
        # Global routines: a local one whose address is never taken needs no landing pad.
        global_names = {line.split(None, 7)[7] for line in symbols.splitlines()
                        if re.search(r"\sFUNC\s+GLOBAL\s", line) and len(line.split(None, 7)) == 8}
        checked = 0
        for name, body in own.items():
            if name in global_names and body:
                checked += 1
                expect(body[0].startswith("endbr64"), f"{name} does not begin with endbr64")
        expect(checked > 0, "no global routine of the tool's own code found")
    for failure in failures:
        print(f"hardening_check: {failure}", file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
