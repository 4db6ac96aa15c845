"""Record files: read into numpy and pandas, written back atomically, with mbf's messages."""

import io
import os
import stat
import threading
import warnings

import numpy as np
import pytest

import msbin
from conftest import Unseekable

LAYOUT = "name:s6,qty:i2,price:mbf4,total:mbf8,flag:u1,x1"
RECORD_SIZE = 22

# Three records as a BASIC program would leave them: LSET pads names with spaces, MKI$ writes
# qty, MKS$ and MKD$ price and total; the hidden byte is zero, as mbf load writes it.
RECORDS = [
    b"APPLE " + b"\x05\x00" + b"\x03\xb2\x49\x82" + b"\x50\xf2\xea\x1c\x03\xb2\x49\x82" + b"\x01\0",
    b"caf\x82  "
    + b"\xfe\xff"
    + b"\x00\x00\x00\x00"
    + b"\x00\x00\x00\x00\x00\x00\x00\x00"
    + b"\xff\0",
    b"      " + b"\xff\x7f" + b"\x00\x00\x80\x81" + b"\x00\x00\x00\x00\x00\x00\x00\x81" + b"\x00\0",
]
DATA = b"".join(RECORDS)


@pytest.fixture
def records(tmp_path):
    path = tmp_path / "stock.dat"
    path.write_bytes(DATA)
    return path


def check_fixture(got):
    """The three records as read() gives them, the names as bytes or, with strings="text", as
    text."""
    assert got.dtype.names == ("name", "qty", "price", "total", "flag")
    text = got.dtype["name"].kind == "U"
    name = "<U6" if text else "|S6"
    assert [got.dtype[n].str for n in got.dtype.names] == [name, "<i2", "<f4", "<f8", "|u1"]
    if text:
        assert got["name"].tolist() == ["APPLE", "café", ""]
    else:
        assert got.tobytes()[:6] == b"APPLE "
        assert got["name"].tolist() == [b"APPLE ", b"caf\x82  ", b"      "]
    assert got["qty"].tolist() == [5, -2, 32767]
    assert got["price"].view("<u4").tolist() == [0x4049B203, 0, 0xBF800000]
    assert got["total"].view("<u8").tolist() == [0x40093640639D5E4A, 0, 0x3FF0000000000000]
    assert got["flag"].tolist() == [1, 255, 0]


SOURCES = [
    ("path", lambda p: p),
    ("str", str),
    ("open file", lambda p: open(p, "rb")),
    ("BytesIO", lambda p: io.BytesIO(p.read_bytes())),
    ("stream", lambda p: Unseekable(p.read_bytes())),
]


@pytest.mark.parametrize("make", [m for _, m in SOURCES], ids=[n for n, _ in SOURCES])
def test_read_from_any_source(records, make):
    source = make(records)
    check_fixture(msbin.read(source, LAYOUT))


def test_read_in_small_chunks_gives_the_same(records, monkeypatch):
    # Chunks of one record and of two (the last one short) reach every chunk edge.
    for chunk_bytes in (1, 2 * RECORD_SIZE):
        monkeypatch.setattr(msbin._records, "_CHUNK_BYTES", chunk_bytes)
        check_fixture(msbin.read(records, LAYOUT))
        check_fixture(msbin.read(Unseekable(DATA), LAYOUT))


def test_read_skips_a_header_and_takes_the_layout_from_a_file(tmp_path):
    path = tmp_path / "prices.dat"
    path.write_bytes(b"HEADER!" + DATA)
    layout = tmp_path / "stock.layout"
    layout.write_text(LAYOUT.replace(",", ",\n") + "\n")
    check_fixture(msbin.read(path, "@" + str(layout), skip=7))
    check_fixture(msbin.read(Unseekable(b"HEADER!" + DATA), LAYOUT, skip=7))
    check_fixture(msbin.read(path, "@" + str(layout), skip=np.int64(7)))


def test_read_frame_gives_one_column_per_shown_field(records):
    pandas = pytest.importorskip("pandas")
    frame = msbin.read_frame(records, LAYOUT)
    assert isinstance(frame, pandas.DataFrame)
    assert list(frame.columns) == ["name", "qty", "price", "total", "flag"]
    assert frame["name"].tolist() == [b"APPLE ", b"caf\x82  ", b"      "]
    assert frame["qty"].dtype == np.int16 and frame["total"].dtype == np.float64
    text = msbin.read_frame(records, LAYOUT, strings="text")
    assert text["name"].tolist() == ["APPLE", "café", ""]


def test_mbf_zeros_read_keeping_basics_minus_zero(tmp_path):
    # Exponent byte 0 is zero whatever the other bits. BASIC's -0 reads as -0.0, so that it
    # writes back the same; any other zero with stray bits reads as 0.0 and is reported, as
    # mbf dump reports them, since it writes back as the plain zero.
    path = tmp_path / "zeros.dat"
    path.write_bytes(bytes.fromhex("00008000" "ffff7f00" "0000000000008000"))
    with pytest.warns(msbin.LossWarning) as caught:
        got = msbin.read(path, "a:mbf4,b:mbf4,c:mbf8")
    assert got.view("<u4")[[0, 1]].tolist() == [0x80000000, 0]
    assert got["c"].view("<u8")[0] == 1 << 63
    assert [str(w.message) for w in caught] == [
        f"mbf: {path}: field b: 1 MBF zero with other bits set was written as 0, which loads "
        "as the plain zero (an h4 field keeps their bytes), the first in record 1"
    ]
    assert caught[0].filename == __file__
    out = tmp_path / "out.dat"
    msbin.write(out, got, "a:mbf4,b:mbf4,c:mbf8")
    assert out.read_bytes() == bytes.fromhex("00008000" "00000000" "0000000000008000")


def test_an_empty_file_has_no_records(tmp_path):
    path = tmp_path / "empty.dat"
    path.write_bytes(b"")
    assert msbin.read(path, LAYOUT).shape == (0,)
    assert msbin.read(Unseekable(b""), LAYOUT).dtype.names[0] == "name"


def test_trailing_bytes(records):
    with open(records, "ab") as f:
        f.write(b"\1\2\3")
    message = (
        f"mbf: {records}: the file is 69 bytes: 3 records of 23 bytes; the layout's records are "
        "22 bytes, which leave 3 bytes after record 3 (ignore_trailing=True accepts them)"
    )
    with pytest.raises(ValueError) as caught:
        msbin.read(records, LAYOUT)
    assert str(caught.value) == message
    with pytest.raises(ValueError) as caught:
        msbin.read(Unseekable(DATA + b"\1"), LAYOUT)
    assert str(caught.value) == (
        "mbf: stream: the file is 67 bytes, which no record length near 22 divides; the "
        "layout's records of 22 bytes leave 1 byte after record 3 (ignore_trailing=True "
        "accepts it)"
    )
    check_fixture(msbin.read(records, LAYOUT, ignore_trailing=True))
    check_fixture(msbin.read(Unseekable(DATA + b"\1"), LAYOUT, ignore_trailing=True))


def test_mbf_values_that_lose_bits_are_reported(tmp_path):
    path = tmp_path / "lossy.dat"
    lossy = b"\x57\xf2\xea\x1c\x03\xb2\x49\x82"
    path.write_bytes(b"\0" * 8 + lossy + lossy)
    with pytest.warns(msbin.LossWarning) as caught:
        got = msbin.read(path, "v:mbf8")
    assert [str(w.message) for w in caught] == [
        f"mbf: {path}: field v: 2 values lost low-order bits, the first in record 2"
    ]
    assert got["v"][1] == msbin.mbf8_to_ieee8(lossy)[0]
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        msbin.read(path, "v:mbf8,x16")  # the lossy values hidden


@pytest.mark.parametrize(
    "layout, options, message",
    [
        (
            "name:s6,qty:i3",
            {},
            'mbf: layout: column 13: unknown type "i3" (types: mbf4 mbf8 f4 f8 i1 i2 i4 u1 u2 u4 sN hN xN)',
        ),
        ("x22", {}, "mbf: layout: every field is hidden (xN), so there is nothing to show"),
        ("@", {}, "mbf: layout: no file name after @"),
        (
            LAYOUT,
            {"encoding": "NO-SUCH-CODE"},
            'mbf: encoding: unknown encoding "NO-SUCH-CODE" (see iconv --list)',
        ),
        (LAYOUT, {"encoding": ""}, "mbf: encoding: the name is empty"),
        (
            LAYOUT,
            {"encoding": "ASCII", "strings": "text"},
            "mbf: {path}: record 2, field name: byte 0x82 has no character in ASCII",
        ),
        (LAYOUT, {"skip": 100}, "mbf: {path}: shorter than the 100 bytes to skip"),
        (LAYOUT, {"skip": -1}, "mbf: skip is a count of bytes, not -1"),
    ],
)
def test_read_errors(records, layout, options, message):
    with pytest.raises(ValueError) as caught:
        msbin.read(records, layout, **options)
    assert str(caught.value) == message.format(path=records)


def test_a_stream_shorter_than_the_skip():
    with pytest.raises(ValueError) as caught:
        msbin.read(Unseekable(b"HDR"), LAYOUT, skip=4)
    assert str(caught.value) == "mbf: stream: shorter than the 4 bytes to skip"


def test_a_layout_file_error_names_its_line(tmp_path, records):
    layout = tmp_path / "bad.layout"
    layout.write_text("name:s6,\nqty:i2,\n  price:mbf5\n")
    with pytest.raises(ValueError) as caught:
        msbin.read(records, "@" + str(layout))
    assert (
        str(caught.value)
        == 'mbf: layout: line 3, column 9: unknown type "mbf5" (types: mbf4 mbf8 f4 f8 i1 i2 i4 u1 u2 u4 sN hN xN)'
    )
    layout.write_bytes(b"name:s6,\xff")
    with pytest.raises(ValueError) as caught:
        msbin.read(records, "@" + str(layout))
    assert str(caught.value) == f"mbf: layout file {layout}: text is not valid UTF-8"
    with pytest.raises(FileNotFoundError) as missing:
        msbin.read(records, f"@{tmp_path}/none.layout")
    assert (
        str(missing.value) == f"mbf: layout file {tmp_path}/none.layout: No such file or directory"
    )


def test_a_record_error_counts_records_after_the_skip_and_across_chunks(tmp_path, monkeypatch):
    monkeypatch.setattr(msbin._records, "_CHUNK_BYTES", 2 * RECORD_SIZE)
    path = tmp_path / "late.dat"
    path.write_bytes(b"HDR" + RECORDS[0] * 4 + RECORDS[1])
    with pytest.raises(ValueError) as caught:
        msbin.read(path, LAYOUT, skip=3, encoding="ASCII", strings="text")
    assert (
        str(caught.value)
        == f"mbf: {path}: record 5, field name: byte 0x82 has no character in ASCII"
    )


def test_missing_and_unreadable_sources(tmp_path):
    with pytest.raises(FileNotFoundError) as caught:
        msbin.read(tmp_path / "none.dat", LAYOUT)
    assert str(caught.value) == f"mbf: {tmp_path}/none.dat: No such file or directory"
    assert caught.value.errno == 2
    with pytest.raises(IsADirectoryError) as directory:
        msbin.read(tmp_path, LAYOUT)
    assert str(directory.value) == f"mbf: {tmp_path}: Is a directory"
    with open(tmp_path / "t.txt", "w") as text, pytest.raises(TypeError) as wrong:
        msbin.read(text, LAYOUT)  # type: ignore[arg-type]
    assert str(wrong.value) == f"mbf: {tmp_path}/t.txt: open the file in binary mode ('rb')"


def test_a_file_cut_short_while_read_fails(records, monkeypatch):
    real_read_into = msbin._records._read_into

    def truncating(f, view):
        os.truncate(records, RECORD_SIZE)
        return real_read_into(f, view)

    monkeypatch.setattr(msbin._records, "_read_into", truncating)
    with pytest.raises(ValueError, match=f"^mbf: {records}: cut short while it was being read$"):
        msbin.read(records, LAYOUT)


def structured(rows):
    dtype = [("name", "<U6"), ("qty", "<i2"), ("price", "<f4"), ("total", "<f8"), ("flag", "u1")]
    return np.array(rows, dtype)


def frame_of(array):
    pandas = pytest.importorskip("pandas")
    return pandas.DataFrame(array)


def dicts_of(array):
    return [dict(zip(array.dtype.names, row.tolist())) for row in array]


SHAPES = [("structured array", lambda a: a), ("DataFrame", frame_of), ("dicts", dicts_of)]


@pytest.mark.parametrize("shape", [s for _, s in SHAPES], ids=[n for n, _ in SHAPES])
def test_read_then_write_gives_the_same_bytes(records, tmp_path, shape):
    out = tmp_path / "copy.dat"
    msbin.write(out, shape(msbin.read(records, LAYOUT)), LAYOUT)
    assert out.read_bytes() == DATA


def test_write_in_small_chunks_gives_the_same(records, tmp_path, monkeypatch):
    monkeypatch.setattr(msbin._records, "_CHUNK_BYTES", 2 * RECORD_SIZE)
    out = tmp_path / "copy.dat"
    msbin.write(out, msbin.read(records, LAYOUT), LAYOUT)
    assert out.read_bytes() == DATA


def test_write_converts_what_it_is_given(tmp_path):
    out = tmp_path / "new.dat"
    rows = [
        {"name": "APPLE", "qty": 5.0, "price": 3.15149, "total": 1, "flag": True},
        {"name": "", "qty": np.int64(-2), "price": -0.0, "total": -0.0, "flag": 0},
    ]
    msbin.write(str(out), rows, LAYOUT)
    price = msbin.ieee4_to_mbf4([3.15149])
    assert out.read_bytes() == (
        b"APPLE \x05\x00"
        + price
        + msbin.ieee8_to_mbf8([1.0])
        + b"\x01\0"
        + b"      \xfe\xff"
        + b"\0\0\x80\0"
        + b"\0" * 6
        + b"\x80\0"
        + b"\0\0"
    )
    msbin.write(out, structured([]), LAYOUT)
    assert out.read_bytes() == b""


ROW: dict[str, object] = {"name": "A", "qty": 1, "price": 1.0, "total": 1.0, "flag": 1}


@pytest.mark.parametrize(
    "change, message",
    [
        ({"qty": 70000}, "record 2, field qty: integer 70000 does not fit i2"),
        ({"flag": -1}, "record 2, field flag: integer -1 does not fit u1"),
        ({"qty": 2.5}, 'record 2, field qty: "2.5" is not an integer'),
        ({"qty": "7"}, 'record 2, field qty: "7" is not an integer'),
        ({"price": 1e39}, "record 2, field price: inf has no 4-byte MBF form"),
        ({"price": 2e38}, "record 2, field price: 2e+38 has no 4-byte MBF form"),
        ({"total": float("nan")}, "record 2, field total: nan has no 8-byte MBF form"),
        ({"total": "abc"}, 'record 2, field total: "abc" is not a number'),
        ({"total": None}, 'record 2, field total: "None" is not a number'),
        ({"name": "TOO LONG"}, "record 2, field name: text of 8 bytes does not fit s6"),
        (
            {"name": "\u20ac"},
            "record 2, field name: character '\u20ac' (U+20AC) has no byte in cp437",
        ),
        ({"name": 5}, "record 2, field name: expected a string, found int"),
        ({"extra": 5}, 'record 2: unknown field "extra"'),
    ],
)
def test_write_errors_name_record_and_field(tmp_path, change, message):
    out = tmp_path / "out.dat"
    out.write_bytes(b"old")
    with pytest.raises(ValueError) as caught:
        msbin.write(out, [ROW, {**ROW, **change}], LAYOUT)
    assert str(caught.value) in (f"mbf: {out}: {message}", f"mbf: {message}")
    assert out.read_bytes() == b"old"
    assert os.listdir(tmp_path) == ["out.dat"]


@pytest.mark.parametrize(
    "data, message",
    [
        ([{k: v for k, v in ROW.items() if k != "qty"}], "record 1, field qty: missing"),
        ([5], "record 1: expected a dict, found int"),
        (np.zeros(2, [("name", "U6")]), "data: field qty: missing"),
        (
            np.zeros(1, [(n, "f8") for n in ("name", "qty", "price", "total", "flag", "more")]),
            'data: unknown field "more" (the layout has no such field)',
        ),
        (np.zeros(2), "data is a numpy array without fields; give a structured array"),
    ],
)
def test_write_refuses_data_that_does_not_match_the_layout(tmp_path, data, message):
    with pytest.raises((TypeError, ValueError)) as caught:
        msbin.write(tmp_path / "out.dat", data, LAYOUT)
    assert str(caught.value) in (f"mbf: {tmp_path}/out.dat: {message}", f"mbf: {message}")
    assert os.listdir(tmp_path) == []


def test_write_failing_midway_leaves_the_target_and_no_temporary_file(tmp_path, monkeypatch):
    monkeypatch.setattr(msbin._records, "_CHUNK_BYTES", RECORD_SIZE)
    out = tmp_path / "out.dat"
    out.write_bytes(b"old")
    rows = [ROW] * 5 + [dict(ROW, total=float("inf"))]
    with pytest.raises(ValueError, match="record 6, field total: inf has no 8-byte MBF form"):
        msbin.write(out, rows, LAYOUT)
    assert out.read_bytes() == b"old"
    assert os.listdir(tmp_path) == ["out.dat"]


def test_write_is_renamed_into_place(tmp_path, monkeypatch):
    out = tmp_path / "out.dat"
    out.write_bytes(b"old")
    os.chmod(out, 0o640)
    seen = []
    real_replace = os.replace

    def replace(src, dst):
        seen.append((os.path.basename(src), out.read_bytes()))
        real_replace(src, dst)

    monkeypatch.setattr(os, "replace", replace)
    msbin.write(out, [ROW], LAYOUT)
    ((temporary, before),) = seen
    assert temporary.startswith(".out.dat.mbf-") and before == b"old"
    assert len(out.read_bytes()) == RECORD_SIZE
    assert stat.S_IMODE(os.stat(out).st_mode) == 0o640


def test_write_through_a_link_replaces_the_file_it_names(tmp_path):
    target = tmp_path / "real.dat"
    target.write_bytes(b"old")
    link = tmp_path / "link.dat"
    link.symlink_to(target)
    msbin.write(link, [ROW], LAYOUT)
    assert link.is_symlink() and len(target.read_bytes()) == RECORD_SIZE


def test_write_to_a_device_writes_directly(tmp_path):
    msbin.write(os.devnull, [ROW], LAYOUT)
    assert os.path.exists(os.devnull)


def test_write_into_a_missing_directory(tmp_path):
    with pytest.raises(FileNotFoundError) as caught:
        msbin.write(tmp_path / "no" / "out.dat", [ROW], LAYOUT)
    assert str(caught.value) == f"mbf: {tmp_path}/no/out.dat: No such file or directory"


def test_threads_read_at_once(records):
    # Each call has its own decoder, code page and buffers; threads share nothing.
    results = []
    threads = [
        threading.Thread(target=lambda: results.append(msbin.read(records, LAYOUT)))
        for _ in range(4)
    ]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for got in results:
        check_fixture(got)


def test_hex_fields_are_their_bytes_both_ways(tmp_path):
    source = tmp_path / "h.dat"
    source.write_bytes(b"ab\x01\x02cd\xff\x00")
    records = msbin.read(source, "s:s2,h:h2")
    assert records.dtype["h"] == np.dtype("V2")
    assert [bytes(v) for v in records["h"]] == [b"\x01\x02", b"\xff\x00"]
    frame = msbin.read_frame(source, "s:s2,h:h2")
    assert list(frame["h"]) == [b"\x01\x02", b"\xff\x00"]
    for data in (records, frame, [{"s": "ab", "h": b"\x01\x02"}, {"s": "cd", "h": b"\xff\x00"}]):
        out = tmp_path / "out.dat"
        msbin.write(out, data, "s:s2,h:h2")
        assert out.read_bytes() == source.read_bytes()
    with pytest.raises(ValueError, match="data: field h: 3 bytes where h2 holds 2"):
        msbin.write(tmp_path / "bad.dat", [{"s": "ab", "h": b"\x01\x02\x03"}], "s:s2,h:h2")
