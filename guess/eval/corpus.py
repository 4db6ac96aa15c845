#!/usr/bin/python3
"""Judges `mbf guess` on real data files whose layout a program in the same folder gives.

Usage: guess/eval/corpus.py [MBF] --corpus DIR [--programs DIR] [--rows]

Every program under the programs folder (the corpus itself unless told) is read with `mbf
layout`; each record view whose file is a quoted name, or a variable the program assigns quoted
names to, is matched, case ignored, against the
files of the corpus folder that mirrors the program's (the program's own folder when there is
no separate programs folder). Each (file, views) pair gives the truth: the record lengths and
layouts the program uses for it. A guess's fields are exact when, byte for byte, they have the
types of one of the views, neighbouring strings merged and bytes the program leaves out of its
FIELDs (xN) taking any type. Prints a row per file with --rows, then the table.
"""
import argparse
import json
import re
import subprocess
from pathlib import Path

SIZES = {"mbf4": 4, "mbf8": 8, "f4": 4, "f8": 8, "i1": 1, "u1": 1, "i2": 2, "u2": 2, "i4": 4,
         "u4": 4}
PROGRAMS = {".bas", ".gw", ".gwb", ".bas~"}


def byte_labels(layout):
    """A label per byte: 's' for text, '*' for bytes left out, 'mbf4.0'..'mbf4.3' for numbers."""
    out = []
    for item in layout.split(","):
        t = item.split(":")[-1].strip().lower()
        if t in SIZES:
            out += [f"{t}.{k}" for k in range(SIZES[t])]
        elif t[:1] in "sxh" and t[1:].isdigit():
            out += [{"s": "s", "x": "*", "h": "h"}[t[0]]] * int(t[1:])
    return out


def same_fields(guess, truth):
    g, t = byte_labels(guess), byte_labels(truth)
    return len(g) == len(t) and all(b == "*" or a == b for a, b in zip(g, t))


def views_of(mbf, program):
    run = subprocess.run([mbf, "layout", "--format", "jsonl", str(program)], capture_output=True,
                         text=True, errors="replace")
    for line in run.stdout.splitlines():
        try:
            yield json.loads(line)
        except json.JSONDecodeError:
            pass


def literal_names(mbf, program):
    """The string literals the program assigns to each variable: PD$="POSDEPT.DAT"."""
    run = subprocess.run([mbf, "list", str(program)], capture_output=True, text=True,
                         errors="replace")
    names = {}
    for var, value in re.findall(r'\b([A-Za-z][A-Za-z0-9.]*\$?)\s*=\s*"([^"]+)"', run.stdout):
        names.setdefault(var.upper().rstrip("$"), set()).add(value)
    return names


def file_names(view, mbf, program, assigned):
    """The names a view's file may have: a literal, or the literals its variable is given."""
    name = view.get("file", "")
    if len(name) >= 3 and name[0] == '"' and name[-1] == '"':
        values = {name[1:-1]}
    elif re.fullmatch(r"[A-Za-z][A-Za-z0-9.]*\$?", name):
        if assigned[0] is None:
            assigned[0] = literal_names(mbf, program)
        values = assigned[0].get(name.upper().rstrip("$"), set())
    else:
        values = set()
    return {v.replace("\\", "/").split("/")[-1].split(":")[-1].upper() for v in values}


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("mbf", nargs="?", default="build/release/cli/mbf")
    ap.add_argument("--corpus", required=True, help="the folder of the data files")
    ap.add_argument("--programs", help="the folder of the programs, mirroring the corpus")
    ap.add_argument("--rows", action="store_true")
    args = ap.parse_args()
    corpus = Path(args.corpus)
    programs = Path(args.programs) if args.programs else corpus
    pairs = {}
    for program in sorted(programs.rglob("*")):
        if not program.is_file() or program.suffix.lower() not in PROGRAMS:
            continue
        folder = corpus / program.parent.relative_to(programs)
        if not folder.is_dir():
            continue
        files = {p.name.upper(): p for p in folder.iterdir() if p.is_file()}
        assigned = [None]
        for view in views_of(args.mbf, program):
            for name in file_names(view, args.mbf, program, assigned):
                data = files.get(name)
                if data is None or data.suffix.lower() in PROGRAMS or data.stat().st_size == 0:
                    continue
                if view not in pairs.setdefault(data, []):
                    pairs[data].append(view)
    t = {"files": 0, "length": 0, "exact": 0, "strong": 0, "strong_wrong": 0, "weak": 0,
         "none": 0}
    for data, views in sorted(pairs.items()):
        run = subprocess.run([args.mbf, "guess", "--format", "jsonl", str(data)],
                             capture_output=True, text=True)
        best = json.loads(run.stdout.splitlines()[0]) if run.stdout else None
        level = best["confidence"] if best else "none"
        lengths = {v["record_length"] for v in views}
        right = best is not None and best["record_length"] in lengths
        exact = right and any(same_fields(best["layout"], v["layout"]) for v in views)
        t["files"] += 1
        t[level] += 1
        t["length"] += right
        t["exact"] += exact
        wrong = level == "strong" and not exact
        t["strong_wrong"] += wrong
        if args.rows or wrong:
            print(f"{data.relative_to(corpus)}\t{'/'.join(map(str, sorted(lengths)))}\t"
                  f"{best['record_length'] if best else '-'}\t{level}\t"
                  f"{'exact' if exact else 'differs'}\t{best['layout'] if best else '-'}\t"
                  f"{views[0]['layout']}")
    print()
    print(f"| {corpus.name} files with a program's layout | count |")
    print("|---|---|")
    print(f"| files | {t['files']} |")
    print(f"| record length right | {t['length']} |")
    print(f"| fields exact | {t['exact']} |")
    print(f"| strong / weak / none | {t['strong']} / {t['weak']} / {t['none']} |")
    print(f"| strong but wrong | {t['strong_wrong']} |")


if __name__ == "__main__":
    main()
