"""msbin.migrate() against mbf migrate on the same folder, byte for byte: the package writes
what the migrate/ library decides."""

import os

import pytest

import msbin

# A text program that reads D.DAT's records in turn: an mbf4 and a 4-byte string.
PROGRAM = (
    b'10 OPEN "R",#1,"D.DAT",8\r\n'
    b"20 FIELD #1, 4 AS P$, 4 AS N$\r\n"
    b"30 GET #1\r\n"
    b"40 PRINT CVS(P$);N$\r\n"
)
DATA = b"\x00\x00\x00\x81ABCD" + b"\x00\x00\x00\x80xy  " + b"\x00\x00\x80\x82  zz"

# One whose H.DAT has a header record, read at GET #1,1, before the records it counts.
HEADED = (
    b'10 OPEN "R",#1,"H.DAT",8\n'
    b"20 FIELD #1, 2 AS C$, 6 AS X$\n"
    b"30 GET #1,1\n"
    b"40 N=CVI(C$)\n"
    b"50 FIELD #1, 4 AS P$, 4 AS N$\n"
    b"60 FOR R=2 TO N+1\n"
    b"70 GET #1,R\n"
    b"80 PRINT CVS(P$);N$\n"
    b"90 NEXT\n"
)
HEADED_DATA = b"\x02\x00" + bytes(6) + b"\x00\x00\x00\x81ABCD" + b"\x00\x00\x00\x80xy  "


@pytest.fixture
def folder(tmp_path):
    root = tmp_path / "old"
    (root / "sub").mkdir(parents=True)
    (root / "P.BAS").write_bytes(PROGRAM)
    (root / "D.DAT").write_bytes(DATA)
    (root / "Q.BAS").write_bytes(HEADED)
    (root / "H.DAT").write_bytes(HEADED_DATA)
    # A file no program opens, in a folder of its own.
    (root / "sub" / "ORPHAN.BIN").write_bytes(bytes(range(7, 7 + 37 * 5, 5)))
    return root


def tree(root):
    found = {}
    for directory, _subdirectories, names in os.walk(root):
        for name in names:
            path = os.path.join(directory, name)
            found[os.path.relpath(path, root)] = open(path, "rb").read()
    return found


@pytest.mark.parametrize(
    "keywords, options",
    [
        ({}, []),
        ({"format": "tsv"}, ["--format", "tsv"]),
        ({"format": "jsonl"}, ["--format", "jsonl"]),
        ({"header": False}, ["--no-header"]),
        ({"trim": True}, ["--trim"]),
        ({"bom": True}, ["--bom"]),
        ({"numbers": "basic"}, ["--numbers", "basic"]),
        ({"encoding": "CP850", "jobs": 1}, ["--encoding", "CP850", "--jobs", "1"]),
    ],
)
def test_migrate_writes_what_the_command_writes(mbf, folder, tmp_path, keywords, options):
    mbf("migrate", folder, "-o", tmp_path / "cli", *options)
    summary = msbin.migrate(folder, tmp_path / "py", **keywords)
    written = tree(tmp_path / "py")
    assert written == tree(tmp_path / "cli")
    assert {"P.BAS.txt", "Q.BAS.txt", "REPORT.md", "report.json"} <= set(written)
    assert summary == msbin.MigrateSummary(
        programs=2,
        unreadable_programs=0,
        data_files=3,
        matched=2,
        guessed=0,
        weak=0,
        left_alone=1,
        text_files=0,
        report=os.path.join(str(tmp_path / "py"), "REPORT.md"),
    )
    # No temporary file is left beside the outputs.
    assert not [name for name in written if os.path.basename(name).startswith(".")]


def test_migrate_replaces_what_out_held(folder, tmp_path):
    out = tmp_path / "out"
    (out).mkdir()
    (out / "D.DAT.csv").write_bytes(b"stale")
    msbin.migrate(folder, out)
    assert (out / "D.DAT.csv").read_bytes().startswith(b"p,n\n1,ABCD\n")


@pytest.mark.parametrize(
    "out, keywords, error, message",
    [
        ("old/tables", {}, ValueError, "lies inside"),
        ("old", {}, ValueError, "lies inside"),
        ("out", {"format": "xml"}, ValueError, "format: csv, tsv or jsonl"),
        ("out", {"numbers": "long"}, ValueError, "numbers: shortest or basic"),
        ("out", {"encoding": "EBCDIC-9"}, ValueError, "EBCDIC-9"),
        ("out", {"jobs": -1}, ValueError, "jobs"),
        ("out", {"encoding": 437}, TypeError, "encoding"),
    ],
)
def test_migrate_refuses(folder, tmp_path, out, keywords, error, message):
    with pytest.raises(error, match=message):
        msbin.migrate(folder, tmp_path / out, **keywords)
    assert not (tmp_path / "out").exists()
    assert not (folder / "tables").exists()


def test_migrate_refuses_what_the_command_refuses(mbf, folder, tmp_path):
    mbf("migrate", folder, "-o", folder / "tables", statuses=(1, 2))
    with pytest.raises(ValueError) as caught:
        msbin.migrate(folder, folder / "tables")
    assert str(caught.value) == (
        f"mbf: -o: {folder / 'tables'} lies inside {folder}, which migrate leaves as it is; "
        "write the outputs elsewhere"
    )
    with pytest.raises(ValueError, match="not a folder"):
        msbin.migrate(folder / "P.BAS", tmp_path / "out")
