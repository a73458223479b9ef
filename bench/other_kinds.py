#!/usr/bin/env python3
"""Makes two documents of kinds the benchmark's own shapes and real documents do not hold, for
checking that a speed decision holds on them too.

Usage: bench/other_kinds.py [--mb MB] OUT_DIR
  OUT_DIR/parcels/data1.json: survey parcels as zone rows, each a polygon of 20-200 points whose
    coordinates have 5-7 decimals, as a geographic export holds them;
  OUT_DIR/catalogue/data1.json: an event catalogue as zone rows: ids, names in several scripts
    (half of them escaped as \\u sequences), nulls, small nested maps and lists of ids.
Each is at least MB MiB (default 100); the same size gives the same bytes.
"""
import argparse
import json
import os
import random

WORDS = ["Halle", "Bühne", "Saal", "Ωmega", "東京", "Foyer", "Garage", "Zone", "Nord", "Süd"]


def parcel(r):
    points = [[round(r.uniform(-180, 180), r.choice([5, 6, 7])),
               round(r.uniform(-90, 90), r.choice([5, 6, 7]))] for _ in range(r.randint(20, 200))]
    return {"type": "Feature",
            "properties": {"name": "parcel %d" % r.randint(1, 10**6),
                           "area": round(r.uniform(0, 1e4), 2)},
            "geometry": {"type": "Polygon", "coordinates": [points]}}, True


def event(r):
    return {"id": r.randint(1, 10**9),
            "name": " ".join(r.choice(WORDS) for _ in range(r.randint(1, 4))),
            "areas": [{"areaId": r.randint(1, 10**8), "blockIds": []}
                      for _ in range(r.randint(0, 5))],
            "description": None if r.random() < 0.5 else 'Line "%d"\n' % r.randint(0, 99),
            "subTopicIds": [r.randint(3 * 10**8, 4 * 10**8) for _ in range(r.randint(0, 4))],
            "logo": "/images/UE%07d.jpg" % r.randint(0, 10**7),
            "active": r.random() < 0.5,
            "price": r.choice([10, 12.5, 99.99, 1e3])}, r.random() < 0.5


def write(path, head, make, target, seed):
    r = random.Random(seed)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as out:
        out.write(head)
        size = 0
        while size < target:
            row, ascii_only = make(r)
            text = json.dumps(row, ensure_ascii=ascii_only, separators=(",", ":"))
            if size:
                out.write(",")
                size += 1
            out.write(text)
            size += len(text.encode())
        out.write("]}}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--mb", type=float, default=100)
    parser.add_argument("out")
    args = parser.parse_args()
    target = int(args.mb * (1 << 20))
    write(os.path.join(args.out, "parcels", "data1.json"),
          '{"zone":{"keys":["feature"],"rows":[', parcel, target, 7)
    write(os.path.join(args.out, "catalogue", "data1.json"),
          '{"device":{"keys":["id"],"rows":[[1]]},"zone":{"keys":["event"],"rows":[', event,
          target, 8)


if __name__ == "__main__":
    main()
