#!/usr/bin/env python3
"""Writes the cross presets of CMakePresets.json from cmake/processors.txt, or checks them.

Usage: tools/gen_presets.py --write | --check [--root DIR]

Each processor of the table gets a configure preset that inherits the hidden `linux-cross`
(cmake/linux-cross.cmake with the line's triplet), and build, test and workflow presets of the
same name. The other presets are kept as they are; the cross ones follow them in the table's
order. --check exits 1 when the file is not what --write would make.
"""
import argparse
import json
import os
import sys

CROSS_BASE = {
    "name": "linux-cross",
    "hidden": True,
    "inherits": "base",
    "toolchainFile": "${sourceDir}/cmake/linux-cross.cmake",
    "cacheVariables": {"ORVANE_BUILD_BENCHMARKS": "OFF"},
}


def processors(root):
    """The table's lines as (preset, triplet, description), in its order."""
    rows = []
    with open(os.path.join(root, "cmake", "processors.txt"), encoding="utf-8") as table:
        for line in table:
            if not line[:1].isalpha():
                continue
            fields = line.split(None, 6)
            if len(fields) != 7:
                sys.exit(f"gen_presets: a line of processors.txt has too few fields: {line!r}")
            rows.append((fields[0], fields[2], fields[6].strip()))
    return rows


def generated(presets, rows):
    names = {name for name, _, _ in rows} | {CROSS_BASE["name"]}
    kept = {kind: [p for p in presets[kind] if p["name"] not in names]
            for kind in ("configurePresets", "buildPresets", "testPresets", "workflowPresets")}
    result = dict(presets)
    result["configurePresets"] = kept["configurePresets"] + [CROSS_BASE] + [
        {
            "name": name,
            "inherits": CROSS_BASE["name"],
            "displayName": f"Linux on {description}, cross-compiled, tested under qemu",
            "cacheVariables": {"ORVANE_CROSS_TRIPLE": triplet},
        }
        for name, triplet, description in rows]
    result["buildPresets"] = kept["buildPresets"] + [
        {"name": name, "inherits": "base", "configurePreset": name} for name, _, _ in rows]
    result["testPresets"] = kept["testPresets"] + [
        {"name": name, "inherits": "base", "configurePreset": name} for name, _, _ in rows]
    result["workflowPresets"] = kept["workflowPresets"] + [
        {"name": name, "steps": [{"type": kind, "name": name}
                                 for kind in ("configure", "build", "test")]}
        for name, _, _ in rows]
    return json.dumps(result, indent=2) + "\n"


def main():
    parser = argparse.ArgumentParser()
    mode = parser.add_mutually_exclusive_group(required=True)
    mode.add_argument("--write", action="store_true")
    mode.add_argument("--check", action="store_true")
    parser.add_argument("--root", default=os.path.join(os.path.dirname(__file__), ".."))
    args = parser.parse_args()
    path = os.path.join(args.root, "CMakePresets.json")
    with open(path, encoding="utf-8") as file:
        text = file.read()
    wanted = generated(json.loads(text), processors(args.root))
    if args.write:
        if wanted != text:
            with open(path, "w", encoding="utf-8") as file:
                file.write(wanted)
        return 0
    if wanted != text:
        print("gen_presets: CMakePresets.json is not what cmake/processors.txt gives: run "
              "python3 tools/gen_presets.py --write", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
