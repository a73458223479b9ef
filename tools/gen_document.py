#!/usr/bin/env python3
"""Writes a configuration document of about the given size for measuring the reader.

Usage: gen_document.py OUTPUT SIZE_MB SEED

The document is one top-level object with the eight sections of an installation, each
{"keys": [...], "rows": [...]}. Most of the bytes are zone rows. Rows are arrays or objects of
strings (some with escapes, some with non-ASCII UTF-8), integers, decimals, booleans, null and
small nested objects, one row per line. The same size and seed always give the same bytes.
"""

import random
import sys

SECTIONS = ["device", "zone", "zone_group", "input", "output", "reader", "channel", "access_group"]

# Share of the document's bytes that each section gets.
SHARES = {
    "device": 0.04,
    "zone": 0.78,
    "zone_group": 0.03,
    "input": 0.05,
    "output": 0.03,
    "reader": 0.03,
    "channel": 0.02,
    "access_group": 0.02,
}

KEYS = {
    "device": ["id", "name", "model", "address", "online"],
    "zone": ["id", "name", "state", "note"],
    "zone_group": ["id", "name", "zones"],
    "input": ["id", "name", "zone", "kind", "resistance"],
    "output": ["id", "name", "pulse", "inverted"],
    "reader": ["id", "name", "door", "settings"],
    "channel": ["id", "name", "path", "priority"],
    "access_group": ["id", "name", "members", "schedule"],
}

PLACES = [
    "Hall", "Store", "Office", "Lobby", "Stairs", "Garage", "Kitchen", "Server room", "Loading bay",
    "Caf\u00e9", "B\u00fcro", "Stra\u00dfe", "\u00c9tage 2", "Dachgeschoss", "Sal\u00f3n",
    "\u5009\u5eab", "\u0421\u043a\u043b\u0430\u0434", "Gate \u2116 4", "Roof \u2600",
]
WORDS = ["north", "south", "east", "west", "upper", "lower", "rear", "front", "main", "annex"]
# String content that needs escaping, as it appears in the document.
ESCAPED = [
    r"\"quoted\"", r"C:\\alarm\\log", r"line\nbreak", r"tab\there", r"\u00e9t\u00e9",
    r"\u2013", r"\/slash", r"\ud83d\udd12 locked",
]
MODELS = ["PX-100", "PX-200", "RK 7", "Node\u00b2", "IO-16"]


def text(rng: random.Random, prefix: str, ident: int) -> str:
    place = rng.choice(PLACES)
    roll = rng.random()
    if roll < 0.15:
        return f'"{prefix} {ident} {rng.choice(ESCAPED)} {place}"'
    if roll < 0.35:
        return f'"{prefix} {ident} \u2013 {place}"'
    return f'"{prefix} {ident} {rng.choice(WORDS)} {place}"'


def decimal(rng: random.Random) -> str:
    roll = rng.random()
    if roll < 0.6:
        return f"{rng.randrange(0, 6000) / 10:.1f}"
    if roll < 0.85:
        return f"{rng.uniform(-90, 90):.6f}"
    return f"{rng.uniform(1, 9):.3f}e{rng.randrange(-12, 12)}"


def boolean(rng: random.Random) -> str:
    return "true" if rng.random() < 0.5 else "false"


def zone_row(rng: random.Random, ident: int) -> str:
    state = (
        f'{{"armed":{boolean(rng)},"area":{rng.randrange(1, 64)},'
        f'"delay":{decimal(rng)},"bypass":{boolean(rng)}}}'
    )
    roll = rng.random()
    if roll < 0.7:
        note = "null" if rng.random() < 0.6 else text(rng, "Note", rng.randrange(1, 999))
        return f"[{ident},{text(rng, 'Zone', ident)},{state},{note}]"
    if roll < 0.9:
        return (
            f'{{"id":{ident},"name":{text(rng, "Zone", ident)},"state":{state},'
            f'"inputs":[{",".join(str(rng.randrange(1, 100000)) for _ in range(rng.randrange(0, 5)))}]}}'
        )
    return f"[{ident},{text(rng, 'Zone', ident)},null,{boolean(rng)},[],{{}}]"


def other_row(rng: random.Random, section: str, ident: int) -> str:
    name = text(rng, section.replace("_", " ").title(), ident)
    if section == "device":
        return (
            f'[{ident},{name},"{rng.choice(MODELS)}",'
            f'"10.{rng.randrange(256)}.{rng.randrange(256)}.{rng.randrange(256)}",{boolean(rng)}]'
        )
    if section == "zone_group":
        zones = ",".join(str(rng.randrange(1, 1000000)) for _ in range(rng.randrange(1, 12)))
        return f"[{ident},{name},[{zones}]]"
    if section == "input":
        return f"[{ident},{name},{rng.randrange(1, 1000000)},{rng.randrange(0, 8)},{decimal(rng)}]"
    if section == "output":
        return f'{{"id":{ident},"name":{name},"pulse":{decimal(rng)},"inverted":{boolean(rng)}}}'
    if section == "reader":
        return (
            f'[{ident},{name},{rng.randrange(1, 500)},'
            f'{{"led":{boolean(rng)},"beep":{rng.randrange(0, 4)},"pin":null}}]'
        )
    if section == "channel":
        return f'[{ident},{name},"{rng.choice(ESCAPED)}",{rng.randrange(-5, 5)}]'
    members = ",".join(str(rng.randrange(1, 100000)) for _ in range(rng.randrange(0, 8)))
    return f'[{ident},{name},[{members}],{{"from":"07:00","to":"19:30","days":[1,2,3,4,5]}}]'


def write_document(path: str, size_mb: float, seed: int) -> None:
    rng = random.Random(seed)
    target = int(size_mb * 1024 * 1024)
    with open(path, "wb") as out:
        out.write(b"{")
        for index, section in enumerate(SECTIONS):
            keys = ",".join(f'"{k}"' for k in KEYS[section])
            head = f'{"," if index else ""}\n  "{section}": {{\n    "keys": [{keys}],\n    "rows": ['
            out.write(head.encode())
            budget = int(target * SHARES[section])
            written = 0
            ident = 1
            while written < budget:
                # Rows are built in batches of about a megabyte and written as one chunk.
                batch = []
                batch_size = 0
                while batch_size < (1 << 20) and written + batch_size < budget:
                    row = zone_row(rng, ident) if section == "zone" else other_row(rng, section, ident)
                    batch.append(row)
                    batch_size += len(row) + 8
                    ident += 1
                separator = "," if ident - len(batch) > 1 else ""
                data = (separator + "\n      " + ",\n      ".join(batch)).encode()
                out.write(data)
                written += len(data)
            out.write(b"\n    ]\n  }")
        out.write(b"\n}\n")


def main() -> int:
    if len(sys.argv) != 4:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    write_document(sys.argv[1], float(sys.argv[2]), int(sys.argv[3]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
