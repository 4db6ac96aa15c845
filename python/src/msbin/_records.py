"""BASIC record files as numpy structured arrays and pandas frames, read and written with the
`mbf` command's layouts, record codec and messages (the extension's RecordDecoder and
RecordEncoder). This module opens files, cuts them into blocks of records and names them in
messages; what a record's bytes mean is decided in the C++ libraries."""

from __future__ import annotations

import math
import mmap
import os
import stat
import tempfile
import warnings
from collections.abc import Iterable, Iterator, Mapping, Sequence
from typing import TYPE_CHECKING, Any, Literal, Optional, Protocol, SupportsIndex, Union

import numpy as np

from . import _native
from ._arrays import ImpossibleValueError, count_argument

if TYPE_CHECKING:
    import pandas

__all__ = [
    "LossWarning",
    "read",
    "iter_read",
    "read_frame",
    "iter_read_frame",
    "write",
]

class BinaryReader(Protocol):
    """A binary file object, as read() takes one."""

    def readinto(self, buffer: Any, /) -> Optional[int]: ...


class BinaryWriter(Protocol):
    """A binary file object, as write() takes one."""

    def write(self, data: Any, /) -> Optional[int]: ...


class HasLayout(Protocol):
    """A view that layouts() found in a program: its layout is read()'s."""

    @property
    def layout(self) -> str: ...


#: What read() takes: a path, a binary file object, or the bytes in memory (bytes, bytearray,
#: memoryview, mmap, numpy arrays, anything with the buffer protocol).
Source = Union[
    str, "os.PathLike[str]", bytes, bytearray, memoryview, mmap.mmap, np.ndarray, BinaryReader
]
Target = Union[str, "os.PathLike[str]", BinaryWriter]
Layout = Union[str, HasLayout]
Strings = Literal["bytes", "text"]

# Files are read and written a mebibyte of records at a time, as mbf dump and load do.
_CHUNK_BYTES = 1 << 20


class LossWarning(UserWarning):
    """read() converted MBF values that lost low-order bits on their way to IEEE; migrate()
    wrote tables that do not keep every byte, or used a layout the bytes contradict."""


def _layout_text(layout: Any) -> str:
    """The layout text, with "@FILE" read from FILE as the tool does; a view that layouts()
    found in a program gives its layout."""
    if not isinstance(layout, str) and isinstance(getattr(layout, "layout", None), str):
        layout = layout.layout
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


def _os_error(e: OSError, message: str) -> OSError:
    """An exception of e's class (FileNotFoundError, PermissionError, ...) saying message."""
    error = type(e)(message)
    error.errno = e.errno
    return error


def _native_format(kind: Any, layout: Layout, encoding: str, *args: Any) -> Any:
    if not isinstance(encoding, str):
        raise TypeError(f"mbf: encoding is a str, not {type(encoding).__name__}")
    try:
        return kind(_layout_text(layout), encoding, *args)
    except ValueError as e:
        if str(e).startswith("mbf: "):
            raise
        raise ValueError(f"mbf: {e}") from None


def _dtype(format_: Any) -> np.dtype:
    names, formats, offsets, itemsize = format_.dtype_spec()
    return np.dtype({"names": names, "formats": formats, "offsets": offsets, "itemsize": itemsize})


def _read_into(f: Any, view: memoryview) -> int:
    """Fills view from f as far as f goes; returns the bytes read."""
    done = 0
    while done < len(view):
        n = f.readinto(view[done:])
        if not n:
            break
        done += n
    return done


def _is_path(source: object) -> bool:
    return isinstance(source, (str, os.PathLike))


def _is_buffer(source: object) -> bool:
    try:
        memoryview(source)  # type: ignore[arg-type]
    except TypeError:
        return False
    return True


class _Source:
    """A path opened for reading, a binary file object used as it is, or bytes in memory (bytes,
    bytearray, memoryview, mmap, any object with the buffer protocol) read where they lie."""

    def __init__(self, source: Any) -> None:
        self.file: Any = None
        self.memory: Optional[memoryview] = None
        self.owned = False
        self.position = 0
        self.size: Optional[int] = None
        if _is_path(source):
            name = os.fspath(source)
            self.name = os.fsdecode(name) if isinstance(name, bytes) else name
            try:
                self.file = open(self.name, "rb", buffering=0)
            except OSError as e:
                raise _os_error(e, f"mbf: {self.name}: {e.strerror}") from None
            self.owned = True
        elif _is_buffer(source):
            # An mmap is read as the bytes it maps, wherever its file position is.
            self.memory = memoryview(source).cast("B")
            self.name = "data"
            self.size = len(self.memory)
            return
        elif hasattr(source, "readinto") or hasattr(source, "read"):
            name = getattr(source, "name", None)
            self.name = name if isinstance(name, str) else "stream"
            if not hasattr(source, "readinto") or isinstance(getattr(source, "encoding", None), str):
                raise TypeError(f"mbf: {self.name}: open the file in binary mode ('rb')")
            self.file = source
        else:
            raise TypeError(
                "mbf: source is a path, a binary file object or bytes in memory, "
                f"not {type(source).__name__}"
            )
        try:
            status = os.fstat(self.file.fileno())
            if stat.S_ISREG(status.st_mode):
                self.size = status.st_size - self.file.tell()
        except (AttributeError, OSError, ValueError):
            pass

    def skip(self, count: int) -> int:
        """Skips count bytes; returns how many there were."""
        if count == 0:
            return 0
        if self.size is not None:
            skipped = min(count, self.size - self.position)
            if self.file is not None:
                self.file.seek(skipped, os.SEEK_CUR)
            self.position += skipped
            return skipped
        skipped = 0
        scratch = bytearray(min(count, _CHUNK_BYTES))
        while skipped < count:
            n = _read_into(self.file, memoryview(scratch)[: min(len(scratch), count - skipped)])
            if n == 0:
                break
            skipped += n
        self.position += skipped
        return skipped

    def take(self, buffer: memoryview, size: int) -> memoryview:
        """The next size bytes, or as many as there are: in memory where they lie, else read
        into buffer."""
        if self.memory is not None:
            view = self.memory[self.position : self.position + size]
        else:
            view = buffer[: _read_into(self.file, buffer[:size])]
        self.position += len(view)
        return view

    def close(self) -> None:
        if self.owned:
            self.file.close()


def _record_range(
    records: Optional[range], nrows: Optional[SupportsIndex]
) -> tuple[int, Optional[int], Optional[int]]:
    """The first and last record wanted, in BASIC's numbering, and how many at most (None: no
    end, no limit), as the sessions pick records."""
    first, last, most = 1, None, None
    if records is not None:
        if not isinstance(records, range):
            raise TypeError(
                "mbf: records is a range of record numbers, as BASIC's GET counts them "
                f"(range(10, 21) for records 10 to 20), not {type(records).__name__}"
            )
        if records.step != 1 or records.start < 1:
            raise ValueError(
                f"mbf: records is a range of record numbers from 1 up in steps of 1, not {records}"
            )
        first, last = records.start, max(0, records.stop - 1)
    if nrows is not None:
        most = count_argument(nrows, "nrows", "a count of records")
    return first, last, most


class _Reader:
    """The blocks of records of one read: opens the source, passes the header and the records
    before the first wanted, and checks the file's length as mbf dump does."""

    def __init__(
        self,
        source: Any,
        layout: Layout,
        *,
        skip: SupportsIndex,
        records: Optional[range],
        nrows: Optional[SupportsIndex],
        strings: str,
        encoding: str,
        trim: bool,
        glyphs: bool,
        ignore_trailing: bool,
        chunksize: Optional[SupportsIndex] = None,
    ) -> None:
        if strings not in ("bytes", "text"):
            raise ValueError(f'mbf: strings is "bytes" or "text", not {strings!r}')
        for name, value in (("trim", trim), ("glyphs", glyphs)):
            if value and strings != "text":
                raise ValueError(f'mbf: {name} is for strings="text": bytes are read as they are')
        self.decoder = _native_format(
            _native.RecordDecoder, layout, encoding, strings == "text", bool(trim), bool(glyphs)
        )
        skip_bytes = count_argument(skip, "skip", "a count of bytes")
        self.skip_bytes = skip_bytes
        self.dtype = _dtype(self.decoder)
        self.record_size = record_size = self.decoder.record_size
        self.ignore_trailing = ignore_trailing
        self.chunk = max(1, _CHUNK_BYTES // record_size)
        if chunksize is not None:
            self.chunk = count_argument(chunksize, "chunksize", "a count of records")
            if self.chunk == 0:
                raise ValueError("mbf: chunksize is a count of records, not 0")
        # Which records, numbered as BASIC's GET counts them (a header of whole records too):
        # the sessions' choice.
        self.number, passed, self.left = _native.pick_records(
            skip_bytes, record_size, *_record_range(records, nrows)
        )
        # The records of the header, which the trailing bytes' message counts apart.
        self.header_records = _native.record_number(skip_bytes, record_size, 0) - 1
        self.src = _Source(source)
        try:
            src = self.src
            if src.skip(skip_bytes) < skip_bytes:
                raise ValueError(f"mbf: {src.name}: {_native.shorter_than_skip(skip_bytes)}")
            self.expected: Optional[int] = None
            if src.size is not None:
                whole, trailing = divmod(src.size - skip_bytes, record_size)
                if trailing and not ignore_trailing:
                    raise ValueError(self.trailing_message(whole, trailing))
                passed = min(whole, passed)
                self.expected = whole - passed
                if self.left is not None:
                    self.expected = min(self.expected, self.left)
                self.left = self.expected
                src.skip(passed * record_size)
            else:
                self.pass_records(passed)
            self.buffer = memoryview(bytearray(0 if src.memory else self.chunk * record_size))
            self.losses: list[tuple[int, int, int, int]] = []
        except BaseException:
            self.src.close()
            raise

    def trailing_message(self, records: int, trailing: int) -> str:
        return f"mbf: {self.src.name}: " + _native.trailing_bytes(
            records, trailing, self.record_size, self.skip_bytes, "ignore_trailing=True"
        )

    def pass_records(self, count: int) -> None:
        """Reads past count records of a stream (fewer when it ends first)."""
        if count > 0:
            passed = self.src.skip(count * self.record_size)
            whole, rest = divmod(passed, self.record_size)
            if passed < count * self.record_size:
                self.left = 0
                if rest and not self.ignore_trailing:
                    raise ValueError(self.trailing_message(whole, rest))

    def blocks(self) -> Iterator[tuple[int, memoryview, int]]:
        """(number of the first record, their bytes, how many) for each block, in order."""
        src, size = self.src, self.record_size
        done = 0
        while self.left is None or self.left > 0:
            want = self.chunk if self.left is None else min(self.chunk, self.left)
            view = src.take(self.buffer, want * size)
            whole, rest = divmod(len(view), size)
            if whole:
                yield self.number, view, whole
                self.number += whole
                done += whole
                if self.left is not None:
                    self.left -= whole
            if whole < want:
                if self.expected is not None:
                    raise ValueError(f"mbf: {src.name}: cut short while it was being read")
                if rest and not self.ignore_trailing:
                    raise ValueError(
                        self.trailing_message(self.number - 1 - self.header_records, rest)
                    )
                break

    def decode(self, number: int, view: memoryview, count: int, out: np.ndarray, index: int) -> None:
        lost = self.decoder.decode(view, count, number, out, index)
        if not self.losses:
            self.losses = lost
        else:
            self.losses = [_add_loss(a, b) for a, b in zip(self.losses, lost)]

    def warn(self, stacklevel: int) -> None:
        """A LossWarning for each field whose values lost bits since the last call, and one for
        each whose MBF zeros had stray bits (they read as 0.0, which writes the plain zero)."""
        for (field, _type, size), (count, first, stray, first_stray) in zip(
            self.decoder.fields(), self.losses
        ):
            where = f"mbf: {self.src.name}: field {field}: "
            if count > 0:
                warnings.warn(
                    where + _native.lost_bits(count, first),
                    LossWarning,
                    stacklevel=stacklevel + 1,
                )
            if stray > 0:
                warnings.warn(
                    where + _native.stray_zeros(stray, first_stray, size),
                    LossWarning,
                    stacklevel=stacklevel + 1,
                )
        self.losses = []

    def failing(self, e: ValueError) -> ValueError:
        message = str(e)
        if message.startswith("mbf: "):
            return e
        return ValueError(f"mbf: {self.src.name}: {message}")


def _add_loss(
    a: tuple[int, int, int, int], b: tuple[int, int, int, int]
) -> tuple[int, int, int, int]:
    """Two blocks' counts of one field, (lossy, first, stray zeros, first), added."""
    return (
        a[0] + b[0],
        a[1] if a[0] else b[1],
        a[2] + b[2],
        a[3] if a[2] else b[3],
    )


def _decoded_blocks(reader: _Reader) -> Iterator[tuple[int, np.ndarray]]:
    """(number of the first record, the records) for each block; the losses of each are
    warned about as the caller of the public generator takes it."""
    try:
        for number, view, count in reader.blocks():
            block = np.empty(count, reader.dtype)
            reader.decode(number, view, count, block, 0)
            # Past this frame: the generator expression the public function returned, then
            # the code that takes its blocks.
            reader.warn(stacklevel=3)
            yield number, block
    except ValueError as e:
        raise reader.failing(e) from None
    finally:
        reader.src.close()


def _read_all(reader: _Reader) -> tuple[np.ndarray, int]:
    """All the records the reader gives, and the number of the first."""
    first = reader.number
    try:
        if reader.expected is not None:
            out = np.empty(reader.expected, reader.dtype)
            for number, view, count in reader.blocks():
                reader.decode(number, view, count, out, number - first)
        else:
            parts = []
            for number, view, count in reader.blocks():
                part = np.empty(count, reader.dtype)
                reader.decode(number, view, count, part, 0)
                parts.append(part)
            out = np.concatenate(parts) if parts else np.empty(0, reader.dtype)
    except ValueError as e:
        raise reader.failing(e) from None
    finally:
        reader.src.close()
    return out, first


def _program_view(
    source: Any, layout: Optional[Layout], program: Any, skip: SupportsIndex
) -> tuple[Layout, SupportsIndex]:
    """The layout and the skip of a read: given, or with program the data view that program's
    views give source (plan_views, as mbf dump --program takes it), its header records
    skipped."""
    if program is None:
        if layout is None:
            raise TypeError("mbf: a layout is needed, or a program whose views give it")
        return layout, skip
    if layout is not None or count_argument(skip, "skip", "a count of bytes") != 0:
        raise ValueError(
            "mbf: program: the program's views give the layout and the records; "
            "leave out layout and skip"
        )
    name = os.fsdecode(os.fspath(source)) if _is_path(source) else getattr(source, "name", None)
    if not isinstance(name, str) or _is_buffer(source):
        raise ValueError(
            "mbf: program: the program's views are matched to the data file by its name; "
            "give the file by its path"
        )
    from ._toolkit import _all_bytes, _failing, _include_reader

    data, program_name = _all_bytes(program)
    include = None
    if _is_path(program):
        include = _include_reader(os.path.dirname(os.fsdecode(os.fspath(program))))
    # The data file's bytes choose among the views as migrate chooses; a file object is left
    # where it is, and its views are chosen without them.
    records = None
    if _is_path(source):
        with open(source, "rb") as f:
            records = f.read()
    try:
        view_layout, record_length, first = _native.data_view(
            data, os.path.basename(name), include, records
        )
    except ValueError as e:
        raise _failing(program_name, e) from None
    return view_layout, (first - 1) * record_length


def read(
    source: Source,
    layout: Optional[Layout] = None,
    *,
    program: Optional[Source] = None,
    skip: SupportsIndex = 0,
    records: Optional[range] = None,
    nrows: Optional[SupportsIndex] = None,
    strings: Strings = "bytes",
    encoding: str = "cp437",
    trim: bool = False,
    glyphs: bool = False,
    ignore_trailing: bool = False,
) -> np.ndarray:
    """Reads a BASIC record file into a numpy structured array, one item per record.

    source is a path (str or os.PathLike), a binary file object, or the file's bytes in memory
    (bytes, bytearray, memoryview, mmap: read where they lie). layout is mbf's notation
    ("date:mbf4,name:s20,x2", or "@FILE" for a layout file). Each shown field becomes a field
    of the same name: float32 for mbf4 and f4, float64 for mbf8 and f8, the integer of the same
    size for i1 .. u4, and for sN the field's N bytes as they are (numpy's "SN", pad spaces and
    NULs included: write() gives back every byte) or, with strings="text", its text decoded
    from encoding with the pad spaces dropped ("<UN"); with trim as well, a right-aligned field
    (sNr, which RSET fills) loses its leading spaces too, as mbf dump --trim drops them, and
    with glyphs the control bytes 01-1F and 7F are the pictures a PC's screen showed (U+263A for
    01), as with mbf dump --glyphs. hN fields are their N bytes ("VN"); xN fields are left
    out.

    skip bytes (a header) are passed over first. records is a range of record numbers as
    BASIC's GET counts them, from 1 (range(10, 21): records 10 to 20); a header of whole
    records counts, as it does for mbf dump --records. nrows reads at most that many records.
    A file that is not a whole number of records is a ValueError unless ignore_trailing is set.

    MBF doubles keep 52 of their 55 fraction bits, and MBF singles of exponent byte 1 or 2 lose
    one or two; such values are reported by a LossWarning per field. Errors are exceptions with
    mbf's one-line message: "mbf: prices.dat: record 17, field name: byte 0xFF has no
    character in ASCII".

    With program, a BASIC program (a path, or its bytes) in place of layout, the layout is
    that of the program's view of this file, matched by the file's name as mbf dump --program
    matches it, and header records that other views read at fixed numbers (GET #1,1) are
    skipped: read("D.DAT", program="P.BAS") is read("D.DAT", VIEW_LAYOUT, skip=HEADER_BYTES).
    layout and skip are then left out.
    """
    layout, skip = _program_view(source, layout, program, skip)
    reader = _Reader(
        source,
        layout,
        skip=skip,
        records=records,
        nrows=nrows,
        strings=strings,
        encoding=encoding,
        trim=trim,
        glyphs=glyphs,
        ignore_trailing=ignore_trailing,
    )
    out, _first = _read_all(reader)
    reader.warn(stacklevel=2)
    return out


def iter_read(
    source: Source,
    layout: Optional[Layout] = None,
    *,
    program: Optional[Source] = None,
    chunksize: Optional[SupportsIndex] = None,
    skip: SupportsIndex = 0,
    records: Optional[range] = None,
    nrows: Optional[SupportsIndex] = None,
    strings: Strings = "bytes",
    encoding: str = "cp437",
    trim: bool = False,
    glyphs: bool = False,
    ignore_trailing: bool = False,
) -> Iterator[np.ndarray]:
    """read(), a block of records at a time, for files larger than memory: yields structured
    arrays of chunksize records (the last may hold fewer; by default as many as fill a
    mebibyte), which together are what read() returns. Only one block is held at once. The
    arguments are checked, and the file opened, at the call."""
    layout, skip = _program_view(source, layout, program, skip)
    reader = _Reader(
        source,
        layout,
        skip=skip,
        records=records,
        nrows=nrows,
        strings=strings,
        encoding=encoding,
        trim=trim,
        glyphs=glyphs,
        ignore_trailing=ignore_trailing,
        chunksize=chunksize,
    )
    return (block for _number, block in _decoded_blocks(reader))


def _check_index(index: object) -> None:
    if index not in (None, "record"):
        raise ValueError(f'mbf: index is None or "record", not {index!r}')


def _frame(array: np.ndarray, first: int, index: Optional[str]) -> "pandas.DataFrame":
    import pandas

    _check_index(index)
    columns = {
        name: [bytes(v) for v in array[name]] if array.dtype[name].kind == "V" else array[name]
        for name in array.dtype.names or ()
    }
    frame = pandas.DataFrame(columns)
    if index == "record":
        frame.index = pandas.RangeIndex(first, first + len(array), name="record")
    return frame


def read_frame(
    source: Source,
    layout: Optional[Layout] = None,
    *,
    program: Optional[Source] = None,
    skip: SupportsIndex = 0,
    records: Optional[range] = None,
    nrows: Optional[SupportsIndex] = None,
    strings: Strings = "bytes",
    encoding: str = "cp437",
    trim: bool = False,
    glyphs: bool = False,
    ignore_trailing: bool = False,
    index: Optional[Literal["record"]] = None,
) -> "pandas.DataFrame":
    """read(), as a pandas DataFrame with one column per shown field (pandas is needed). sN and
    hN columns hold bytes objects (numpy drops an sN value's trailing NULs, which write() puts
    back). With index="record" the index is the records' numbers as BASIC's GET counts them."""
    layout, skip = _program_view(source, layout, program, skip)
    reader = _Reader(
        source,
        layout,
        skip=skip,
        records=records,
        nrows=nrows,
        strings=strings,
        encoding=encoding,
        trim=trim,
        glyphs=glyphs,
        ignore_trailing=ignore_trailing,
    )
    array, first = _read_all(reader)
    reader.warn(stacklevel=2)
    return _frame(array, first, index)


def iter_read_frame(
    source: Source,
    layout: Optional[Layout] = None,
    *,
    program: Optional[Source] = None,
    chunksize: Optional[SupportsIndex] = None,
    skip: SupportsIndex = 0,
    records: Optional[range] = None,
    nrows: Optional[SupportsIndex] = None,
    strings: Strings = "bytes",
    encoding: str = "cp437",
    trim: bool = False,
    glyphs: bool = False,
    ignore_trailing: bool = False,
    index: Optional[Literal["record"]] = None,
) -> Iterator["pandas.DataFrame"]:
    """iter_read(), each block as read_frame() gives it; with index="record" each frame's index
    holds its records' numbers."""
    layout, skip = _program_view(source, layout, program, skip)
    reader = _Reader(
        source,
        layout,
        skip=skip,
        records=records,
        nrows=nrows,
        strings=strings,
        encoding=encoding,
        trim=trim,
        glyphs=glyphs,
        ignore_trailing=ignore_trailing,
        chunksize=chunksize,
    )
    _check_index(index)
    return (_frame(block, number, index) for number, block in _decoded_blocks(reader))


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
_BYTES = (bytes, bytearray, memoryview, np.bytes_)


def _columns_of(data: Any, names: list[str], first: int) -> tuple[dict[str, Any], int]:
    """The data as {name: sequence of values} and its number of records, the first of which
    messages call record first."""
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
        for number, row in enumerate(rows, first):
            if not isinstance(row, Mapping):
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


def _quoted(value: object) -> str:
    text = str(value)
    return f'"{text[:40]}"' + ("..." if len(text) > 40 else "")


def _as_integer(value: object) -> Optional[int]:
    """The int a cell stands for, or None: integers, and floats without a fraction."""
    if isinstance(value, (int, np.integer, bool, np.bool_)):
        return int(value)
    if isinstance(value, (float, np.floating)) and math.isfinite(value) and value == int(value):
        return int(value)
    return None


def _as_float(value: object) -> Optional[float]:
    """The float a cell stands for, or None: any number but a string of digits."""
    if isinstance(value, (int, float, np.number, bool, np.bool_)):
        return float(value)
    return None


def _numbers(
    values: Any, kinds: str, convert: Any, name: str, what: str, first: int
) -> np.ndarray:
    """values as a numpy array of one of kinds, converting cell by cell when numpy cannot."""
    array = values if isinstance(values, np.ndarray) else np.asarray(values)
    if array.dtype.kind in kinds:
        return array
    cells = array.tolist() if isinstance(values, np.ndarray) else list(values)
    converted = []
    for index, cell in enumerate(cells):
        number = convert(cell)
        if number is None:
            raise ValueError(
                f"record {first + index}, field {name}: {_quoted(cell)} is not {what}"
            )
        converted.append(number)
    return np.array(converted, dtype=object if convert is _as_integer else np.float64)


def _integer_column(values: Any, type_: str, name: str, first: int) -> np.ndarray:
    dtype, lowest, highest = _INTEGERS[type_]
    array = _numbers(values, "iub", _as_integer, name, "an integer", first)
    if array.dtype.kind == "b":
        array = array.astype(np.int64)
    elif array.dtype.kind == "f":
        whole = np.isfinite(array) & (array == np.trunc(array))
        if not whole.all():
            index = int(np.argmin(whole))
            raise ValueError(
                f"record {first + index}, field {name}: {_quoted(array[index])} is not an integer"
            )
    outside = (array < lowest) | (array > highest)
    if np.any(outside):
        index = int(np.argmax(outside))
        value = int(array[index])
        raise ValueError(
            f"record {first + index}, field {name}: integer {value} does not fit {type_}"
        )
    return np.ascontiguousarray(array.astype(dtype))


def _float_column(values: Any, type_: str, name: str, first: int) -> np.ndarray:
    array = _numbers(values, "fiub", _as_float, name, "a number", first)
    with np.errstate(over="ignore"):
        return np.ascontiguousarray(array, dtype=_FLOATS[type_])


def _string_column(values: Any) -> Any:
    """A column of text as a list of str, or of bytes (numpy's "S" or bytes objects) as an
    "S" array, which the encoder writes as they are."""
    if isinstance(values, np.ndarray) and values.dtype.kind == "S":
        return np.ascontiguousarray(values)
    cells = values.tolist() if isinstance(values, np.ndarray) else list(values)
    if cells and all(isinstance(v, _BYTES) for v in cells):
        return np.array([bytes(v) for v in cells], dtype="S")
    return cells


def _bytes_column(values: Any, size: int, name: str) -> bytes:
    """An hN field's values, N bytes each (bytes, or the items of a numpy void array), as one
    contiguous buffer."""
    if isinstance(values, np.ndarray) and values.dtype.kind == "V" and values.itemsize == size:
        return np.ascontiguousarray(values).tobytes()
    out = bytearray()
    for v in values:
        raw = bytes(v)
        if len(raw) != size:
            raise ValueError(f"data: field {name}: {len(raw)} bytes where h{size} holds {size}")
        out += raw
    return bytes(out)


def _replace_atomically(path: str, write_records: Any) -> None:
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


def _prepared_columns(encoder: Any, data: Any, first: int) -> tuple[list[Any], int]:
    """The data's columns in the layout's order, as the encoder takes them; messages number
    the records from first."""
    fields = encoder.fields()
    columns, count = _columns_of(data, [f[0] for f in fields], first)
    prepared: list[Any] = []
    for name, type_, size in fields:
        values = columns[name]
        if len(values) != count:
            raise ValueError(f"data: field {name}: {len(values)} values for {count} records")
        if type_ in _INTEGERS:
            prepared.append(_integer_column(values, type_, name, first))
        elif type_ in _FLOATS:
            prepared.append(_float_column(values, type_, name, first))
        elif type_ == "h":
            prepared.append(_bytes_column(values, size, name))
        else:
            prepared.append(_string_column(values))
    return prepared, count


def _header_bytes(
    encoder: Any, header: Union[None, bytes, bytearray, memoryview, Mapping[str, Any]]
) -> bytes:
    """The bytes before the records: as given, or one record of the layout from a dict."""
    if header is None:
        return b""
    if isinstance(header, Mapping):
        prepared, _ = _prepared_columns(encoder, [header], 1)
        record = bytearray(encoder.record_size)
        try:
            encoder.encode(prepared, 0, 1, 0, record)
        except ValueError as e:
            raise ValueError(f"header: {str(e).replace('record 0, ', '')}") from None
        return bytes(record)
    try:
        return bytes(memoryview(header))
    except TypeError:
        raise TypeError(
            f"mbf: header is bytes or a dict of the layout's fields, not {type(header).__name__}"
        ) from None


def write(
    target: Target,
    data: Union[np.ndarray, "pandas.DataFrame", Iterable[Mapping[str, Any]]],
    layout: Layout,
    *,
    header: Union[None, bytes, bytearray, memoryview, Mapping[str, Any]] = None,
    count_at: Optional[str] = None,
    encoding: str = "cp437",
    trim: bool = False,
    glyphs: bool = False,
) -> None:
    """Writes data as records of layout, as mbf load does: to a path atomically, or to a
    binary file object as it is.

    data is a numpy structured array, a pandas DataFrame or a sequence of dicts, with exactly
    the layout's shown fields by name. Numbers convert as ieee4_to_mbf4 and ieee8_to_mbf8 do
    (a value with no MBF form raises ImpossibleValueError, a ValueError), integers must fit
    their type. An sN field takes text (str: encoded to encoding and padded with spaces, as
    mbf load writes it) or bytes (numpy's "S", or bytes objects: written as they are and padded
    with NULs, as numpy pads them, so that what read() gives writes back byte for byte); either
    too long for its field is an error. With trim, text for a right-aligned field (sNr) is
    padded on the left, as RSET pads it and mbf load --trim writes it; with glyphs, those
    pictures in text stand for the control bytes, as with mbf load --glyphs. hN fields take N
    bytes each as they are; xN fields are written as zero bytes.

    header goes before the records: bytes as they are, or a dict of the layout's fields for a
    header record. count_at names a field of the header, "OFFSET:TYPE" as mbf load --count-at
    takes it ("0:i2": bytes 1-2 as MKI$ writes them), that receives the number of records.

    Messages name records as BASIC's GET numbers them: after a header of whole records, the
    first of data is record 2 (or more); ImpossibleValueError's index is still data's.

    A path is written through a temporary file beside it, renamed over it only when all is
    written: on any failure the file is left as it was.
    """
    encoder = _native_format(_native.RecordEncoder, layout, encoding, bool(trim), bool(glyphs))
    if isinstance(target, (str, os.PathLike)):
        name = os.fspath(target)
        path: Optional[str] = os.fsdecode(name) if isinstance(name, bytes) else name
        where = path
    elif hasattr(target, "write"):
        path = None
        where = getattr(target, "name", None)
        where = where if isinstance(where, str) else "stream"
        if isinstance(getattr(target, "encoding", None), str):
            raise TypeError(f"mbf: {where}: open the file in binary mode ('wb')")
    else:
        raise TypeError(
            f"mbf: target is a path or a binary file object, not {type(target).__name__}"
        )
    try:
        head = bytearray(_header_bytes(encoder, header))
        record_size = encoder.record_size
        # Messages number the records as BASIC's GET does: a header of whole records counts.
        first = _native.record_number(len(head), record_size, 0)
        prepared, count = _prepared_columns(encoder, data, first)
        if count_at is not None:
            if not isinstance(count_at, str):
                raise TypeError(f"mbf: count_at is a str, not {type(count_at).__name__}")
            offset, field = _native.count_field(count_at, len(head), count)
            head[offset : offset + len(field)] = field
        chunk = max(1, _CHUNK_BYTES // record_size)

        def write_records(f: Any) -> None:
            f.write(head)
            buffer = bytearray(chunk * record_size)
            for start in range(0, count, chunk):
                n = min(chunk, count - start)
                encoder.encode(prepared, start, n, first + start, buffer)
                f.write(memoryview(buffer)[: n * record_size])

        if path is None:
            write_records(target)
        else:
            _replace_atomically(path, write_records)
    except OSError as e:
        if str(e).startswith("mbf: "):
            raise
        raise _os_error(e, f"mbf: {where}: {e.strerror}") from None
    except _native.ImpossibleValue as e:
        message = str(e)
        record = int(message.split(",", 1)[0].split()[1])
        raise ImpossibleValueError(f"mbf: {where}: {message}", record - first, None) from None
    except ValueError as e:
        message = str(e)
        if message.startswith("mbf: "):
            raise
        raise ValueError(f"mbf: {where}: {message}") from None
