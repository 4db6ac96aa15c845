"""MBF numbers: whole arrays converted by the C array library (msbin/array.h), and their decimal
text, as the extension binds them."""

from __future__ import annotations

import operator
from typing import Any, Literal, NamedTuple, Optional, SupportsIndex, Union, overload

import numpy as np
import numpy.typing as npt

from . import _native

__all__ = [
    "Lossy",
    "ImpossibleValueError",
    "mbf4_to_ieee4",
    "mbf8_to_ieee8",
    "ieee4_to_mbf4",
    "ieee8_to_mbf8",
    "format",
    "parse",
    "show",
]

#: What the conversions read MBF values from: anything with the buffer protocol.
Buffer = Any
Impossible = Literal["error", "zero"]


class Lossy(NamedTuple):
    """Values that lost low-order bits: how many, and the index of the first (None when there is
    none)."""

    count: int  # type: ignore[assignment]  # tuple.count, shadowed as it always was
    first: Optional[int]


class ImpossibleValueError(ValueError):
    """IEEE values with no MBF form. index is the first of them (for write(), the index of its
    record in the data), count how many there are (None from write(), which stops at the
    first)."""

    def __init__(self, message: str, index: int, count: Optional[int]) -> None:
        super().__init__(message)
        self.index = index
        self.count = count


def count_argument(value: object, name: str, what: str) -> int:
    """value as an int of 0 or more: Python's int or numpy's integers, not a bool."""
    if isinstance(value, (bool, np.bool_)):
        raise TypeError(f"mbf: {name} is {what}, not a bool")
    try:
        number = operator.index(value)  # type: ignore[arg-type]
    except TypeError:
        raise TypeError(f"mbf: {name} is {what}, not {type(value).__name__}") from None
    if number < 0:
        raise ValueError(f"mbf: {name} is {what}, not {number}")
    return number


def _mbf_to_ieee(convert: Any, data: Buffer, out: Any, return_lossy: bool) -> Any:
    if isinstance(data, str):
        raise TypeError("mbf: data is MBF bytes (bytes, an array, ...), not str")
    result, count, first = convert(data, out)
    if not return_lossy:
        return result
    return result, Lossy(count, first if count else None)


@overload
def mbf4_to_ieee4(
    data: Buffer, out: Any = None, *, return_lossy: Literal[False] = False
) -> np.ndarray: ...
@overload
def mbf4_to_ieee4(
    data: Buffer, out: Any = None, *, return_lossy: Literal[True]
) -> tuple[np.ndarray, Lossy]: ...
def mbf4_to_ieee4(data: Buffer, out: Any = None, *, return_lossy: bool = False) -> Any:
    """Converts MBF singles to a float32 array, exactly as msbin_mbf4_to_ieee4.

    data is any object with the buffer protocol (bytes, bytearray, memoryview, mmap, a numpy
    array, strided views such as grid[:, 0:4] included), read where it lies as 4 bytes per
    value in the order of a C-contiguous copy; its length must be a multiple of 4. out, when
    given, is a float32 array of the same count or any writable buffer of the same size (data
    itself converts in place), and is returned. With return_lossy, returns (array, Lossy): the
    singles of exponent byte 1 or 2 whose dropped bits were set. The GIL is released while
    converting.
    """
    return _mbf_to_ieee(_native.mbf4_to_ieee4, data, out, return_lossy)


@overload
def mbf8_to_ieee8(
    data: Buffer, out: Any = None, *, return_lossy: Literal[False] = False
) -> np.ndarray: ...
@overload
def mbf8_to_ieee8(
    data: Buffer, out: Any = None, *, return_lossy: Literal[True]
) -> tuple[np.ndarray, Lossy]: ...
def mbf8_to_ieee8(data: Buffer, out: Any = None, *, return_lossy: bool = False) -> Any:
    """Converts MBF doubles to a float64 array, exactly as msbin_mbf8_to_ieee8.

    As mbf4_to_ieee4, 8 bytes per value. Each double keeps 52 of its 55 fraction bits, truncated
    toward zero; with return_lossy, returns (array, Lossy) counting those whose three lowest bits
    were set.
    """
    return _mbf_to_ieee(_native.mbf8_to_ieee8, data, out, return_lossy)


def _ieee_to_mbf(
    convert: Any, dtype: Any, width: int, array: Any, out: Any, impossible: str
) -> Any:
    if impossible not in ("error", "zero"):
        raise ValueError(f'mbf: impossible is "error" or "zero", not {impossible!r}')
    # Strided views are converted where they lie; only other dtypes are converted first.
    try:
        values = np.asarray(array, dtype=dtype)
    except (TypeError, ValueError):
        raise TypeError(
            f"mbf: array is numbers numpy turns into {np.dtype(dtype).name}, "
            f"not {type(array).__name__}"
        ) from None
    result, count, first, text = convert(values, out)
    if count and impossible == "error":
        others = "it alone" if count == 1 else f"{count} values in all"
        raise ImpossibleValueError(
            f"mbf: index {first}: {text} has no {width}-byte MBF form ({others}; "
            f'impossible="zero" writes MBF zeros instead)',
            first,
            count,
        )
    return result


def ieee4_to_mbf4(
    array: npt.ArrayLike, out: Any = None, *, impossible: Impossible = "error"
) -> Any:
    """Converts float32 values to MBF singles as msbin_ieee4_to_mbf4 does; returns bytes.

    array is anything numpy turns into float32; numpy arrays of any strides are read where
    they lie. -0.0 becomes the MBF zero with only the sign bit set, which is what BASIC writes
    for it. A value with no MBF form (magnitudes of 2^127 and up, infinities, NaNs, below
    2^-128) raises ImpossibleValueError, a ValueError naming the first index, its value and the
    count, unless impossible="zero" writes an MBF zero keeping the sign. out, when given, is a
    writable buffer of 4 bytes per value (the array's own memory converts in place), and is
    returned; on an error it holds the conversion with zeros in place of the impossible values.
    """
    return _ieee_to_mbf(_native.ieee4_to_mbf4, np.float32, 4, array, out, impossible)


def ieee8_to_mbf8(
    array: npt.ArrayLike, out: Any = None, *, impossible: Impossible = "error"
) -> Any:
    """Converts float64 values to MBF doubles as msbin_ieee8_to_mbf8 does; returns bytes.

    As ieee4_to_mbf4, 8 bytes per value. -0.0 becomes BASIC's -0 here too, and is not an error
    (the C function flags it).
    """
    return _ieee_to_mbf(_native.ieee8_to_mbf8, np.float64, 8, array, out, impossible)


def format(value_bytes: Buffer) -> str:  # noqa: A001 - the name the package offers
    """The shortest decimal that reads back to the same MBF value (4 or 8 bytes as stored).

    Doubles are written at their full 56 bits. A zero with only the sign bit set is "-0", any
    other zero "0".
    """
    if isinstance(value_bytes, str):
        raise TypeError("mbf: format takes MBF bytes (4 or 8), not str")
    try:
        memoryview(value_bytes)
    except TypeError:
        raise TypeError(
            f"mbf: format takes MBF bytes (4 or 8), not {type(value_bytes).__name__}"
        ) from None
    return _native.format_mbf(value_bytes)


def parse(text: str, width: SupportsIndex) -> bytes:
    """The MBF bytes (width 4 or 8) of decimal text, correctly rounded (to nearest, ties to even).

    The grammar is mbf load's: an optional sign, digits with an optional point and fraction, an
    optional exponent written with E or, as BASIC prints doubles, D ("1.5D+3"); spaces around
    the number are allowed, as PRINT # writes them. Raises ValueError for text that is not a
    number and for a number with no MBF form.
    """
    if not isinstance(text, str):
        raise TypeError(f"mbf: text is a str, not {type(text).__name__}")
    width = count_argument(width, "width", "4 or 8 (bytes)")
    if width not in (4, 8):
        raise ValueError(f"mbf: width is 4 or 8 (bytes), not {width}")
    try:
        return _native.load_cell(f"mbf{width}", text)
    except ValueError as e:
        raise ValueError(f"mbf: {e}") from None


def show(value: Union[Buffer, str, int, float]) -> dict[str, Any]:
    """What mbf show says of a value, as a dict.

    value is MBF bytes (4 or 8, as stored), a str as mbf show takes it (hex bytes such as
    "03B24982" or "03 B2 49 82", or a decimal such as "3.15149"), or a number (described as the
    decimal that reads back to it). The dict has "input", "given" ("MBF single", "MBF double" or
    "decimal"), "value" and "exactly" (for MBF bytes: the shortest decimal, and the exact
    expansion when it differs; else None), and "forms": for "MBF single", "MBF double", "IEEE
    single" and "IEEE double", a dict of "bytes", "hex", "exactness" ("exact", "lossy" or
    "impossible"), "why", and the fields "sign", "exponent", "fraction", "power" (p of 1.f x
    2^p, or None) and "subnormal".
    """
    if isinstance(value, (bool, np.bool_)):
        raise TypeError("mbf: show takes MBF bytes, a str or a number, not a bool")
    if isinstance(value, (int, np.integer)):
        value = str(int(value))
    elif isinstance(value, (float, np.floating)):
        value = repr(float(value))
    elif not isinstance(value, str):
        try:
            memoryview(value)  # type: ignore[arg-type]
        except TypeError:
            raise TypeError(
                f"mbf: show takes MBF bytes, a str or a number, not {type(value).__name__}"
            ) from None
    result: dict[str, Any] = _native.describe(value)
    return result
