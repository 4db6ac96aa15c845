"""The program lister, layout finder and guesser, held to what the mbf command says of the same
files."""

import dataclasses
import io
import json
import re

import numpy as np
import pytest

import msbin
from conftest import ROOT

PROGRAMS = ROOT / "tests" / "basic" / "fixtures"
LISTED = ["CP437.PRO.BAS", "EDGES.BAS", "CONTROL.BAS", "MATHS.PRO.BAS", "NUMQUIRK.PRO.BAS"]


@pytest.mark.parametrize("name", LISTED)
def test_list_program_is_what_mbf_list_writes(mbf, name):
    path = PROGRAMS / name
    assert msbin.list_program(path) == mbf("list", path).decode("utf-8")
    assert msbin.list_program(path, crlf=True) == mbf("list", "--crlf", path)
    # Bytes and file objects give the same.
    assert msbin.list_program(path.read_bytes()) == msbin.list_program(path)
    with open(path, "rb") as f:
        assert msbin.list_program(f) == msbin.list_program(path)


def test_a_damaged_program_names_the_place(tmp_path):
    path = tmp_path / "CUT.BAS"
    path.write_bytes((PROGRAMS / "EDGES.BAS").read_bytes()[:8])
    with pytest.raises(ValueError, match=rf"^mbf: {path}: offset \d+ \((after )?line \d+\): ") as e:
        msbin.list_program(path)
    assert not isinstance(e.value, msbin.DamagedProgramError)


@pytest.mark.parametrize("crlf", [False, True])
def test_a_damaged_program_lists_its_whole_lines_as_mbf_list_does(mbf, tmp_path, crlf):
    path = tmp_path / "CUT.BAS"
    path.write_bytes((PROGRAMS / "EDGES.BAS").read_bytes()[:100])
    listed = mbf("list", *(["--crlf"] if crlf else []), path, statuses=(1,))
    assert listed
    pattern = rf"^mbf: {path}: offset \d+ \(line \d+\): .*; listed up to line \d+$"
    with pytest.raises(msbin.DamagedProgramError, match=pattern) as e:
        msbin.list_program(path, crlf=crlf)
    assert e.value.listing == (listed if crlf else listed.decode("utf-8"))


def test_data_that_starts_as_a_program_is_refused_as_mbf_list_refuses_it(tmp_path):
    # Records of -1 (FF FF) and 1.0: they list as a line, but the file goes on past that program.
    path = tmp_path / "COUNTS.DAT"
    records = ((n & 0xFFFF).to_bytes(2, "little") + b"\0\0\0\x81" for n in range(-1, 39))
    path.write_bytes(b"".join(records))
    said = "not a BASIC program, though its first byte (FF) is the mark of one: the program ends"
    with pytest.raises(ValueError, match="^" + re.escape(f"mbf: {path}: {said}")):
        msbin.list_program(path)
    with pytest.raises(ValueError, match=re.escape(said)):
        msbin.layouts(path)


PROGRAM = b"""10 OPEN "R",#1,"STOCK.DAT",22
20 FIELD #1,6 AS N$,2 AS Q$,4 AS P$,8 AS T$,2 AS X$
30 GET #1,1:PRINT N$;CVI(Q$);CVS(P$);CVD(T$)
35 L=30
40 OPEN "LOG.DAT" AS #2 LEN=L
50 FIELD #2,L AS W$
"""


# Header records by number and a loop from the record after them, a file of two names.
HEADED = b"""10 IF X THEN F$="A:PRICES.DAT" ELSE F$="\\DATA\\ST\x90CK.DAT"
20 OPEN "R",#1,F$,16
30 FIELD #1,2 AS N$,4 AS P$,10 AS T$
40 GET #1,1:C=CVI(N$)
50 FOR R=2 TO C+1:GET #1,R:PRINT CVS(P$):NEXT R
"""
# Records after a header from a loop, chosen by a field's value, the next one.
KEYED = b"""10 OPEN "R",1,"F.DAT",32
20 FIELD 1,2 AS N$:GET 1,1:N=CVI(N$)
30 FIELD 1,30 AS A$,2 AS B$
40 FOR I=1 TO N:GET 1,I+1:PRINT A$:NEXT
50 GET 1,CVI(B$):PUT 1
60 OPEN "R",2,D$+":G.DAT",4:FIELD 2,4 AS G$:PRINT CVS(G$)
"""


@pytest.mark.parametrize("program", [PROGRAM, HEADED, KEYED], ids=["plain", "headed", "keyed"])
def test_layouts_are_what_mbf_layout_finds(mbf, tmp_path, program):
    path = tmp_path / "P.BAS"
    path.write_bytes(program)
    found = msbin.layouts(path)
    expected = [json.loads(line) for line in mbf("layout", "--format", "jsonl", path).splitlines()]
    assert len(found.views) == len(expected) >= 1
    # Every member of a view is the command's member of the same name; an absent ieee_layout
    # is None.
    for view, row in zip(found.views, expected):
        assert dataclasses.asdict(view) == {**row, "ieee_layout": row.get("ieee_layout")}
    assert msbin.layouts(io.BytesIO(program)) == found


def test_views_say_their_records_and_names():
    headed = msbin.layouts(HEADED).views[0]
    assert headed.records == ["1", "from 2"]
    assert headed.names == [
        msbin.FileName("A:", "PRICES.DAT"),
        msbin.FileName("\\DATA\\", "STÉCK.DAT"),  # from CP437
    ]
    keyed = msbin.layouts(KEYED).views
    assert [v.records for v in keyed] == [["1"], ["from 2", "by CVI(B$)", "next"], []]
    assert keyed[2].names == [msbin.FileName("?", "G.DAT")]


def test_a_view_reads_its_file(tmp_path):
    view = msbin.layouts(PROGRAM).views[0]
    data = b"APPLE " + b"\x05\0" + msbin.parse("3.5", 4) + msbin.parse("2", 8) + b"\r\n"
    records = msbin.read(data, view, strings="text")
    assert records["n"].tolist() == ["APPLE"] and records["p"].tolist() == [3.5]


def test_includes_are_found_beside_the_program_in_any_case(tmp_path):
    (tmp_path / "fields.inc").write_bytes(b"FIELD #1,4 AS A$\r\nZ=CVS(A$)\r\n")
    path = tmp_path / "MAIN.BAS"
    path.write_bytes(b"OPEN \"R\",#1,\"D.DAT\",4\r\n'$INCLUDE: 'FIELDS.INC'\r\n")
    assert [v.layout for v in msbin.layouts(path).views] == ["a:mbf4"]


def guess_data():
    """40 records of 20 bytes: a name, an MKI$ count and an MKS$ price, as a program writes."""
    rng = np.random.default_rng(20240613)
    records = []
    for n in range(40):
        name = b"ITEM%02d" % n
        price = msbin.ieee4_to_mbf4([rng.uniform(1, 100)])
        records.append(name.ljust(14) + int(rng.integers(0, 500)).to_bytes(2, "little") + price)
    return b"".join(records)


def test_guess_is_what_mbf_guess_proposes(mbf, tmp_path):
    path = tmp_path / "g.dat"
    path.write_bytes(guess_data())
    for top, skip in [(4, 0), (2, 20), (1, 3)]:
        got = msbin.guess(path, top=top, skip=skip)
        arguments = ["--format", "jsonl", "--top", top, "--skip", skip, path]
        rows = mbf("guess", *arguments, statuses=(0, 1)).splitlines()
        expected = [json.loads(line) for line in rows]
        assert [c.layout for c in got.candidates] == [r["layout"] for r in expected]
        assert [c.record_size for c in got.candidates] == [r["record_length"] for r in expected]
        assert [c.confidence for c in got.candidates] == [r["confidence"] for r in expected]
        assert [skip + c.header for c in got.candidates] == [r["skip"] for r in expected]
        assert [c.reason for c in got.candidates] == [r["reason"] for r in expected]
        assert [[dataclasses.asdict(f) for f in c.fields] for c in got.candidates] == [
            r["fields"] for r in expected
        ]
    assert got.confidence == got.candidates[0].confidence


def test_guess_without_a_pattern_says_why():
    got = msbin.guess(bytes(64))
    assert got.candidates == [] and got.confidence == "none"
    assert got.note == "every byte is the same"


def test_guess_names_a_bsave_image_and_proposes_nothing():
    screen = b"A\x07" * 32
    got = msbin.guess(b"\xfd\x00\xb8\x00\x00\x40\x00" + screen + b"\x1a")
    assert got.candidates == [] and got.confidence == "none"
    assert got.note == (
        "a BSAVE image (segment B800, offset 0000, length 64: screen memory), not a table"
    )


def test_guess_checks_a_layout(tmp_path):
    data = guess_data()
    fit = msbin.guess(data, "name:s14,count:i2,price:mbf4")
    assert fit.fits and fit.summary == "fits" and fit.records == 40
    assert [f.name for f in fit.fields] == ["name", "count", "price"]
    wrong = msbin.guess(data, "name:s10,price:mbf8")
    assert not wrong.fits and wrong.summary != "fits"
    layout = tmp_path / "l.layout"
    layout.write_text("name:s14,count:i2,price:mbf4\n")
    assert msbin.guess(data, "@" + str(layout)) == fit
    with pytest.raises(ValueError, match='^mbf: layout: column 3: unknown type "q"'):
        msbin.guess(data, "a:q")
    with pytest.raises(ValueError, match="shorter than the 900 bytes to skip"):
        msbin.guess(data, skip=900)
