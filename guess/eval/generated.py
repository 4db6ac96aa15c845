#!/usr/bin/python3
"""Judges `mbf guess` on record files made here as BASIC programs write them, of known layout.

Usage: guess/eval/generated.py [MBF] [--files N] [--seed S] [--keep DIR] [--rows]

Each file is a random layout of the fields programs keep (names and units in CP437, left- or
right-aligned, prices, dates as numbers, counts, balances, measurements, numbers at the ends of
MBF's range, BASIC's overflow value), filled with realistic values, sometimes after a header
record (a count and a title) and with records never written (all NUL). Prints a row per file
with --rows, then a table: record length right, fields exact (neighbouring strings merged, as
bytes alone cannot part them), the verdicts, and strong guesses that are wrong.
"""
import argparse
import json
import math
import random
import subprocess
import sys
import tempfile
from pathlib import Path


def mbf_bytes(x, mantissa_bits):
    """The MBF form of x: mantissa_bits below the hidden bit, then sign, then exponent byte."""
    size = (mantissa_bits + 9) // 8
    if x == 0:
        return bytes(size)
    sign = 1 if x < 0 else 0
    f, k = math.frexp(abs(x))          # abs(x) = f * 2**k, 0.5 <= f < 1
    m = round((f * 2 - 1) * (1 << mantissa_bits))
    if m == 1 << mantissa_bits:        # rounded up to the next power of two
        m, k = 0, k + 1
    e = k + 128
    if e > 255:
        return overflow(size)
    if e < 1:
        return bytes(size)
    word = (e << (size * 8 - 8)) | (sign << mantissa_bits) | m
    return word.to_bytes(size, "little")


def overflow(size, negative=False):
    """BASIC's overflow value: the largest magnitude."""
    b = bytearray(b"\xff" * size)
    if not negative:
        b[-2] = 0x7F
    return bytes(b)


def mks(x):
    return mbf_bytes(x, 23)


def mkd(x):
    return mbf_bytes(x, 55)


def mki(n):
    return int(n).to_bytes(2, "little", signed=True)


FIRST = ["Anna", "Bernd", "Chloé", "Dieter", "Émile", "Françoise", "Günther", "Hélène", "Jürgen",
         "Karl", "Léa", "Märta", "Noël", "Øyvind", "Paul", "Renée", "Søren", "Thérèse", "Ulla",
         "Zoë", "John", "Mary", "Robert", "Linda", "José", "Ana", "Ñoño"]
LAST = ["Müller", "Schäfer", "García", "Lefèvre", "Smith", "Jones", "Brown", "Åström",
        "Öztürk", "Dubois", "Peña", "Nuñez", "Wilson", "Taylor", "Clark", "Lévesque", "Böhm"]
ITEMS = ["Hammer", "Screwdriver set", "Nails 40mm", "Wood glue", "Sandpaper", "Paint brush",
         "Ladder", "Tape measure", "Spirit level", "Pliers", "Saw", "Drill bits", "Crème",
         "Café au lait", "Jalapeño", "Piñata", "Smørbrød", "Würstchen"]
UNITS = ["µs", "°C", "Ω", "±0.5", "kΩ", "µF", "m²", "cm³", "°F", "½ kg", "¼ in", "mm", "kg",
         "V", "mA", "Hz"]
CITIES = ["Zürich", "Köln", "Malmö", "São Paulo", "Montréal", "Bogotá", "Reykjavík", "Łódź",
          "Oslo", "Paris", "Berlin", "Dallas", "Québec"]
BOXES = ["╔══╗", "║  ║", "╚══╝", "┌──┐", "│▒▒│", "└──┘", "░░░░", "▓▓▓▓"]
WORDS = ("the of and to in is was for on that with as by at from his her an were which this "
         "be are have had one all but not they what there can more if out so up said some time "
         "would into has two its only other new could these may first way any people over "
         "such after most also made many before must through back years where much your "
         "market report price rose fell season county water farm school letter").split()


def cp437(text):
    return text.encode("cp437", errors="replace")


def text_field(rng, size, pool, align):
    raw = cp437(rng.choice(pool))[:size]
    pad = b" " * (size - len(raw))
    return pad + raw if align == "right" else raw + pad


def prose(rng, size):
    out = ""
    while True:
        w = rng.choice(WORDS)
        if len(out) + len(w) + 1 > size:
            break
        out += (" " if out else "") + w
    return cp437(out).ljust(size)


# Each kind: (layout type, size chooser, value maker(rng, size, state)).
def kinds():
    def price(rng, size, st):
        return round(rng.uniform(0.1, st.setdefault("top", rng.choice([10, 100, 1000, 50000]))), 2)

    def date(rng, size, st):
        y, m, d = rng.randint(1980, 1995), rng.randint(1, 12), rng.randint(1, 28)
        return (y * 10000 if size == 8 else (y % 100) * 10000) + m * 100 + d

    def count(rng, size, st):
        return rng.randint(0, st.setdefault("most", rng.choice([20, 500, 9999, 32000])))

    def balance(rng, size, st):
        return round(rng.gauss(0, st.setdefault("spread", rng.choice([100, 5000, 1e6]))), 2)

    def measure(rng, size, st):
        scale = st.setdefault("scale", 10 ** rng.randint(-6, 6))
        return rng.uniform(0.5, 5) * scale

    def tiny(rng, size, st):
        return rng.uniform(1, 2) * 2.0 ** rng.randint(-128, -120)

    def extreme(rng, size, st):
        # Ordinary values and, now and then, what BASIC stores on overflow or division by zero.
        if rng.random() < 0.3:
            return "overflow"
        return rng.uniform(1, 1000)

    return {
        "name": lambda rng, st, size: text_field(rng, size, [f + " " + l for f in FIRST for l in LAST], st["align"]),
        "item": lambda rng, st, size: text_field(rng, size, ITEMS, st["align"]),
        "city": lambda rng, st, size: text_field(rng, size, CITIES, st["align"]),
        "unit": lambda rng, st, size: text_field(rng, size, UNITS, "left"),
        "box": lambda rng, st, size: text_field(rng, size, BOXES, "left"),
        "note": lambda rng, st, size: prose(rng, size),
        "tag": lambda rng, st, size: text_field(rng, size, [f"{rng.randint(1, 99999)}" for _ in range(1)] , "right"),
        "price": ("n", price),
        "date": ("n", date),
        "count": ("i", count),
        "balance": ("n", balance),
        "measure": ("n", measure),
        "tiny": ("n", tiny),
        "extreme": ("n", extreme),
    }


TEXT_SIZES = {"name": (12, 30), "item": (10, 24), "city": (8, 16), "unit": (4, 8),
              "box": (4, 6), "note": (20, 60), "tag": (6, 10)}


def make_layout(rng):
    k = kinds()
    fields = []
    for _ in range(rng.randint(1, 6)):
        kind = rng.choice(list(k))
        if kind in TEXT_SIZES:
            size = rng.randint(*TEXT_SIZES[kind])
            fields.append((kind, "s", size, {"align": rng.choice(["left", "left", "right"])}))
        elif k[kind][0] == "i":
            fields.append((kind, "i2", 2, {}))
        else:
            t = "mbf8" if kind in ("balance", "date") and rng.random() < 0.5 or rng.random() < 0.2 \
                else "mbf4"
            fields.append((kind, t, 4 if t == "mbf4" else 8, {}))
    return fields


def record(rng, fields):
    k = kinds()
    out = b""
    for kind, t, size, st in fields:
        if t == "s":
            out += k[kind](rng, st, size)
        elif t == "i2":
            out += mki(k[kind][1](rng, size, st))
        else:
            v = k[kind][1](rng, size, st)
            if v == "overflow":
                out += overflow(size, rng.random() < 0.3)
            else:
                out += mks(v) if t == "mbf4" else mkd(v)
    return out


def make_file(rng):
    fields = make_layout(rng)
    length = sum(f[2] for f in fields)
    n = rng.choice([3, 5, 8, 12, 19, 30, 60, 150, 400])
    if n * length > 200000:
        n = max(3, 200000 // length)
    header = rng.random() < 0.2 and length >= 8
    unwritten = rng.random() < 0.2
    data = b""
    if header:
        title = cp437(rng.choice(["STOCK LIST", "Adressen 1988", "Kassenbuch", "MEMBERS",
                                  "Inventaire été", "PRICES 1987"]))
        data += (mki(n) + title)[:length].ljust(length, b" ")
    for i in range(n):
        if unwritten and rng.random() < 0.15:
            data += bytes(length)
        else:
            data += record(rng, fields)
    truth = ",".join(f"{kind}:{t}{size if t == 's' else ''}" for kind, t, size, _ in fields)
    return data, length, length if header else 0, truth


def types(layout):
    """[(type, size)] with neighbouring strings merged."""
    out = []
    for item in layout.split(","):
        t = item.split(":")[-1]
        if t[0] in "shx" and t[1:].isdigit():
            kind, size = t[0], int(t[1:])
        else:
            kind, size = t, {"mbf4": 4, "mbf8": 8, "i2": 2}.get(t, 0)
        if kind == "s" and out and out[-1][0] == "s":
            out[-1] = ("s", out[-1][1] + size)
        else:
            out.append((kind, size))
    return out


def hides(data, guess):
    """Whether an xN field of the guess holds bytes that differ between written records."""
    length, skip = guess["record_length"], guess["skip"]
    records = [data[at:at + length] for at in range(skip, len(data) - length + 1, length)]
    records = [r for r in records if any(r)]
    offset = 0
    for kind, size in ((t, n) for t, n in field_sizes(guess["layout"])):
        if kind == "x" and len({r[offset:offset + size] for r in records}) > 1:
            return True
        offset += size
    return False


def field_sizes(layout):
    out = []
    for item in layout.split(","):
        t = item.split(":")[-1]
        if t[0] in "shx" and t[1:].isdigit():
            out.append((t[0], int(t[1:])))
        else:
            out.append((t, {"mbf4": 4, "mbf8": 8, "i2": 2}.get(t, 0)))
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("mbf", nargs="?", default="build/release/cli/mbf")
    ap.add_argument("--files", type=int, default=400)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--keep", help="write the files here instead of a temporary folder")
    ap.add_argument("--rows", action="store_true", help="print a row per file")
    args = ap.parse_args()
    rng = random.Random(args.seed)
    folder = Path(args.keep or tempfile.mkdtemp(prefix="guess-eval-"))
    folder.mkdir(parents=True, exist_ok=True)
    t = {"files": 0, "length": 0, "exact": 0, "strong": 0, "strong_wrong": 0, "weak": 0,
         "none": 0, "hidden": 0}
    for i in range(args.files):
        data, length, skip, truth = make_file(rng)
        path = folder / f"g{i:04d}.dat"
        path.write_bytes(data)
        run = subprocess.run([args.mbf, "guess", "--format", "jsonl", str(path)],
                             capture_output=True, text=True)
        best = json.loads(run.stdout.splitlines()[0]) if run.stdout else None
        t["files"] += 1
        level = best["confidence"] if best else "none"
        t[level if level != "strong" else "strong"] += 1
        right_length = best is not None and best["record_length"] == length and \
            best["skip"] == skip
        exact = right_length and types(best["layout"]) == types(truth)
        t["length"] += right_length
        t["exact"] += exact
        if best is not None and hides(data, best):
            t["hidden"] += 1
        if level == "strong" and not exact:
            t["strong_wrong"] += 1
        if args.rows or (level == "strong" and not exact):
            print(f"{path.name}\t{length}\t{skip}\t{truth}\t"
                  f"{best['record_length'] if best else '-'}\t{best['skip'] if best else '-'}\t"
                  f"{best['layout'] if best else '-'}\t{level}")
    print()
    print("| generated files | count |")
    print("|---|---|")
    print(f"| files | {t['files']} |")
    print(f"| record length (and skip) right | {t['length']} |")
    print(f"| fields exact | {t['exact']} |")
    print(f"| strong / weak / none | {t['strong']} / {t['weak']} / {t['none']} |")
    print(f"| strong but wrong | {t['strong_wrong']} |")
    print(f"| bytes that vary hidden as xN | {t['hidden']} |")


if __name__ == "__main__":
    main()
