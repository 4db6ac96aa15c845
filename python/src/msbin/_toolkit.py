"""BASIC programs and record files as the mbf command reads them: the listing (mbf list), the
layouts a program gives its files (mbf layout) and the layouts the bytes of a file suggest
(mbf guess). The work is done by the project's basic/ and guess/ libraries."""

from __future__ import annotations

import dataclasses
import os
from typing import Any, Literal, Optional, SupportsIndex, Union, overload

from . import _native
from ._arrays import count_argument
from ._records import Source, _layout_text, _os_error, _Source

__all__ = [
    "FileName",
    "ProgramView",
    "ProgramLayouts",
    "Candidate",
    "Guess",
    "FieldFit",
    "LayoutFit",
    "list_program",
    "DamagedProgramError",
    "layouts",
    "guess",
]

Path = Union[str, "os.PathLike[str]"]


@dataclasses.dataclass(frozen=True)
class FileName:
    """A name a view's file can have, as far as the program's name expression folds."""

    #: The drive and directory ("B:", "\DATA\"), "?" where a variable gives them, "" where
    #: there are none.
    place: str
    #: The name upper case, as DOS takes it ("STOCK.DAT").
    name: str


@dataclasses.dataclass(frozen=True)
class ProgramView:
    """One way a program reads the records of one file (a line of mbf layout)."""

    #: The file's name expression, as written in the program.
    file: str
    #: Bytes per record (LEN=, 128 when there is none), or None when it could not be worked out.
    record_length: Optional[int]
    #: The layout, for read(): "name:s20,price:mbf4,x2".
    layout: str
    #: The program lines it comes from, in order (a line without a number by its place).
    lines: list[int]
    #: What could not be resolved, and questions of dialect.
    notes: list[str]
    #: The layout should CVS and CVD read IEEE numbers (QuickBASIC 4 on), when that may be so.
    ieee_layout: Optional[str]
    #: The records the program reads or writes through the view, one entry per kind: "1" (a
    #: header at record 1), "from 2" (a loop over the records after it), "next" (GET or PUT
    #: without a number), "by CVI(K$)" (the expression that chooses one); empty when no GET or
    #: PUT of the file follows its FIELD.
    records: list[str]
    #: The names the file can have, each once; several where the name expression folds to more
    #: than one (a variable assigned several names).
    names: list[FileName]


@dataclasses.dataclass(frozen=True)
class ProgramLayouts:
    """The record views a program gives its random-access files, in the order of its OPENs."""

    views: list[ProgramView]
    #: Notes about the program rather than one view.
    notes: list[str]


@dataclasses.dataclass(frozen=True)
class FieldEvidence:
    """A field of a guess and what its bytes say for its type (a "#" line of mbf guess)."""

    name: str
    #: As in a layout: "s20", "mbf4", "h3", "x2".
    type: str
    #: From 0.
    offset: int
    size: int
    #: The bytes bear the type out on their own; a guess is strong only when all fields do.
    evident: bool
    #: "MBF singles from 0.5 to 999 in 60 of 60 records".
    evidence: str


@dataclasses.dataclass(frozen=True)
class Candidate:
    """A layout the bytes of a file suggest (a line of mbf guess)."""

    record_size: int
    #: Bytes before the first record after the skip: a header record, or a header of another
    #: size (read with skip= the skip given plus this).
    header: int
    records: int
    trailing: int
    layout: str
    confidence: Literal["none", "weak", "strong"]
    #: How periodic the bytes are at this length, 0 (not at all) to 1.
    score: float
    reason: str
    #: One per field of layout, with its evidence.
    fields: list[FieldEvidence] = dataclasses.field(default_factory=list)


@dataclasses.dataclass(frozen=True)
class Guess:
    """mbf guess's proposals for a file, best first; none when no record length stands out."""

    candidates: list[Candidate]
    confidence: Literal["none", "weak", "strong"]
    #: Why there is no candidate, or "".
    note: str


@dataclasses.dataclass(frozen=True)
class FieldFit:
    name: str
    fits: bool
    #: "" when the bytes look like the field's type, else why not.
    reason: str


@dataclasses.dataclass(frozen=True)
class LayoutFit:
    """How far a layout fits a file's bytes (mbf guess --program's verdict on one layout)."""

    fits: bool
    records: int
    trailing: int
    #: "" when the records fill the file, else what is left over or why they cannot.
    size_reason: str
    fields: list[FieldFit]
    #: "fits", or the first reason the layout does not.
    summary: str


def _all_bytes(source: Any) -> tuple[Any, str]:
    """The whole of source (a path, a binary file object or bytes in memory) and its name."""
    src = _Source(source)
    try:
        if src.memory is not None:
            return src.memory, src.name
        return src.file.read(), src.name
    except OSError as e:
        raise _os_error(e, f"mbf: {src.name}: {e.strerror}") from None
    finally:
        src.close()


def _check_encoding(encoding: object) -> None:
    if not isinstance(encoding, str):
        raise TypeError(f"mbf: encoding is a str, not {type(encoding).__name__}")


class DamagedProgramError(ValueError):
    """A tokenised or protected program that does not list whole, from list_program: the message
    names the fault and how far the program lists ("mbf: GAME.BAS: offset 12 (line 20): the
    file ends inside the line; listed up to line 10"); listing holds the whole lines before the
    fault as list_program gives a program's lines (str, or bytes with crlf)."""

    def __init__(self, message: str, listing: Union[str, bytes]) -> None:
        super().__init__(message)
        self.listing = listing


def _failing(name: str, e: ValueError) -> ValueError:
    message = str(e)
    return ValueError(message if message.startswith("mbf: ") else f"mbf: {name}: {message}")


@overload
def list_program(
    program: Source, *, encoding: str = "cp437", crlf: Literal[False] = False
) -> str: ...
@overload
def list_program(program: Source, *, encoding: str = "cp437", crlf: Literal[True]) -> bytes: ...
def list_program(program: Source, *, encoding: str = "cp437", crlf: bool = False) -> Any:
    """The listing of a GW-BASIC program, as mbf list writes it: a tokenised or protected
    program as the interpreter's LIST shows it (one line then "\\n" for each), plain text as it
    is, decoded from encoding. With crlf, the bytes SAVE "X",A writes instead (the code page's,
    CR LF line ends, a final 0x1A). A damaged program is a ValueError naming the place,
    "mbf: GAME.BAS: offset 12 (line 20): the file ends inside the line"; a DamagedProgramError
    when some lines before the fault are whole, which mbf list writes and its listing holds."""
    _check_encoding(encoding)
    data, name = _all_bytes(program)
    try:
        return _native.list_program(data, encoding, bool(crlf))
    except ValueError as e:
        failure = _failing(name, e)
        listing = getattr(e, "listing", None)
        if listing is not None:
            raise DamagedProgramError(str(failure), listing) from None
        raise failure from None


def _include_reader(directory: str) -> Any:
    """Finds an $INCLUDE file in the program's directory, its name's case ignored as DOS
    ignores it; returns its bytes, or None."""

    def read(name: bytes) -> Optional[bytes]:
        wanted = os.fsdecode(name)
        candidates = [wanted]
        try:
            candidates += [e for e in os.listdir(directory or ".") if e.upper() == wanted.upper()]
        except OSError:
            pass
        for candidate in candidates:
            try:
                with open(os.path.join(directory, candidate), "rb") as f:
                    return f.read()
            except OSError:
                continue
        return None

    return read


def layouts(program: Source, *, encoding: str = "cp437") -> ProgramLayouts:
    """The record layouts a BASIC program (plain text, tokenised or protected) gives its
    random-access files, as mbf layout finds them: each view with its file's name expression,
    record length, layout, the program lines it comes from, notes, the records it reads and the
    names its file can have. $INCLUDE files are looked
    for beside a program given by its path."""
    _check_encoding(encoding)
    data, name = _all_bytes(program)
    include = None
    if isinstance(program, (str, os.PathLike)):
        include = _include_reader(os.path.dirname(os.fspath(program)))
    try:
        views, notes = _native.find_layouts(data, encoding, include)
    except ValueError as e:
        raise _failing(name, e) from None
    found = []
    for file, length, layout, lines, view_notes, ieee, records, names in views:
        files = [FileName(*n) for n in names]
        found.append(ProgramView(file, length, layout, lines, view_notes, ieee, records, files))
    return ProgramLayouts(found, list(notes))


@overload
def guess(source: Source, check: None = None, *, skip: SupportsIndex = 0, top: SupportsIndex = 4) -> Guess: ...
@overload
def guess(source: Source, check: str, *, skip: SupportsIndex = 0, top: SupportsIndex = 4) -> LayoutFit: ...
def guess(
    source: Source, check: Optional[str] = None, *, skip: SupportsIndex = 0, top: SupportsIndex = 4
) -> Union[Guess, LayoutFit]:
    """Layouts for a record file from its bytes alone, as mbf guess proposes them: at most top
    candidates, best first, skip bytes left out. With check, a layout (or "@FILE"), says
    instead how far that layout fits the bytes: the record length against the size, and each
    field's bytes against its type."""
    skip = count_argument(skip, "skip", "a count of bytes")
    top = count_argument(top, "top", "a count of candidates")
    data, name = _all_bytes(source)
    if skip > len(data):
        raise ValueError(f"mbf: {name}: {_native.shorter_than_skip(skip)}")
    if check is not None:
        try:
            fits, records, trailing, size_reason, fields, summary = _native.check_layout(
                data, _layout_text(check), skip
            )
        except ValueError as e:
            message = str(e)
            raise ValueError(message if message.startswith("mbf: ") else f"mbf: {message}") from None
        return LayoutFit(
            fits, records, trailing, size_reason, [FieldFit(*f) for f in fields], summary
        )
    candidates, level, note = _native.guess_layout(data, skip, top)
    proposed = []
    for size, header, records, trailing, layout, level_of, score, reason, fields in candidates:
        evidence = [FieldEvidence(*f) for f in fields]
        proposed.append(
            Candidate(size, header, records, trailing, layout, level_of, score, reason, evidence)
        )
    return Guess(proposed, level, note)
