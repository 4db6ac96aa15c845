"""msbin.show: the description mbf show prints, as a dict."""

import pytest

import msbin

def test_mbf_single_bytes():
    d = msbin.show(bytes.fromhex("03b24982"))
    assert (d["input"], d["given"], d["value"]) == ("03 B2 49 82", "MBF single", "3.15149")
    assert d["exactly"] == "3.1514899730682373046875e+00"
    assert list(d["forms"]) == ["MBF single", "MBF double", "IEEE single", "IEEE double"]
    ieee = d["forms"]["IEEE single"]
    assert (ieee["hex"], ieee["bytes"], ieee["exactness"]) == (
        "03 B2 49 40",
        bytes.fromhex("03b24940"),
        "exact",
    )
    assert (ieee["sign"], ieee["exponent"], ieee["fraction"], ieee["power"]) == (
        0,
        0x80,
        0x49B203,
        1,
    )
    assert d["forms"]["MBF double"]["hex"] == "00 00 00 00 03 B2 49 82"


def test_a_decimal_and_its_lossy_forms():
    d = msbin.show("3.15149")
    assert (d["given"], d["value"], d["exactly"]) == ("decimal", None, None)
    single = d["forms"]["MBF single"]
    assert (single["hex"], single["exactness"], single["why"]) == (
        "03 B2 49 82",
        "lossy",
        "rounded to nearest",
    )
    assert msbin.show(3.15149)["forms"] == msbin.show("3.15149")["forms"]
    assert msbin.show("03 B2 49 82") == msbin.show(bytes.fromhex("03b24982"))


def test_impossible_forms_have_no_bytes():
    form = msbin.show("1e39")["forms"]["MBF single"]
    assert (form["exactness"], form["bytes"], form["hex"]) == ("impossible", None, None)
    assert form["why"]


@pytest.mark.parametrize(
    "value, error, message",
    [
        (
            "pears",
            ValueError,
            "mbf: pears: neither MBF bytes in hex (8 or 16 digits) nor a decimal number",
        ),
        (b"\0" * 3, ValueError, "mbf: an MBF value is 4 or 8 bytes, not 3"),
        (True, TypeError, "mbf: show takes MBF bytes, a str or a number, not a bool"),
    ],
)
def test_errors(value, error, message):
    with pytest.raises(error) as caught:
        msbin.show(value)
    assert str(caught.value) == message
