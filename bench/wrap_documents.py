#!/usr/bin/env python3
"""Makes large documents of real shapes: each JSON file of a folder, repeated as zone rows.

Usage: bench/wrap_documents.py [--mb MB] SOURCE_DIR OUT_DIR
  Writes OUT_DIR/NAME/data1.json for every SOURCE_DIR/NAME.json: the document
  {"zone":{"keys":["document"],"rows":[DOC,DOC,...]}} with DOC the file's own bytes (leading
  and trailing whitespace dropped), repeated until the document holds at least MB MiB
  (default 100). A file that is not well-formed JSON is skipped with a note. The same files
  and size give the same bytes; an existing document of the right size is kept.
"""
import argparse
import json
import os
import sys


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--mb", type=float, default=100)
    parser.add_argument("source")
    parser.add_argument("out")
    args = parser.parse_args()
    target = int(args.mb * (1 << 20))
    head = b'{"zone":{"keys":["document"],"rows":['
    tail = b"]}}\n"
    for name in sorted(os.listdir(args.source)):
        if not name.endswith(".json"):
            continue
        with open(os.path.join(args.source, name), "rb") as f:
            document = f.read().strip()
        try:
            json.loads(document)
        except ValueError:
            print(f"wrap_documents: {name} is not well-formed JSON, skipped", file=sys.stderr)
            continue
        copies = max(1, -(-(target - len(head) - len(tail)) // (len(document) + 1)))
        size = len(head) + len(tail) + copies * len(document) + copies - 1
        directory = os.path.join(args.out, name[:-len(".json")])
        path = os.path.join(directory, "data1.json")
        if os.path.exists(path) and os.path.getsize(path) == size:
            continue
        os.makedirs(directory, exist_ok=True)
        with open(path, "wb") as f:
            f.write(head)
            for i in range(copies):
                if i:
                    f.write(b",")
                f.write(document)
            f.write(tail)
        print(f"{directory}: {size} bytes, {copies} copies")


if __name__ == "__main__":
    main()
