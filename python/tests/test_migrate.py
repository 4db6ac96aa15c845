"""msbin.migrate() against mbf migrate on the same folder, byte for byte, and read(program=)
against mbf dump --program: the package writes what the migrate/ library decides."""

import csv
import io
import json
import os
import stat
from typing import Literal

import numpy as np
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
# More records, which the table flags change: an unwritten one, and 6000000 with a control byte.
FLAGGED = bytes(8) + b"\x00\x1b\x37\x97a\x01b "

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
        ({"record_numbers": True}, ["--record-numbers"]),
        ({"skip_empty": True}, ["--skip-empty"]),
        ({"glyphs": True, "fixed": True}, ["--glyphs", "--fixed"]),
        ({"numbers": "basic"}, ["--numbers", "basic"]),
        ({"encoding": "CP850", "jobs": 1}, ["--encoding", "CP850", "--jobs", "1"]),
    ],
)
def test_migrate_writes_what_the_command_writes(mbf, folder, tmp_path, keywords, options):
    (folder / "D.DAT").write_bytes(DATA + FLAGGED)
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


def test_migrate_follows_links_and_names_what_it_skips_as_the_command_does(mbf, folder, tmp_path):
    (tmp_path / "far").mkdir()
    (tmp_path / "far" / "D.DAT").write_bytes(DATA)
    (folder / "copy").mkdir()
    os.symlink("../D.DAT", folder / "copy" / "D.DAT")
    os.symlink(tmp_path / "far" / "D.DAT", folder / "FAR.DAT")
    os.symlink("NO-SUCH.DAT", folder / "GONE.DAT")
    os.symlink("sub", folder / "again")
    os.mkfifo(folder / "PIPE")
    mbf("migrate", folder, "-o", tmp_path / "cli")
    summary = msbin.migrate(folder, tmp_path / "py")
    written = tree(tmp_path / "py")
    assert written == tree(tmp_path / "cli")
    assert written["copy/D.DAT.csv"] == written["D.DAT.csv"]
    assert summary.skipped == 3
    report = json.loads(written["report.json"])
    assert report["skipped"] == [
        {"path": "GONE.DAT", "reason": "a link to nothing"},
        {"path": "PIPE", "reason": "a FIFO, not read"},
        {"path": "again", "reason": "a link to a folder, not followed"},
    ]
    assert "FAR.DAT" in [d["path"] for d in report["data_files"]]


def test_migrate_names_odd_files_as_the_command_does(mbf, folder, tmp_path):
    # A name that is not UTF-8, one with a line end in it, and two that meet with case ignored.
    for name in (b"\x82TUDE.DAT", b"TWO\nLINES.DAT"):
        with open(os.path.join(os.fsencode(folder), name), "wb") as f:
            f.write(bytes(range(7, 7 + 37 * 5, 5)))
    (folder / "d.dat").write_bytes(DATA)
    mbf("migrate", folder, "-o", tmp_path / "cli")
    msbin.migrate(folder, tmp_path / "py")
    written = tree(tmp_path / "py")
    assert written == tree(tmp_path / "cli")
    assert written["d.dat~2.csv"] == written["D.DAT.csv"]
    paths = [d["path"] for d in json.loads(written["report.json"])["data_files"]]
    assert "\\x82TUDE.DAT" in paths and "TWO\\x0ALINES.DAT" in paths


def test_migrate_writes_with_the_mode_the_umask_gives(folder, tmp_path):
    mask = os.umask(0o027)
    try:
        msbin.migrate(folder, tmp_path / "out")
    finally:
        os.umask(mask)
    for name in ("REPORT.md", "report.json", "D.DAT.csv", "P.BAS.txt"):
        assert stat.S_IMODE(os.stat(tmp_path / "out" / name).st_mode) == 0o640, name


def test_a_failed_migrate_leaves_no_report(folder, tmp_path):
    (folder / "sub" / "D.DAT").write_bytes(DATA)
    out = tmp_path / "out"
    out.mkdir()
    (out / "REPORT.md").write_bytes(b"an earlier run's report")
    (out / "sub").write_bytes(b"in the way")
    with pytest.raises(OSError):
        msbin.migrate(folder, out)
    assert not (out / "REPORT.md").exists()
    assert not (out / "report.json").exists()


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


def rows(text):
    return list(csv.reader(io.StringIO(text.decode())))


@pytest.mark.parametrize(
    "program, data, layout, skip",
    [
        ("P.BAS", "D.DAT", "p:mbf4,n:s4", 0),
        ("Q.BAS", "H.DAT", "p:mbf4,n:s4", 8),
        # The data file's name is matched as DOS matches it, case ignored.
        ("P.BAS", "d.dat", "p:mbf4,n:s4", 0),
    ],
)
def test_read_with_program_is_the_data_view(mbf, folder, tmp_path, program, data, layout, skip):
    if data != data.upper():
        os.rename(folder / data.upper(), folder / data)
    for source in (folder / program, str(folder / program), (folder / program).read_bytes()):
        choices: tuple[Literal["bytes", "text"], ...] = ("bytes", "text")
        for strings in choices:
            got = msbin.read(folder / data, program=source, strings=strings)
            expected = msbin.read(folder / data, layout, skip=skip, strings=strings)
            np.testing.assert_array_equal(got, expected)
            assert got.dtype == expected.dtype
    # The rows mbf dump --program writes for the data view.
    dumped = mbf("dump", folder / data, "--program", folder / program, "-o", tmp_path / "d.csv")
    assert dumped == b""
    table = rows((tmp_path / "d.csv").read_bytes())
    got = msbin.read(str(folder / data), program=str(folder / program), strings="text")
    assert table[0] == list(got.dtype.names)
    assert [[f"{float(p):g}", n.rstrip()] for p, n in got] == [
        [f"{float(p):g}", n] for p, n in table[1:]
    ]


def test_read_with_program_keeps_the_other_keywords(folder):
    got = msbin.read(folder / "D.DAT", program=folder / "P.BAS", records=range(2, 4), nrows=1)
    np.testing.assert_array_equal(got, msbin.read(folder / "D.DAT", "p:mbf4,n:s4")[1:2])
    with open(folder / "D.DAT", "rb") as f:
        np.testing.assert_array_equal(
            msbin.read(f, program=folder / "P.BAS"), msbin.read(folder / "D.DAT", "p:mbf4,n:s4")
        )


def test_the_other_readers_take_a_program(folder):
    data, program, layout = folder / "H.DAT", folder / "Q.BAS", "p:mbf4,n:s4"
    blocks = list(msbin.iter_read(data, program=program, chunksize=1))
    assert len(blocks) == 2
    np.testing.assert_array_equal(np.concatenate(blocks), msbin.read(data, layout, skip=8))
    frame = msbin.read_frame(data, program=program, strings="text", index="record")
    assert frame.equals(msbin.read_frame(data, layout, skip=8, strings="text", index="record"))
    assert list(frame.index) == [2, 3]
    frames = list(msbin.iter_read_frame(data, program=program, chunksize=1, index="record"))
    assert [list(f.index) for f in frames] == [[2], [3]]


@pytest.mark.parametrize(
    "source, keywords, error, message",
    [
        ("D.DAT", {"layout": "p:mbf4,n:s4"}, ValueError, "leave out layout and skip"),
        ("D.DAT", {"skip": 8}, ValueError, "leave out layout and skip"),
        (DATA, {}, ValueError, "give the file by its path"),
        ("H.DAT", {}, ValueError, r"P\.BAS: no view with a layout names H\.DAT; its views name D"),
        ("D.DAT", {"program": b'10 PRINT "HI"\n'}, ValueError, "opens no random-access file"),
    ],
)
def test_read_with_program_refuses(folder, source, keywords, error, message):
    keywords.setdefault("program", folder / "P.BAS")
    with pytest.raises(error, match=message):
        msbin.read(folder / source if isinstance(source, str) else source, **keywords)


def test_read_needs_a_layout_or_a_program(folder):
    with pytest.raises(TypeError, match="layout"):
        msbin.read(folder / "D.DAT")


def test_read_with_program_says_what_the_command_says(mbf, folder):
    said = mbf("dump", folder / "H.DAT", "--program", folder / "P.BAS", statuses=(1, 2))
    assert said == b""
    with pytest.raises(ValueError) as caught:
        msbin.read(folder / "H.DAT", program=folder / "P.BAS")
    assert str(caught.value) == (
        f"mbf: {folder / 'P.BAS'}: no view with a layout names H.DAT; its views name D.DAT"
    )


# Two views of ACCT's records, the first an MBF double its bytes do not hold.
TWO_VIEWS = (
    b'10 OPEN "R",1,"ACCT",12:FIELD 1,8 AS B$,4 AS Z$:GET 1,I:B=CVD(B$)\r\n'
    b"20 FIELD 1,6 AS K$,2 AS N$,4 AS A$:GET 1,I:PRINT K$;CVI(N$);CVS(A$)\r\n"
)
ACCOUNTS = b"".join(
    b"%d.00" % (100 + i) + bytes([i + 1, 0, 0, 0, 0x20 * (i % 3), 0x81 + i % 5])
    for i in range(12)
)


def test_the_bytes_choose_the_view_in_every_door(mbf, tmp_path):
    root = tmp_path / "acct"
    root.mkdir()
    (root / "ACCT.BAS").write_bytes(TWO_VIEWS)
    (root / "ACCT").write_bytes(ACCOUNTS)
    got = msbin.read(root / "ACCT", program=root / "ACCT.BAS")
    assert got.dtype.names == ("k", "n", "a")
    mbf("dump", root / "ACCT", "--program", root / "ACCT.BAS", "-o", tmp_path / "d.csv")
    assert rows((tmp_path / "d.csv").read_bytes())[0] == ["k", "n", "a"]
    msbin.migrate(root, tmp_path / "out")
    assert rows((tmp_path / "out" / "ACCT.csv").read_bytes())[0] == ["k", "n", "a"]


def test_migrate_warns_of_a_layout_the_bytes_contradict(tmp_path):
    root = tmp_path / "acct"
    root.mkdir()
    (root / "ACCT.BAS").write_bytes(TWO_VIEWS)
    (root / "ACCT").write_bytes(b"A" * 144)
    with pytest.warns(msbin.LossWarning) as caught:
        msbin.migrate(root, tmp_path / "py")
    lines = [str(w.message) for w in caught]
    assert len(lines) == 1
    assert lines[0].startswith(
        f"mbf: {root}: ACCT: opened by ACCT.BAS (lines 10), but its layout b:mbf8,z:s4 does not "
        "fit these bytes: field b, bytes 1-8: "
    )
