"""Decimal text of MBF values: the shortest exact text and correctly rounded reading."""

import numpy as np
import pytest

import msbin

FORMATTED = [
    ("03b24982", "3.15149", "a single makesng writes"),
    ("00000000", "0", "the zero"),
    ("ffff7f00", "0", "a zero with stray bits"),
    ("00008000", "-0", "the zero BASIC writes for -0"),
    ("00008081", "-1", "the sign"),
    ("ffff7fff", "1.7014117e+38", "the largest single"),
    ("00000001", "2.938736e-39", "the smallest single, 2^-128"),
    ("50f2ea1c03b24982", "3.1514899999999999", "a double at its full 56 bits"),
    ("0000000000008000", "-0", "the double zero BASIC writes for -0"),
    ("0000000000000081", "1", "a double"),
]


@pytest.mark.parametrize("hex_bytes, text, guards", FORMATTED, ids=[r[2] for r in FORMATTED])
def test_format(hex_bytes, text, guards):
    assert msbin.format(bytes.fromhex(hex_bytes)) == text


PARSED = [
    ("3.15149", 4, "03b24982", "rounded to nearest at 24 bits"),
    ("3.15149", 8, "52f2ea1c03b24982", "rounded to nearest at 56 bits"),
    ("-0", 4, "00008000", "a zero written with '-' keeps its sign"),
    ("0e5", 8, "0000000000000000", "any other zero is the zero"),
    ("+1.5E+0", 4, "00004081", "sign, point and exponent"),
    ("2.938736e-39", 4, "00000001", "the smallest single"),
    ("1.5D+3", 8, "0000000000803b8b", "issue 21: a D exponent, as BASIC prints doubles"),
    (" 12 ", 4, "00004084", "issue 21: spaces around, as PRINT # writes numbers"),
]


@pytest.mark.parametrize("text, width, hex_bytes, guards", PARSED, ids=[r[3] for r in PARSED])
def test_parse(text, width, hex_bytes, guards):
    assert msbin.parse(text, width) == bytes.fromhex(hex_bytes)


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: msbin.parse("abc", 4), 'mbf: "abc" is not a number'),
        (lambda: msbin.parse("1 2", 4), 'mbf: "1 2" is not a number'),
        (lambda: msbin.parse("", 4), 'mbf: "" is not a number'),
        (lambda: msbin.parse("1e39", 4), "mbf: 1e39 has no 4-byte MBF form"),
        (lambda: msbin.parse("1e-40", 8), "mbf: 1e-40 has no 8-byte MBF form"),
        (lambda: msbin.parse("nan", 8), "mbf: nan has no 8-byte MBF form"),
        (lambda: msbin.parse("1", 5), "mbf: width is 4 or 8 (bytes), not 5"),
        (lambda: msbin.format(b"\0" * 5), "mbf: an MBF value is 4 or 8 bytes, not 5"),
    ],
)
def test_errors(call, message):
    with pytest.raises(ValueError) as caught:
        call()
    assert str(caught.value) == message


@pytest.mark.parametrize("width", [4, 8])
def test_formatted_text_parses_back_to_the_same_bytes(width):
    rng = np.random.default_rng(7)
    values = rng.integers(0, 256, (2000, width), dtype=np.uint8)
    values[:, -1] |= 1  # exponent byte 0 would be a zero, which reads back canonical
    for value in map(bytes, values):
        text = msbin.format(value)
        assert msbin.parse(text, width) == value, (value.hex(), text)
