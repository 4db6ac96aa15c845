"""The array conversions: element for element what the C library's per-value functions give,
on every exponent byte and sign and on a seeded random sample, and the argument handling."""

import array
import mmap

import numpy as np
import pytest

import msbin
from msbin import _native

SEED = 20240613


def mbf4(sign, exponent, fraction):
    """MBF single bytes from its fields: fraction is the 23 bits after the implied 1."""
    bits = exponent << 24 | sign << 23 | fraction
    return bits.to_bytes(4, "little")


def mbf8(sign, exponent, fraction):
    """MBF double bytes from its fields: fraction is the 55 bits after the implied 1."""
    bits = exponent << 56 | sign << 55 | fraction
    return bits.to_bytes(8, "little")


def every_exponent_and_sign(width, fractions):
    make = mbf4 if width == 4 else mbf8
    return b"".join(
        make(sign, exponent, f) for exponent in range(256) for sign in (0, 1) for f in fractions
    )


def random_bytes(count, width):
    return np.random.default_rng(SEED).integers(0, 256, count * width, dtype=np.uint8).tobytes()


SINGLE_FRACTIONS = (0, 1, 2, 3, 0x400000, 0x7FFFFE, 0x7FFFFF, 0x2AAAAA)
DOUBLE_FRACTIONS = (0, 1, 4, 7, 8, 1 << 54, (1 << 55) - 8, (1 << 55) - 1, 0x2AAAAAAAAAAAAA)


@pytest.mark.parametrize(
    "width, data",
    [
        (4, every_exponent_and_sign(4, SINGLE_FRACTIONS)),
        (4, random_bytes(1 << 20, 4)),
        (8, every_exponent_and_sign(8, DOUBLE_FRACTIONS)),
        (8, random_bytes(1 << 18, 8)),
    ],
    ids=["single-exponents", "single-random", "double-exponents", "double-random"],
)
def test_mbf_to_ieee_agrees_with_the_per_value_functions(width, data):
    convert = msbin.mbf4_to_ieee4 if width == 4 else msbin.mbf8_to_ieee8
    expected, codes = _native.reference_mbf_to_ieee(data, width)
    got = convert(data)
    assert got.dtype == (np.float32 if width == 4 else np.float64)
    assert got.tobytes() == expected
    flagged = np.flatnonzero(np.frombuffer(codes, np.uint8))
    if width == 4:
        # _fmsbintoieee returns 0 always; the array library flags exponent bytes 1 and 2
        # whose dropped bits were set.
        values = np.frombuffer(data, "<u4")
        exponent, low = values >> 24, values & 3
        flagged = np.flatnonzero(
            ((exponent == 1) & (low != 0)) | ((exponent == 2) & (low & 1 != 0))
        )
    _, lossy = convert(data, return_lossy=True)
    assert lossy.count == len(flagged)
    assert lossy.first == (int(flagged[0]) if len(flagged) else None)


def ieee_patterns(width):
    """Every IEEE exponent with both signs and edge fractions, then random bit patterns."""
    exponent_bits, fraction_bits = (8, 23) if width == 4 else (11, 52)
    fractions = (0, 1, 2, 7, 1 << (fraction_bits - 1), (1 << fraction_bits) - 1)
    bits = [
        sign << (width * 8 - 1) | exponent << fraction_bits | f
        for exponent in range(1 << exponent_bits)
        for sign in (0, 1)
        for f in fractions
    ]
    table = np.array(bits, dtype=f"<u{width}").tobytes()
    return table + random_bytes(1 << 18, width)


@pytest.mark.parametrize("width", [4, 8])
def test_ieee_to_mbf_agrees_with_the_per_value_functions(width):
    data = ieee_patterns(width)
    dtype = np.float32 if width == 4 else np.float64
    convert = msbin.ieee4_to_mbf4 if width == 4 else msbin.ieee8_to_mbf8
    values = np.frombuffer(data, dtype)
    expected, codes = _native.reference_ieee_to_mbf(data, width)
    negative = np.signbit(values)
    # -0.0 has an MBF form at both widths, BASIC's -0 (only the sign bit set), though
    # _fieeetomsbin writes the plain zero for it and _dieeetomsbin refuses it.
    negative_zero = (values == 0) & negative
    impossible = (np.frombuffer(codes, np.uint8) != 0) & ~negative_zero
    got = np.frombuffer(convert(values, impossible="zero"), f"<u{width}")
    want = np.frombuffer(expected, f"<u{width}")
    converted = ~impossible & ~negative_zero
    assert np.array_equal(got[converted], want[converted])
    sign_bit = np.uint64(1 << (width * 8 - 9))
    assert np.all(got[negative_zero] == sign_bit)
    # An impossible value is an MBF zero keeping the sign: only the sign bit may be set.
    assert np.array_equal(
        got[impossible], np.where(negative[impossible], sign_bit, 0).astype(got.dtype)
    )

    with pytest.raises(msbin.ImpossibleValueError) as caught:
        convert(values)
    assert caught.value.count == int(impossible.sum())
    assert caught.value.index == int(np.argmax(impossible))


# Expected bits worked out by hand from the format: value = 0.1fff... x 2^(exponent - 128).
SINGLES = [
    (b"\x03\xb2\x49\x82", 0x4049B203, "3.15149, the second record makesng writes"),
    (b"\x00\x00\x00\x81", 0x3F800000, "1.0"),
    (b"\x00\x00\x80\x81", 0xBF800000, "-1.0: the sign is bit 7 of byte 2"),
    (b"\xff\xff\x7f\x00", 0x00000000, "exponent byte 0 is zero whatever the other bits"),
    (b"\x00\x00\x80\x00", 0x00000000, "the sign-only zero is +0.0"),
    (b"\xff\xff\x7f\xff", 0x7EFFFFFF, "the largest single, just under 2^127"),
    (b"\x00\x00\x00\x03", 0x00800000, "2^-126, the smallest normal IEEE single"),
    (b"\x03\x00\x00\x02", 0x00400001, "exponent 2: a subnormal that drops one bit"),
    (b"\x03\x00\x00\x01", 0x00200000, "exponent 1: a subnormal that drops two bits"),
]


@pytest.mark.parametrize("mbf, ieee, guards", SINGLES, ids=[row[2] for row in SINGLES])
def test_single_cases(mbf, ieee, guards):
    got = msbin.mbf4_to_ieee4(mbf)
    assert got.view("<u4")[0] == ieee, f"{guards}: {got.view('<u4')[0]:#010x}"


def test_double_keeps_52_of_55_bits_and_counts_the_loss():
    exact = mbf8(0, 0x82, 0x49B2031CEAF250)  # 3.15149 as makedbl writes it
    lossy = mbf8(1, 0x82, 0x49B2031CEAF257)
    got, flags = msbin.mbf8_to_ieee8(exact + lossy + exact + lossy, return_lossy=True)
    assert got.view("<u8").tolist() == [0x400936406_39D5E4A, 0xC00936406_39D5E4A] * 2
    assert flags == msbin.Lossy(2, 1)


def test_single_counts_the_subnormals_that_lose_bits():
    data = b"".join([mbf4(0, 0x81, 3), mbf4(0, 2, 2), mbf4(1, 2, 1), mbf4(0, 1, 3)])
    _, flags = msbin.mbf4_to_ieee4(data, return_lossy=True)
    assert flags == msbin.Lossy(2, 2)


BUFFERS = [
    ("bytes", bytes),
    ("bytearray", bytearray),
    ("memoryview", memoryview),
    ("uint8 array", lambda b: np.frombuffer(b, np.uint8)),
    ("array.array", lambda b: array.array("B", b)),
]


@pytest.mark.parametrize("make", [m for _, m in BUFFERS], ids=[n for n, _ in BUFFERS])
def test_any_buffer_converts(make):
    data = b"\x03\xb2\x49\x82" * 3
    assert msbin.mbf4_to_ieee4(make(data)).view("<u4").tolist() == [0x4049B203] * 3
    assert msbin.mbf8_to_ieee8(make(data[:8])).shape == (1,)


def test_empty_input_gives_empty_arrays():
    assert msbin.mbf4_to_ieee4(b"").shape == (0,)
    assert msbin.ieee8_to_mbf8([]) == b""


@pytest.mark.parametrize(
    "convert, data, message",
    [
        (
            msbin.mbf4_to_ieee4,
            b"\0" * 6,
            "6 bytes do not make a whole number of 4-byte MBF singles",
        ),
        (
            msbin.mbf8_to_ieee8,
            b"\0" * 12,
            "12 bytes do not make a whole number of 8-byte MBF doubles",
        ),
        (msbin.mbf4_to_ieee4, b"\0", "1 byte does not make a whole number of 4-byte MBF singles"),
    ],
)
def test_a_partial_value_is_refused(convert, data, message):
    with pytest.raises(ValueError, match="^mbf: " + message + "$"):
        convert(data)


# Values of every kind that ieee*_to_mbf* meets, and where they stand: the ends, the edges of
# the blocks that strided and in-place conversions go through (32 KiB), and the last value.
BAD_VALUES = [
    (np.nan, np.nan, "nan", "a NaN"),
    (-np.inf, -np.inf, "-inf", "an infinity"),
    (3e38, 1e300, ("3e+38", "1e+300"), "beyond 2^127"),
    (1e-40, -1e-300, ("1e-40", "-1e-300"), "below 2^-128"),
]
COUNT = 20000


def index_classes(width):
    block = (1 << 15) // width
    return [0, 1, block - 1, block, 2 * block + 3, COUNT - 1]


@pytest.mark.parametrize("width", [4, 8])
@pytest.mark.parametrize(
    "single, double, text, guards", BAD_VALUES, ids=[row[3] for row in BAD_VALUES]
)
def test_in_place_names_the_original_value_and_index(width, single, double, text, guards):
    """Issue 21: in place, a NaN became a zero unnoticed and a valid value was blamed."""
    dtype = np.float32 if width == 4 else np.float64
    convert = msbin.ieee4_to_mbf4 if width == 4 else msbin.ieee8_to_mbf8
    bad = single if width == 4 else double
    if isinstance(text, tuple):
        text = text[0] if width == 4 else text[1]
    for index in index_classes(width):
        values = ((np.arange(COUNT) - 7) * 1.5).astype(dtype)
        values[index] = bad
        expected = convert(values, impossible="zero")
        with pytest.raises(msbin.ImpossibleValueError) as caught:
            convert(values, out=values.view(np.uint8))
        assert (caught.value.index, caught.value.count) == (index, 1), f"{guards} at {index}"
        assert str(caught.value).startswith(f"mbf: index {index}: {text} has no"), guards
        # Every value is converted, the impossible one to a zero keeping its sign.
        assert values.tobytes() == expected, f"{guards} at {index}"


@pytest.mark.parametrize("width", [4, 8])
def test_in_place_keeps_negative_zero_and_every_value(width):
    dtype = np.float32 if width == 4 else np.float64
    convert = msbin.ieee4_to_mbf4 if width == 4 else msbin.ieee8_to_mbf8
    back = msbin.mbf4_to_ieee4 if width == 4 else msbin.mbf8_to_ieee8
    values = np.random.default_rng(SEED).standard_normal(COUNT).astype(dtype)
    for index in index_classes(width):
        values[index] = -0.0
    original = values.copy()
    expected = convert(original)
    assert convert(values, out=values) is values
    assert values.tobytes() == expected
    negative_zero = bytes(width - 2) + b"\x80\0"
    for index in index_classes(width):
        assert expected[index * width : (index + 1) * width] == negative_zero, index
    # BASIC's -0 reads back as 0.0, as every MBF zero does.
    back(values, out=values)
    assert np.array_equal(values, original)


@pytest.mark.parametrize("width", [4, 8])
def test_a_large_result_converts_as_its_parts(width):
    """A result of several mebibytes is asked for on huge pages, and -0.0 is looked for a block
    of singles at a time: the whole converts as its parts do, one value each."""
    dtype = np.float32 if width == 4 else np.float64
    convert = msbin.ieee4_to_mbf4 if width == 4 else msbin.ieee8_to_mbf8
    values = np.random.default_rng(SEED).standard_normal((6 << 20) // width).astype(dtype)
    values[[0, 1023, 1024, 5000, len(values) - 1]] = -0.0
    values[[300001, 700000]] = np.inf
    whole = convert(values, impossible="zero")
    step = 99991  # a prime: the parts start everywhere in a block
    parts = b"".join(
        convert(values[i : i + step], impossible="zero") for i in range(0, len(values), step)
    )
    assert whole == parts
    assert whole[1023 * width : 1025 * width] == 2 * (bytes(width - 2) + b"\x80\0")
    with pytest.raises(msbin.ImpossibleValueError) as caught:
        convert(values)
    assert (caught.value.index, caught.value.count) == (300001, 2)


def strided_sources(width):
    """Views with strides, as numpy gives them: columns of records, every other value, a
    reversed one, a transposed block; each with what it guards."""
    rng = np.random.default_rng(SEED)
    views = []
    for record_size, offset in [(width + 1, 1), (width + 3, 0), (20, 12), (3 * width, width)]:
        grid = rng.integers(0, 256, (1000, record_size), dtype=np.uint8)
        views.append((grid[:, offset : offset + width], f"{width} bytes at {offset} of {record_size}"))
    flat = rng.integers(0, 256, 4000 * width, dtype=np.uint8).view(f"<u{width}")
    views.append((flat.view(np.uint8).reshape(-1, width)[::2], "every other value, as bytes"))
    views.append((flat[::-3], "every third value, backwards"))
    views.append((flat.reshape(100, 40)[:, 5:30].T, "a transposed block"))
    views.append((np.zeros((0, 20), np.uint8)[:, :width], "no value"))
    return views


@pytest.mark.parametrize("width", [4, 8])
def test_strided_views_convert_as_their_copies(width):
    """Issue 21: grid[:, 0:4] was refused as not contiguous."""
    to_ieee = msbin.mbf4_to_ieee4 if width == 4 else msbin.mbf8_to_ieee8
    to_mbf = msbin.ieee4_to_mbf4 if width == 4 else msbin.ieee8_to_mbf8
    dtype = np.float32 if width == 4 else np.float64
    for view, guards in strided_sources(width):
        copy = np.ascontiguousarray(view)
        values, lossy = to_ieee(view, return_lossy=True)
        expected, expected_lossy = to_ieee(copy, return_lossy=True)
        assert values.tobytes() == expected.tobytes(), guards
        assert lossy == expected_lossy, guards
        # The IEEE side strided too: a column of a structured array, and the way back.
        table = np.zeros(len(values), [("a", "u1"), ("x", dtype), ("b", "u2")])
        column = table["x"]
        assert to_ieee(view, out=column) is column
        assert table["x"].tobytes() == expected.tobytes(), guards
        table["x"] = np.where(np.isfinite(table["x"]), table["x"], 0)
        assert to_mbf(table["x"]) == to_mbf(table["x"].copy()), guards
        out = np.zeros_like(view)
        to_mbf(table["x"], out=out)
        assert out.tobytes() == to_mbf(table["x"].copy()), guards


@pytest.mark.parametrize("width", [4, 8])
def test_a_strided_view_converts_in_place(width):
    to_ieee = msbin.mbf4_to_ieee4 if width == 4 else msbin.mbf8_to_ieee8
    to_mbf = msbin.ieee4_to_mbf4 if width == 4 else msbin.ieee8_to_mbf8
    dtype = np.float32 if width == 4 else np.float64
    numbers = np.arange(3000) - 1.25
    grid = np.full((3000, 20), 0xA5, np.uint8)
    grid[:, 2 : 2 + width] = np.frombuffer(to_mbf(numbers), np.uint8).reshape(-1, width)
    before = grid.copy()
    column = grid[:, 2 : 2 + width]
    to_ieee(column, out=column.view(dtype))
    assert np.array_equal(column.view(dtype).ravel(), numbers.astype(dtype))
    others = np.ones(20, bool)
    others[2 : 2 + width] = False
    assert np.array_equal(grid[:, others], before[:, others])
    to_mbf(column.view(dtype), out=column)
    assert np.array_equal(grid, before)


def test_out_takes_an_array_or_a_buffer_and_is_returned():
    data = b"\x00\x00\x00\x81" * 4
    out = np.full(4, 7, np.float32)
    assert msbin.mbf4_to_ieee4(data, out) is out
    assert out.tolist() == [1.0] * 4
    raw = bytearray(16)
    assert msbin.mbf4_to_ieee4(data, out=raw) is raw
    assert np.frombuffer(raw, np.float32).tolist() == [1.0] * 4
    mbf = bytearray(8)
    assert msbin.ieee8_to_mbf8([1.0], out=mbf) is mbf
    assert bytes(mbf) == b"\0" * 7 + b"\x81"


def test_out_converts_in_place():
    data = bytearray(b"\x00\x00\x00\x81\x00\x00\x80\x82")
    msbin.mbf4_to_ieee4(data, out=data)
    assert np.frombuffer(data, np.float32).tolist() == [1.0, -2.0]
    values = np.array([1.0, -2.0], np.float32)
    msbin.ieee4_to_mbf4(values, out=values)
    assert values.tobytes() == b"\x00\x00\x00\x81\x00\x00\x80\x82"


@pytest.mark.parametrize(
    "call, error, message",
    [
        (
            lambda: msbin.mbf4_to_ieee4(b"\0" * 8, np.zeros(2)),
            TypeError,
            "out has dtype float64, not float32",
        ),
        (lambda: msbin.mbf8_to_ieee8(b"\0" * 8, np.zeros(1, np.float32)), TypeError, "not float64"),
        (
            lambda: msbin.mbf4_to_ieee4(b"\0" * 8, np.zeros(3, np.float32)),
            ValueError,
            "out holds 12 bytes, the conversion needs 8",
        ),
        (
            lambda: msbin.ieee4_to_mbf4([1.0], out=bytearray(5)),
            ValueError,
            "out holds 5 bytes, the conversion needs 4",
        ),
        (lambda: msbin.mbf4_to_ieee4(b"\0" * 8, bytes(8)), BufferError, "not writable|read-only"),
    ],
)
def test_a_wrong_out_is_refused(call, error, message):
    with pytest.raises(error, match=message):
        call()


def test_a_partial_overlap_is_refused():
    data = bytearray(20)
    with pytest.raises(
        ValueError, match="^mbf: out overlaps the data without being the same memory$"
    ):
        msbin.mbf4_to_ieee4(memoryview(data)[:16], out=memoryview(data)[4:])


@pytest.mark.parametrize(
    "convert, values, message, index, count",
    [
        (
            msbin.ieee4_to_mbf4,
            [1.0, np.inf, 2e38, np.nan],
            "index 1: inf has no 4-byte MBF form (3 values in all",
            1,
            3,
        ),
        (
            msbin.ieee4_to_mbf4,
            [1e-45, 1.0],
            "index 0: 1e-45 has no 4-byte MBF form (it alone",
            0,
            1,
        ),
        (
            msbin.ieee8_to_mbf8,
            [-0.0, 1.0, -1e-300],
            "index 2: -1e-300 has no 8-byte MBF form (it alone",
            2,
            1,
        ),
        (
            msbin.ieee8_to_mbf8,
            [2.0**127],
            "index 0: 1.7014118346046923e+38 has no 8-byte MBF form",
            0,
            1,
        ),
    ],
)
def test_impossible_values_name_the_first_index_and_the_count(
    convert, values, message, index, count
):
    with pytest.raises(msbin.ImpossibleValueError) as caught:
        convert(values)
    assert str(caught.value).startswith("mbf: " + message)
    assert str(caught.value).endswith('impossible="zero" writes MBF zeros instead)')
    assert (caught.value.index, caught.value.count) == (index, count)
    assert isinstance(caught.value, ValueError)


def test_impossible_zero_writes_zeros_keeping_the_sign():
    assert msbin.ieee4_to_mbf4([np.inf, -np.inf, 1.0], impossible="zero") == bytes.fromhex(
        "00000000" "00008000" "00000081"
    )
    assert msbin.ieee8_to_mbf8([-np.nan, -0.0], impossible="zero") == bytes.fromhex(
        "0000000000008000" * 2
    )
    with pytest.raises(ValueError, match='impossible is "error" or "zero", not \'skip\''):
        msbin.ieee4_to_mbf4([1.0], impossible="skip")  # type: ignore[arg-type]


def test_anything_numpy_turns_into_floats_converts():
    assert msbin.ieee4_to_mbf4([[1, 2]]) == msbin.ieee4_to_mbf4(np.array([1.0, 2.0], np.float32))
    assert msbin.ieee8_to_mbf8(np.arange(3, dtype=np.int16)[::-1]) == msbin.ieee8_to_mbf8([2, 1, 0])


def test_round_trip_ieee_mbf_ieee_is_exact():
    values = np.random.default_rng(SEED).standard_normal(1000) * 1e30
    assert np.array_equal(msbin.mbf8_to_ieee8(msbin.ieee8_to_mbf8(values)), values)
    singles = values.astype(np.float32)
    assert np.array_equal(msbin.mbf4_to_ieee4(msbin.ieee4_to_mbf4(singles)), singles)


@pytest.fixture
def mbf_file(tmp_path):
    path = tmp_path / "values.dat"
    path.write_bytes(b"\x03\xb2\x49\x82" * 1024 + b"\x00\x00\x80\x81" * 1024)
    return path


def test_a_read_only_mapping_converts_without_a_copy(mbf_file):
    with open(mbf_file, "rb") as f, mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ) as mapped:
        values = msbin.mbf4_to_ieee4(mapped)
        view = np.frombuffer(mapped, np.uint8)
        assert np.array_equal(msbin.mbf4_to_ieee4(view[4096:]), values[1024:])
        del view
    assert values[1023] == np.float32(3.15149) and values[1024] == -1.0


def test_a_writable_mapping_converts_in_place_both_ways(mbf_file):
    original = mbf_file.read_bytes()
    with open(mbf_file, "r+b") as f, mmap.mmap(f.fileno(), 0) as mapped:
        floats = np.frombuffer(mapped, np.float32)
        msbin.mbf4_to_ieee4(mapped, out=floats)
        assert floats[0] == np.float32(3.15149) and floats[-1] == -1.0
        msbin.ieee4_to_mbf4(floats, out=mapped)
        del floats
        mapped.flush()
    assert mbf_file.read_bytes() == original
