"""Record files from every kind of source, in ranges and blocks, written back byte for byte, with
header records as mbf load writes them."""

import io
import mmap
import os
import pathlib
import warnings

import numpy as np
import pytest

import msbin
from conftest import Unseekable


def pipe(data):
    """A pipe of data that gives 7 bytes a read."""
    return Unseekable(data, step=7)

SEED = 20240613

# Every field type, strings among them that BASIC leaves NUL-padded or space-padded.
LAYOUT = "a:mbf4,b:mbf8,c:f4,d:f8,e:i1,f:i2,g:i4,h:u1,i:u2,j:u4,name:s12,k:h3,x2,tail:s1"
RECORD_SIZE = 4 + 8 + 4 + 8 + 1 + 2 + 4 + 1 + 2 + 4 + 12 + 3 + 2 + 1


def generated_file(count, seed=SEED):
    """count records of LAYOUT with random values of every type: MBF values that IEEE holds
    exactly (BASIC's -0 and exponent bytes 1 and 2 excepted, which lose bits), any bits for the
    IEEE and integer fields, names of CP437 bytes padded with NULs or spaces or neither."""
    rng = np.random.default_rng(seed)
    singles = (rng.standard_normal(count) * 10.0 ** rng.integers(-30, 30, count)).astype("<f4")
    singles[::17] = -0.0
    doubles = rng.standard_normal(count) * 10.0 ** rng.integers(-30, 30, count)
    doubles[::13] = -0.0
    names = []
    for n in range(count):
        length = int(rng.integers(0, 13))
        text = bytes(rng.integers(1, 256, length, dtype=np.uint8))
        pad = [b"\0", b" ", b"\xff"][n % 3]
        names.append(text + pad * (12 - length))
    fields = [
        np.frombuffer(msbin.ieee4_to_mbf4(singles), np.uint8).reshape(count, 4),
        np.frombuffer(msbin.ieee8_to_mbf8(doubles), np.uint8).reshape(count, 8),
        rng.integers(0, 256, (count, 4 + 8 + 1 + 2 + 4 + 1 + 2 + 4), dtype=np.uint8),
        np.frombuffer(b"".join(names), np.uint8).reshape(count, 12),
        rng.integers(0, 256, (count, 3), dtype=np.uint8),
        np.zeros((count, 2), np.uint8),
        rng.choice(np.frombuffer(b"\0 A\x82", np.uint8), (count, 1)),
    ]
    return np.concatenate(fields, axis=1).tobytes()


@pytest.fixture
def data_file(tmp_path):
    path = tmp_path / "gen.dat"
    path.write_bytes(generated_file(300))
    return path


def sources(path):
    """Every kind of source read() takes, each with what it guards."""
    data = path.read_bytes()
    padded = bytearray(b"??" + data + b"!")
    handle = open(path, "rb")
    mapped_file = open(path, "rb")
    mapped = mmap.mmap(mapped_file.fileno(), 0, access=mmap.ACCESS_READ)
    rows = [
        (str(path), "a str path"),
        (pathlib.Path(path), "an os.PathLike"),
        (handle, "a file opened rb"),
        (io.BytesIO(data), "an in-memory binary file"),
        (pipe(data), "a stream without size and with short reads"),
        (bytearray(data), "a bytearray"),
        (memoryview(padded)[2:-1], "a memoryview into a larger buffer"),
        (mapped, "an mmap (issue 21: said to open the file in binary mode)"),
        (np.frombuffer(data, np.uint8), "a numpy byte array"),
    ]
    return rows, [handle, mapped, mapped_file]


def test_every_kind_of_source_reads_the_same(data_file):
    expected = msbin.read(data_file, LAYOUT)
    rows, opened = sources(data_file)
    try:
        for source, guards in rows:
            got = msbin.read(source, LAYOUT)
            assert got.tobytes() == expected.tobytes(), guards
    finally:
        for f in opened:
            f.close()


def test_bytes_are_data_and_not_a_path(data_file):
    """Issue 21: read(b"...") took the bytes for a path ("embedded null byte")."""
    data = data_file.read_bytes()
    assert msbin.read(bytes(data), LAYOUT).tobytes() == msbin.read(data_file, LAYOUT).tobytes()
    with pytest.raises(ValueError, match="^mbf: data: the file is 16801 bytes: 317 records of 53 bytes;"):
        msbin.read(data + b"\0", LAYOUT)
    with pytest.raises(TypeError, match="^mbf: source is a path, a binary file object or bytes"):
        msbin.read(12, LAYOUT)  # type: ignore[arg-type]


RANGES = [
    # (skip, records, nrows, indices of the records read among those after the skip, guards)
    (0, None, None, range(0, 300), "everything"),
    (0, range(1, 301), None, range(0, 300), "the whole range"),
    (0, range(10, 21), None, range(9, 20), "records 10 to 20 as GET numbers them"),
    (0, range(299, 1000), None, range(298, 300), "a range past the end stops at the end"),
    (0, range(400, 500), None, range(0, 0), "a range after the end is empty"),
    (0, None, 5, range(0, 5), "nrows alone"),
    (0, range(10, 21), 3, range(9, 12), "nrows within a range"),
    (0, None, 0, range(0, 0), "nrows 0"),
    (2 * RECORD_SIZE, range(1, 6), None, range(0, 3), "a header of two records counts"),
    (2 * RECORD_SIZE, range(5, 7), None, range(2, 4), "after a header of two records"),
    (7, range(1, 3), None, range(0, 2), "a header of 7 bytes is no record"),
    (2 * RECORD_SIZE, None, 4, range(0, 4), "nrows after a header counts records read"),
    (2 * RECORD_SIZE, range(1, 9), 4, range(0, 4), "nrows within a range into a header"),
]


@pytest.mark.parametrize(
    "skip, records, nrows, indices, guards", RANGES, ids=[row[4] for row in RANGES]
)
def test_records_and_nrows_pick_records_by_their_basic_numbers(
    tmp_path, skip, records, nrows, indices, guards
):
    data = generated_file(300)
    path = tmp_path / "h.dat"
    path.write_bytes(b"H" * skip + data)
    every = msbin.read(data, LAYOUT)
    expected = every[indices.start : indices.stop].tobytes()
    for make in (lambda: path, lambda: pipe(b"H" * skip + data), lambda: b"H" * skip + data):
        got = msbin.read(make(), LAYOUT, skip=skip, records=records, nrows=nrows)
        assert got.tobytes() == expected, guards
        options = {"skip": skip, "records": records, "nrows": nrows}
        chunks = list(msbin.iter_read(make(), LAYOUT, chunksize=7, **options))
        assert b"".join(c.tobytes() for c in chunks) == expected, guards


@pytest.mark.parametrize(
    "options, error, message",
    [
        ({"records": (1, 5)}, TypeError, "records is a range of record numbers"),
        ({"records": range(0, 5)}, ValueError, "from 1 up in steps of 1, not range(0, 5)"),
        ({"records": range(1, 9, 2)}, ValueError, "in steps of 1"),
        ({"nrows": -1}, ValueError, "nrows is a count of records, not -1"),
        ({"nrows": True}, TypeError, "nrows is a count of records, not a bool"),
        ({"nrows": 2.0}, TypeError, "nrows is a count of records, not float"),
        ({"strings": "str"}, ValueError, "strings is \"bytes\" or \"text\", not 'str'"),
        ({"chunksize": 0}, ValueError, "chunksize is a count of records, not 0"),
    ],
)
def test_range_arguments_are_checked(data_file, options, error, message):
    with pytest.raises(error, match=message.replace("(", r"\(").replace(")", r"\)")):
        if "chunksize" in options:
            msbin.iter_read(data_file, LAYOUT, **options)  # checked at the call
        else:
            msbin.read(data_file, LAYOUT, **options)


def test_numpy_integers_are_taken_for_counts(data_file):
    got = msbin.read(data_file, LAYOUT, skip=np.int64(0), nrows=np.uint8(3))
    assert len(got) == 3


@pytest.mark.parametrize("chunksize", [1, 2, 7, 299, 300, 301, None])
def test_chunks_together_are_the_whole(data_file, chunksize):
    whole = msbin.read(data_file, LAYOUT)
    chunks = list(msbin.iter_read(data_file, LAYOUT, chunksize=chunksize))
    assert all(len(c) == (chunksize or 300) for c in chunks[:-1])
    assert np.concatenate(chunks).tobytes() == whole.tobytes()


def test_iter_read_holds_one_block_at_a_time(tmp_path):
    # Each block is a new array of its own; the reader keeps no reference to those it gave.
    path = tmp_path / "big.dat"
    path.write_bytes(generated_file(50) * 40)
    blocks = msbin.iter_read(path, LAYOUT, chunksize=100)
    first = next(blocks)
    second = next(blocks)
    assert first.base is None and second.base is None
    assert len(first) == len(second) == 100
    assert sum(1 for _ in blocks) == 18


def test_frames_index_records_by_their_numbers(data_file):
    pandas = pytest.importorskip("pandas")
    frame = msbin.read_frame(data_file, LAYOUT, records=range(5, 9), index="record")
    assert list(frame.index) == [5, 6, 7, 8] and frame.index.name == "record"
    parts = list(msbin.iter_read_frame(data_file, LAYOUT, chunksize=40, index="record"))
    joined = pandas.concat(parts)
    assert list(joined.index) == list(range(1, 301))
    whole = msbin.read_frame(data_file, LAYOUT)
    assert list(whole.index) == list(range(300))
    assert joined.reset_index(drop=True).equals(whole)
    with pytest.raises(ValueError, match="index is None or \"record\", not 'line'"):
        msbin.read_frame(data_file, LAYOUT, index="line")  # type: ignore[arg-type]


def test_help_shows_every_keyword():
    """Issue 21: read_frame(**options) hid its keywords from help()."""
    import inspect
    from typing import Any, Callable

    functions: list[Callable[..., Any]] = [msbin.read, msbin.read_frame, msbin.iter_read]
    for function in functions + [msbin.write, msbin.guess, msbin.list_program]:
        parameters = inspect.signature(function).parameters.values()
        assert all(p.kind is not p.VAR_KEYWORD for p in parameters), function.__name__


def dicts_of(array):
    return [dict(zip(array.dtype.names, row.tolist())) for row in array]


def frame_of(array):
    pandas = pytest.importorskip("pandas")
    return pandas.DataFrame(array)


SHAPES = [
    ("a structured array", lambda path: msbin.read(path, LAYOUT)),
    ("a DataFrame from read_frame", lambda path: msbin.read_frame(path, LAYOUT)),
    ("a DataFrame of the array", lambda path: frame_of(msbin.read(path, LAYOUT))),
    ("dicts", lambda path: dicts_of(msbin.read(path, LAYOUT))),
]


@pytest.mark.parametrize("seed", [SEED, SEED + 1, SEED + 2])
@pytest.mark.parametrize("make", [m for _, m in SHAPES], ids=[n for n, _ in SHAPES])
def test_write_of_read_gives_the_same_bytes(tmp_path, seed, make):
    """Issue 21: text fields lost their NUL padding on the way through numpy's U dtype."""
    path = tmp_path / "gen.dat"
    path.write_bytes(generated_file(200, seed))
    out = tmp_path / "out.dat"
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        msbin.write(out, make(path), LAYOUT)
    assert out.read_bytes() == path.read_bytes()


def test_text_strings_round_trip_space_padded_text(tmp_path):
    path = tmp_path / "t.dat"
    path.write_bytes(b"caf\x82  " + b"A     " + b"      ")
    text = msbin.read(path, "n:s6", strings="text")
    assert text["n"].tolist() == ["café", "A", ""]
    out = tmp_path / "out.dat"
    msbin.write(out, text, "n:s6")
    assert out.read_bytes() == path.read_bytes()


@pytest.mark.parametrize("trim", [False, True])
@pytest.mark.parametrize("glyphs", [False, True])
def test_trim_and_glyphs_read_and_write_text_as_mbf_does(tmp_path, mbf, trim, glyphs):
    """A right-aligned field (sNr, RSET's) read and written with trim as mbf dump --trim and mbf
    load --trim have it, and kept as it is without; control bytes as their pictures with
    glyphs, as mbf's --glyphs has them."""
    import json

    layout = "cl:s6r,nm:s6"
    path = tmp_path / "rset.dat"
    path.write_bytes(b"  caf\x82" + b"AB\x01\x7f  " + b"      " + b"      " + b" x\x1fy  " + b" x y  ")
    flags = {"trim": trim, "glyphs": glyphs}
    options = [f"--{name}" for name, value in flags.items() if value]
    dumped = mbf("dump", "--layout", layout, "--format", "jsonl", *options, path).decode()
    expected = [json.loads(line) for line in dumped.splitlines()]
    got = msbin.read(path, layout, strings="text", **flags)
    assert [dict(zip(got.dtype.names, row)) for row in got.tolist()] == expected
    frames = msbin.iter_read_frame(path, layout, strings="text", chunksize=2, **flags)
    assert [row for f in frames for row in f.to_dict("records")] == expected
    text = tmp_path / "rows.jsonl"
    text.write_text(dumped, encoding="utf-8")
    loaded = tmp_path / "loaded.dat"
    mbf("load", "--layout", layout, "--format", "jsonl", *options, "-o", loaded, text)
    out = tmp_path / "out.dat"
    msbin.write(out, got, layout, **flags)
    assert out.read_bytes() == loaded.read_bytes()
    assert got["cl"][0] == ("café" if trim else "  café")
    assert got["nm"][0] == ("AB\u263a\u2302" if glyphs else "AB\x01\x7f")
    with pytest.raises(ValueError, match='trim is for strings="text"'):
        msbin.read(path, layout, trim=True)
    with pytest.raises(ValueError, match='glyphs is for strings="text"'):
        msbin.read(path, layout, glyphs=True)


@pytest.mark.parametrize(
    "value, message",
    [
        (b"1234567", "record 1, field n: text of 7 bytes does not fit s6"),
        (np.array([b"1234567"]), "record 1, field n: text of 7 bytes does not fit s6"),
    ],
)
def test_bytes_too_long_for_their_field(tmp_path, value, message):
    data = [{"n": value}] if isinstance(value, bytes) else np.array(value, [("n", "S7")])
    with pytest.raises(ValueError) as caught:
        msbin.write(tmp_path / "out.dat", data, "n:s6")
    assert str(caught.value) == f"mbf: {tmp_path}/out.dat: {message}"


def test_bytes_shorter_than_their_field_are_padded_with_nuls(tmp_path):
    out = tmp_path / "out.dat"
    msbin.write(out, np.array([(b"AB",), (b"AB\0 ",)], [("n", "S4")]), "n:s6")
    assert out.read_bytes() == b"AB\0\0\0\0" + b"AB\0 \0\0"
    msbin.write(out, np.array([(b"ABCDEF",)], [("n", "S9")]), "n:s6")
    assert out.read_bytes() == b"ABCDEF"


def test_write_to_a_binary_file_object(tmp_path, data_file):
    records = msbin.read(data_file, LAYOUT)
    stream = io.BytesIO()
    stream.write(b"before")
    msbin.write(stream, records, LAYOUT)
    assert stream.getvalue() == b"before" + data_file.read_bytes()
    with open(tmp_path / "t.txt", "w") as text, pytest.raises(TypeError) as caught:
        msbin.write(text, records, LAYOUT)
    assert str(caught.value) == f"mbf: {tmp_path}/t.txt: open the file in binary mode ('wb')"
    with pytest.raises(TypeError, match="target is a path or a binary file object, not int"):
        msbin.write(3, records, LAYOUT)  # type: ignore[arg-type]


def test_the_writer_raises_impossible_value_error(tmp_path):
    """Issue 21: the writer raised a plain ValueError where the converters raise
    ImpossibleValueError."""
    rows = [{"v": 1.0}, {"v": 2.0}, {"v": float("inf")}]
    with pytest.raises(msbin.ImpossibleValueError) as caught:
        msbin.write(tmp_path / "out.dat", rows, "v:mbf8")
    assert str(caught.value) == (
        f"mbf: {tmp_path}/out.dat: record 3, field v: inf has no 8-byte MBF form"
    )
    assert caught.value.index == 2 and isinstance(caught.value, ValueError)
    assert not (tmp_path / "out.dat").exists()


@pytest.mark.parametrize(
    "header, rows, message, index",
    [
        ({"v": 0.0}, [{"v": 1.0}, {"v": float("inf")}], "record 3, field v: inf has no", 1),
        (bytes(3), [{"v": float("nan")}], "record 1, field v: nan has no", 0),
        ({"v": 0.0}, [{"v": "x"}], 'record 2, field v: "x" is not a number', None),
        (bytes(16), [{"v": 1}, {}], "record 4, field v: missing", None),
    ],
)
def test_the_writer_numbers_records_as_basic_does_after_a_header(
    tmp_path, header, rows, message, index
):
    """A header of whole records counts, as BASIC's GET counts it, in the writer's messages;
    one of other bytes does not. The error's index is still the data's."""
    with pytest.raises(ValueError) as caught:
        msbin.write(tmp_path / "out.dat", rows, "v:mbf8", header=header)
    assert message in str(caught.value)
    if index is not None:
        assert isinstance(caught.value, msbin.ImpossibleValueError)
        assert caught.value.index == index


HEADERS = [
    # (mbf load's options, write()'s keywords, guards)
    (["--skip", 6], {"header": bytes(6)}, "a header of zeros"),
    (["--skip", 6, "--count-at", "0:i2"], {"header": bytes(6), "count_at": "0:i2"}, "MKI$ count"),
    (
        ["--skip", 6, "--count-at", "2:mbf4"],
        {"header": bytes(6), "count_at": "2:mbf4"},
        "an MKS$ count at an offset",
    ),
    (
        ["--skip", 6, "--header-from", "{original}", "--count-at", "4:u2"],
        {"header": b"HEAD\0\0", "count_at": "4:u2"},
        "the header of the original",
    ),
    (
        ["--skip", 6, "--header-from", "{record}", "--count-at", "0:i2"],
        {"header": {"name": "", "qty": 9}, "count_at": "0:i2"},
        "a header record from a dict",
    ),
]


@pytest.mark.parametrize("options, keywords, guards", HEADERS, ids=[row[2] for row in HEADERS])
def test_header_records_as_mbf_load_writes_them(tmp_path, mbf, options, keywords, guards):
    layout = "name:s4,qty:i2"
    rows = [{"name": "AB", "qty": 5}, {"name": "C D", "qty": -2}, {"name": "", "qty": 7}]
    original = tmp_path / "original.dat"
    original.write_bytes(b"HEAD\0\0" + b"    " + b"\0\0")
    record = tmp_path / "record.dat"
    record.write_bytes(b"    \x09\0")
    source = tmp_path / "in.csv"
    source.write_text("name,qty\n" + "".join(f'"{r["name"]}",{r["qty"]}\n' for r in rows))
    expected = tmp_path / "expected.dat"
    arguments = [str(a).format(original=original, record=record) for a in options]
    mbf("load", "--layout", layout, *arguments, "-o", expected, source)
    out = tmp_path / "out.dat"
    msbin.write(out, rows, layout, **keywords)
    assert out.read_bytes() == expected.read_bytes(), guards
    # And back: the records after the header, numbered as mbf dump numbers them.
    got = msbin.read_frame(out, layout, skip=6, index="record", strings="text")
    dumped = mbf("dump", "--layout", layout, "--skip", 6, "--record-numbers", out).decode()
    lines = [line.split(",") for line in dumped.splitlines()[1:]]
    assert [int(line[0]) for line in lines] == list(got.index) == [2, 3, 4]
    assert [line[1] for line in lines] == got["name"].tolist()


@pytest.mark.parametrize(
    "keywords, message",
    [
        ({"count_at": "0:i2"}, "count_at: 0:i2 does not lie within the 0 bytes of the header"),
        ({"header": b"\0", "count_at": "0:i2"}, "does not lie within the 1 bytes of the header"),
        ({"header": bytes(4), "count_at": "i2"}, "count_at: i2 is not OFFSET:TYPE (0:i2 for MKI"),
        ({"header": bytes(4), "count_at": "0:s2"}, "the count needs a number type"),
        ({"header": bytes(4), "count_at": "0:i1"}, "count_at: integer 300 does not fit i1"),
        ({"header": {"qty": 1}}, "record 1, field name: missing"),
        ({"header": 5}, "header is bytes or a dict of the layout's fields, not int"),
    ],
)
def test_header_errors(tmp_path, keywords, message):
    rows = [{"name": "A", "qty": 1}] * 300
    with pytest.raises((TypeError, ValueError), match=message.replace("(", r"\(")):
        msbin.write(tmp_path / "out.dat", rows, "name:s4,qty:i2", **keywords)
    assert not (tmp_path / "out.dat").exists()


def test_warnings_point_at_the_callers_line(tmp_path):
    """Issue 21: warnings pointed into the package."""
    path = tmp_path / "lossy.dat"
    path.write_bytes(b"\x57\xf2\xea\x1c\x03\xb2\x49\x82")
    for call in (
        lambda: msbin.read(path, "v:mbf8"),
        lambda: msbin.read_frame(path, "v:mbf8"),
        lambda: list(msbin.iter_read(path, "v:mbf8")),
        lambda: list(msbin.iter_read_frame(path, "v:mbf8")),
    ):
        with pytest.warns(msbin.LossWarning) as caught:
            call()
        assert [w.filename for w in caught] == [__file__]
