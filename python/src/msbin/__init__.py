"""Microsoft Binary Format (MBF) numbers and BASIC record files, as numpy arrays.

Arrays convert exactly as the C array library does (msbin/array.h); record files are read and
written with the `mbf` tool's layouts, codec and messages. Every conversion, formatting and
parsing is done by the project's C++ libraries, which the extension ``msbin._native`` links.
"""

import collections
import math
import operator
import os
import stat
import tempfile
import warnings

import numpy as np

from . import _native

__all__ = [
    "Lossy",
    "LossWarning",
    "ImpossibleValueError",
    "mbf4_to_ieee4",
    "mbf8_to_ieee8",
    "ieee4_to_mbf4",
    "ieee8_to_mbf8",
    "format",
    "parse",
    "show",
    "read",
    "read_frame",
    "write",
]

Lossy = collections.namedtuple("Lossy", "count first")
Lossy.__doc__ = """Values that lost low-order bits: how many, and the index of the first (None
when there is none)."""


class LossWarning(UserWarning):
    """read() converted MBF values that lost low-order bits on their way to IEEE."""


class ImpossibleValueError(ValueError):
    """IEEE values with no MBF form. index is the first of them, count how many there are."""

    def __init__(self, message, index, count):
        super().__init__(message)
        self.index = index
        self.count = count


def _mbf_to_ieee(convert, data, out, return_lossy):
    result, count, first = convert(data, out)
    if not return_lossy:
        return result
    return result, Lossy(count, first if count else None)


def mbf4_to_ieee4(data, out=None, *, return_lossy=False):
    """Converts MBF singles to a float32 array, exactly as msbin_mbf4_to_ieee4.

    data is any object with the buffer protocol (bytes, bytearray, memoryview, mmap, a
    contiguous numpy array), read in place as 4 bytes per value; its length must be a multiple
    of 4. out, when given, is a float32 array of the same count or any writable buffer of the
    same size (data itself converts in place), and is returned. With return_lossy, returns
    (array, Lossy): the singles of exponent byte 1 or 2 whose dropped bits were set.
    The GIL is released while converting.
    """
    return _mbf_to_ieee(_native.mbf4_to_ieee4, data, out, return_lossy)


def mbf8_to_ieee8(data, out=None, *, return_lossy=False):
    """Converts MBF doubles to a float64 array, exactly as msbin_mbf8_to_ieee8.

    As mbf4_to_ieee4, 8 bytes per value. Each double keeps 52 of its 55 fraction bits, truncated
    toward zero; with return_lossy, returns (array, Lossy) counting those whose three lowest bits
    were set.
    """
    return _mbf_to_ieee(_native.mbf8_to_ieee8, data, out, return_lossy)


def _ieee_to_mbf(convert, dtype, width, array, out, impossible):
    if impossible not in ("error", "zero"):
        raise ValueError(f'mbf: impossible is "error" or "zero", not {impossible!r}')
    # Strided views are converted where they lie; only other dtypes are converted first.
    values = np.asarray(array, dtype=dtype)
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


def ieee4_to_mbf4(array, out=None, *, impossible="error"):
    """Converts float32 values to MBF singles, exactly as msbin_ieee4_to_mbf4; returns bytes.

    array is anything numpy turns into float32. A value with no MBF form (magnitudes of 2^127
    and up, infinities, NaNs, below 2^-128) raises ImpossibleValueError, a ValueError naming the
    first index and the count, unless impossible="zero" writes an MBF zero keeping the sign.
    out, when given, is a writable buffer of 4 bytes per value, and is returned; on an error it
    holds the conversion with zeros in place of the impossible values.
    """
    return _ieee_to_mbf(_native.ieee4_to_mbf4, np.float32, 4, array, out, impossible)


def ieee8_to_mbf8(array, out=None, *, impossible="error"):
    """Converts float64 values to MBF doubles, exactly as msbin_ieee8_to_mbf8; returns bytes.

    As ieee4_to_mbf4, 8 bytes per value. -0.0 becomes the MBF zero with only the sign bit set,
    which is what BASIC writes for it, and is not an error (the C function flags it).
    """
    return _ieee_to_mbf(_native.ieee8_to_mbf8, np.float64, 8, array, out, impossible)


def format(value_bytes):  # noqa: A001 - the name the package offers
    """The shortest decimal that reads back to the same MBF value (4 or 8 bytes as stored).

    Doubles are written at their full 56 bits. A zero with only the sign bit set is "-0", any
    other zero "0".
    """
    return _native.format_mbf(value_bytes)


def parse(text, width):
    """The MBF bytes (width 4 or 8) of decimal text, correctly rounded (to nearest, ties to even).

    The grammar is mbf load's: an optional sign, digits with an optional point and fraction, an
    optional exponent; nothing else. Raises ValueError for text that is not a number and for a
    number with no MBF form.
    """
    return _native.parse_mbf(text, width)


def show(value):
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
    describe = _native.describe
    if isinstance(value, (bool, np.bool_)):
        raise TypeError("mbf: show takes MBF bytes, a str or a number, not a bool")
    if isinstance(value, (int, np.integer)):
        value = str(int(value))
    elif isinstance(value, (float, np.floating)):
        value = repr(float(value))
    return describe(value)


#: Whether show() is available: the text library of this build describes values.


# Records: files are read and written a mebibyte of records at a time, as mbf dump and load do.
_CHUNK_BYTES = 1 << 20


def _count(value, name, what):
    """value as an int of 0 or more: Python's int or numpy's integers, not a bool."""
    if isinstance(value, (bool, np.bool_)):
        raise TypeError(f"mbf: {name} is {what}, not a bool")
    try:
        number = operator.index(value)
    except TypeError:
        raise TypeError(f"mbf: {name} is {what}, not {type(value).__name__}") from None
    if number < 0:
        raise ValueError(f"mbf: {name} is {what}, not {number}")
    return number


def _layout_text(layout):
    """The layout text, with "@FILE" read from FILE as the tool does."""
    if not isinstance(layout, str):
        raise TypeError(f"mbf: layout is a str, not {type(layout).__name__}")
    if not layout.startswith("@"):
        return layout
    if layout == "@":
        raise ValueError("mbf: layout: no file name after @")
    name = layout[1:]
    try:
        with open(name, "rb") as f:
            data = f.read()
    except OSError as e:
        # Said as it is, "FILE: No such file or directory" would read as the data file's fault.
        raise _os_error(e, f"mbf: layout file {name}: {e.strerror}") from None
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError:
        raise ValueError(f"mbf: layout file {name}: text is not valid UTF-8") from None


def _os_error(e, message):
    """An exception of e's class (FileNotFoundError, PermissionError, ...) saying message."""
    error = type(e)(message)
    error.errno = e.errno
    return error


def _native_format(kind, layout, encoding):
    try:
        return kind(_layout_text(layout), encoding)
    except ValueError as e:
        if str(e).startswith("mbf: "):
            raise
        raise ValueError(f"mbf: {e}") from None


def _dtype(format_):
    names, formats, offsets, itemsize = format_.dtype_spec()
    return np.dtype({"names": names, "formats": formats, "offsets": offsets, "itemsize": itemsize})


def _trailing_message(name, records, trailing, record_size):
    return f"mbf: {name}: " + _native.trailing_bytes(
        records, trailing, record_size, "ignore_trailing=True"
    )


def _read_into(f, view):
    """Fills view from f as far as f goes; returns the bytes read."""
    done = 0
    while done < len(view):
        n = f.readinto(view[done:])
        if not n:
            break
        done += n
    return done


class _Source:
    """A path opened for reading, or a binary file object used as it is."""

    def __init__(self, source):
        if hasattr(source, "readinto") or hasattr(source, "read"):
            self.file, self.owned = source, False
            name = getattr(source, "name", None)
            self.name = name if isinstance(name, str) else "stream"
            if not hasattr(source, "readinto"):
                raise TypeError(f"mbf: {self.name}: open the file in binary mode ('rb')")
        else:
            self.name = os.fspath(source)
            if isinstance(self.name, bytes):
                self.name = os.fsdecode(self.name)
            try:
                self.file = open(self.name, "rb", buffering=0)
            except OSError as e:
                raise _os_error(e, f"mbf: {self.name}: {e.strerror}") from None
            self.owned = True
        self.size = None
        try:
            status = os.fstat(self.file.fileno())
            if stat.S_ISREG(status.st_mode) and status.st_size > 0:
                self.size = status.st_size - self.file.tell()
        except (AttributeError, OSError, ValueError):
            pass

    def skip(self, count):
        """Skips count bytes; returns how many there were."""
        if count == 0:
            return 0
        if self.size is not None:
            skipped = min(count, self.size)
            self.file.seek(skipped, os.SEEK_CUR)
            return skipped
        skipped = 0
        scratch = bytearray(min(count, _CHUNK_BYTES))
        while skipped < count:
            n = _read_into(self.file, memoryview(scratch)[: min(len(scratch), count - skipped)])
            if n == 0:
                break
            skipped += n
        return skipped

    def close(self):
        if self.owned:
            self.file.close()


def read(source, layout, *, skip=0, encoding="cp437", ignore_trailing=False):
    """Reads a BASIC record file into a numpy structured array, one item per record.

    source is a path or a binary file object; layout is mbf's notation ("date:mbf4,
    name:s20,x2", or "@FILE" for a layout file). Each shown field becomes a field of the same
    name: float32 for mbf4 and f4, float64 for mbf8 and f8, the integer of the same size for
    i1 .. u4, and str (numpy's "<UN") for sN, decoded from encoding with the pad spaces dropped.
    xN fields are left out. skip bytes (a header) are passed over first. A file that is not a
    whole number of records is a ValueError unless ignore_trailing is set.

    MBF doubles keep 52 of their 55 fraction bits, and MBF singles of exponent byte 1 or 2 lose
    one or two; such values are reported by a LossWarning per field. Errors are exceptions with
    mbf's one-line message: "mbf: prices.dat: record 17, field name: byte 0xFF has no
    character in ASCII".
    """
    decoder = _native_format(_native.RecordDecoder, layout, encoding)
    skip = _count(skip, "skip", "a count of bytes")
    dtype = _dtype(decoder)
    record_size = decoder.record_size
    src = _Source(source)
    try:
        if src.size is not None and src.size < skip:
            raise ValueError(f"mbf: {src.name}: {_native.shorter_than_skip(skip)}")
        if src.skip(skip) < skip:
            raise ValueError(f"mbf: {src.name}: {_native.shorter_than_skip(skip)}")
        expected = None
        if src.size is not None:
            expected, trailing = divmod(src.size - skip, record_size)
            if trailing and not ignore_trailing:
                raise ValueError(_trailing_message(src.name, expected, trailing, record_size))
        chunk = max(1, _CHUNK_BYTES // record_size)
        buffer = bytearray(chunk * record_size)
        view = memoryview(buffer)
        parts = []
        out = np.empty(expected, dtype) if expected is not None else None
        records = 0
        losses = None
        while expected is None or records < expected:
            want = chunk if expected is None else min(chunk, expected - records)
            got = _read_into(src.file, view[: want * record_size])
            whole, rest = divmod(got, record_size)
            if whole:
                if out is not None:
                    target, index = out, records
                else:
                    target, index = np.empty(whole, dtype), 0
                    parts.append(target)
                lost = decoder.decode(view, whole, records + 1, target, index)
                losses = lost if losses is None else [_add_loss(a, b) for a, b in zip(losses, lost)]
                records += whole
            if got < want * record_size:
                if expected is not None:
                    raise ValueError(f"mbf: {src.name}: cut short while it was being read")
                if rest and not ignore_trailing:
                    raise ValueError(_trailing_message(src.name, records, rest, record_size))
                break
    except ValueError as e:
        message = str(e)
        if message.startswith("mbf: "):
            raise
        raise ValueError(f"mbf: {src.name}: {message}") from None
    finally:
        src.close()
    if out is None:
        out = np.concatenate(parts) if parts else np.empty(0, dtype)
    _warn_losses(src.name, decoder, losses)
    return out


def _add_loss(a, b):
    if a[0] < 0:
        return a
    if a[0] == 0:
        return b
    return (a[0] + b[0], a[1])


def _warn_losses(name, decoder, losses):
    for (field, _type, _size), (count, first) in zip(decoder.fields(), losses or ()):
        if count > 0:
            warnings.warn(
                f"mbf: {name}: field {field}: {count} "
                f"{'value' if count == 1 else 'values'} lost low-order bits, "
                f"the first in record {first}",
                LossWarning,
                stacklevel=3,
            )


def read_frame(source, layout, **options):
    """read(), as a pandas DataFrame with one column per shown field (pandas is needed); an hN
    field's column holds bytes objects."""
    import pandas

    records = read(source, layout, **options)
    columns = {
        name: [bytes(v) for v in records[name]] if records.dtype[name].kind == "V" else records[name]
        for name in records.dtype.names
    }
    return pandas.DataFrame(columns)


# The integer types of a layout: (numpy dtype, lowest, highest).
_INTEGERS = {
    "i1": ("i1", -(1 << 7), (1 << 7) - 1),
    "i2": ("<i2", -(1 << 15), (1 << 15) - 1),
    "i4": ("<i4", -(1 << 31), (1 << 31) - 1),
    "u1": ("u1", 0, (1 << 8) - 1),
    "u2": ("<u2", 0, (1 << 16) - 1),
    "u4": ("<u4", 0, (1 << 32) - 1),
}
_FLOATS = {"mbf4": np.float32, "f4": np.float32, "mbf8": np.float64, "f8": np.float64}


def _columns_of(data, names):
    """The data as {name: sequence of values} and its number of records."""
    if isinstance(data, np.ndarray):
        if data.dtype.names is None:
            raise TypeError("mbf: data is a numpy array without fields; give a structured array")
        data = data.reshape(-1)
        given = list(data.dtype.names)
        columns = {name: data[name] for name in given}
        count = len(data)
    elif hasattr(data, "columns") and hasattr(data, "__getitem__") and hasattr(data, "index"):
        given = [str(c) for c in data.columns]
        columns = {str(c): data[c].to_numpy() for c in data.columns}
        count = len(data.index)
    else:
        rows = list(data)
        columns = {name: [] for name in names}
        for number, row in enumerate(rows, 1):
            if not isinstance(row, dict):
                raise TypeError(
                    f"mbf: record {number}: expected a dict, found {type(row).__name__}"
                )
            for key in row:
                if key not in columns:
                    raise ValueError(f'mbf: record {number}: unknown field "{key}"')
            for name in names:
                if name not in row:
                    raise ValueError(f"mbf: record {number}, field {name}: missing")
                columns[name].append(row[name])
        return columns, len(rows)
    unknown = [name for name in given if name not in names]
    if unknown:
        raise ValueError(f'mbf: data: unknown field "{unknown[0]}" (the layout has no such field)')
    for name in names:
        if name not in columns:
            raise ValueError(f"mbf: data: field {name}: missing")
    return columns, count


def _quoted(value):
    text = str(value)
    return f'"{text[:40]}"' + ("..." if len(text) > 40 else "")


def _as_integer(value):
    """The int a cell stands for, or None: integers, and floats without a fraction."""
    if isinstance(value, (int, np.integer, bool, np.bool_)):
        return int(value)
    if isinstance(value, (float, np.floating)) and math.isfinite(value) and value == int(value):
        return int(value)
    return None


def _as_float(value):
    """The float a cell stands for, or None: any number but a string of digits."""
    if isinstance(value, (int, float, np.number, bool, np.bool_)):
        return float(value)
    return None


def _numbers(values, kinds, convert, name, what):
    """values as a numpy array of one of kinds, converting cell by cell when numpy cannot."""
    array = values if isinstance(values, np.ndarray) else np.asarray(values)
    if array.dtype.kind in kinds:
        return array
    cells = array.tolist() if isinstance(values, np.ndarray) else list(values)
    converted = []
    for index, cell in enumerate(cells):
        number = convert(cell)
        if number is None:
            raise ValueError(f"record {index + 1}, field {name}: {_quoted(cell)} is not {what}")
        converted.append(number)
    return np.array(converted, dtype=object if convert is _as_integer else np.float64)


def _integer_column(values, type_, name):
    dtype, lowest, highest = _INTEGERS[type_]
    array = _numbers(values, "iub", _as_integer, name, "an integer")
    if array.dtype.kind == "b":
        array = array.astype(np.int64)
    elif array.dtype.kind == "f":
        whole = np.isfinite(array) & (array == np.trunc(array))
        if not whole.all():
            index = int(np.argmin(whole))
            raise ValueError(
                f"record {index + 1}, field {name}: {_quoted(array[index])} is not an integer"
            )
    outside = (array < lowest) | (array > highest)
    if np.any(outside):
        index = int(np.argmax(outside))
        value = int(array[index])
        raise ValueError(f"record {index + 1}, field {name}: integer {value} does not fit {type_}")
    return np.ascontiguousarray(array.astype(dtype))


def _float_column(values, type_, name):
    array = _numbers(values, "fiub", _as_float, name, "a number")
    with np.errstate(over="ignore"):
        return np.ascontiguousarray(array, dtype=_FLOATS[type_])


def _string_column(values):
    if isinstance(values, np.ndarray):
        return values.tolist()
    return list(values)


def _replace_atomically(path, write_records):
    """Writes through write_records(file) to a temporary file beside path, then renames it over
    path; on failure the temporary file is removed and path is untouched."""
    target = os.path.realpath(path)
    if os.path.exists(target) and not stat.S_ISREG(os.stat(target).st_mode):
        # A device or FIFO (/dev/null) is written directly: it cannot be replaced.
        with open(target, "wb") as f:
            write_records(f)
        return
    directory, base = os.path.split(target)
    fd, temporary = tempfile.mkstemp(prefix=f".{base[:200]}.mbf-", dir=directory or ".")
    try:
        try:
            mode = stat.S_IMODE(os.stat(target).st_mode)
        except FileNotFoundError:
            mask = os.umask(0)
            os.umask(mask)
            mode = 0o666 & ~mask
        os.fchmod(fd, mode)
        with os.fdopen(fd, "wb") as f:
            write_records(f)
        os.replace(temporary, target)
    except BaseException:
        try:
            os.unlink(temporary)
        except FileNotFoundError:
            pass
        raise


def _bytes_column(values, size, name):
    """An hN field's values, N bytes each (bytes, or the items of a numpy void array), as one
    contiguous buffer."""
    out = bytearray()
    for v in values:
        raw = bytes(v)
        if len(raw) != size:
            raise ValueError(f"data: field {name}: {len(raw)} bytes where h{size} holds {size}")
        out += raw
    return bytes(out)


def write(path, data, layout, *, encoding="cp437"):
    """Writes data as records of layout to path, atomically, as mbf load does.

    data is a numpy structured array, a pandas DataFrame or a sequence of dicts, with exactly
    the layout's shown fields by name. Numbers convert as ieee4_to_mbf4 and ieee8_to_mbf8 do
    (a value with no MBF form is an error), integers must fit their type, strings are encoded
    to encoding and padded with spaces (text too long for its field is an error), hN fields
    take N bytes each as they are; xN fields are written as zero bytes. The records go to a temporary file beside path, renamed over path
    only when all are written: on any failure path is left as it was.
    """
    encoder = _native_format(_native.RecordEncoder, layout, encoding)
    fields = encoder.fields()
    path = os.fspath(path)
    if isinstance(path, bytes):
        path = os.fsdecode(path)
    try:
        columns, count = _columns_of(data, [f[0] for f in fields])
        prepared = []
        for name, type_, _size in fields:
            values = columns[name]
            if len(values) != count:
                raise ValueError(f"data: field {name}: {len(values)} values for {count} records")
            if type_ in _INTEGERS:
                prepared.append(_integer_column(values, type_, name))
            elif type_ in _FLOATS:
                prepared.append(_float_column(values, type_, name))
            elif type_ == "h":
                prepared.append(_bytes_column(values, _size, name))
            else:
                prepared.append(_string_column(values))
        record_size = encoder.record_size
        chunk = max(1, _CHUNK_BYTES // record_size)

        def write_records(f):
            buffer = bytearray(chunk * record_size)
            for start in range(0, count, chunk):
                n = min(chunk, count - start)
                encoder.encode(prepared, start, n, start + 1, buffer)
                f.write(memoryview(buffer)[: n * record_size])

        _replace_atomically(path, write_records)
    except OSError as e:
        if str(e).startswith("mbf: "):
            raise
        raise _os_error(e, f"mbf: {path}: {e.strerror}") from None
    except ValueError as e:
        message = str(e)
        if message.startswith("mbf: "):
            raise
        raise ValueError(f"mbf: {path}: {message}") from None
