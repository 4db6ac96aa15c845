# mypy: disable-error-code="arg-type,call-overload"
# The calls below are wrong on purpose; mypy, rightly, refuses each of them.
"""Arguments of the wrong kind are TypeErrors that say what was expected, never pybind11's
"incompatible function arguments" (issue 21: parse(1.5, 4) showed it)."""

import numpy as np
import pytest

import msbin

CALLS = [
    (lambda: msbin.parse(1.5, 4), "mbf: text is a str, not float"),
    (lambda: msbin.parse("1", "4"), "mbf: width is 4 or 8 (bytes), not str"),
    (lambda: msbin.parse("1", True), "mbf: width is 4 or 8 (bytes), not a bool"),
    (lambda: msbin.format("03b24982"), "mbf: format takes MBF bytes (4 or 8), not str"),
    (lambda: msbin.format(5), "mbf: format takes MBF bytes (4 or 8), not int"),
    (lambda: msbin.show([1]), "mbf: show takes MBF bytes, a str or a number, not list"),
    (lambda: msbin.mbf4_to_ieee4("0000"), "mbf: data is MBF bytes (bytes, an array, ...), not str"),
    (lambda: msbin.ieee4_to_mbf4("abc"), "mbf: array is numbers numpy turns into float32, not str"),
    (lambda: msbin.read(b"", 5), "mbf: layout is a str, not int"),
    (lambda: msbin.read(b"", "a:i2", encoding=437), "mbf: encoding is a str, not int"),
    (lambda: msbin.read(b"", "a:i2", skip=1.0), "mbf: skip is a count of bytes, not float"),
    (lambda: msbin.read(b"", "a:i2", records=5), "mbf: records is a range of record numbers"),
    (lambda: msbin.write(b"", [], "a:i2"), "mbf: target is a path or a binary file object"),
    (lambda: msbin.list_program(b"", encoding=None), "mbf: encoding is a str, not NoneType"),
    (lambda: msbin.layouts(3.5), "mbf: source is a path, a binary file object or bytes"),
    (lambda: msbin.guess(b"", top="4"), "mbf: top is a count of candidates, not str"),
    (lambda: msbin.guess(b"", 5), "mbf: layout is a str, not int"),
]


@pytest.mark.parametrize("call, message", CALLS, ids=[m for _, m in CALLS])
def test_wrong_kinds_of_argument(call, message):
    with pytest.raises(TypeError) as caught:
        call()
    assert str(caught.value).startswith(message)


def test_numpy_integers_are_ints():
    assert msbin.parse("1", np.int64(4)) == msbin.parse("1", 4)
    assert msbin.guess(bytes(64), top=np.int32(1), skip=np.uint16(0)).candidates == []
