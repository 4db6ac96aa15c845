"""A folder of old programs and data files migrated in one step, as mbf migrate does it: the
package reads the folder and writes the outputs; the migrate/ library decides every listing,
table and line of the report."""

from __future__ import annotations

import dataclasses
import os
import stat
import warnings
from typing import Literal, Union

from . import _native
from ._arrays import count_argument
from ._records import LossWarning, _replace_atomically
from ._toolkit import _check_encoding

__all__ = ["MigrateSummary", "migrate"]

Path = Union[str, "os.PathLike[str]"]


@dataclasses.dataclass(frozen=True)
class MigrateSummary:
    """What migrate() did, counted as mbf migrate counts it on standard error."""

    #: Programs listed.
    programs: int
    #: Tokenised or protected programs that did not list whole (their whole lines listed).
    unreadable_programs: int
    #: Files neither a program nor plain text.
    data_files: int
    #: Data files dumped with the views of a program.
    matched: int
    #: Data files dumped with a strong guess.
    guessed: int
    #: Data files with a weak guess, listed in the report with its evidence, not dumped.
    weak: int
    #: Data files with no guess, or a layout that did not fit.
    left_alone: int
    #: Plain text files, not looked at further.
    text_files: int
    #: The report, REPORT.md in the output folder.
    report: str
    #: Entries of the folder not read (links to nothing or to a folder, FIFOs), named in the
    #: report with why.
    skipped: int = 0


def _within(inner: str, outer: str) -> bool:
    a = os.path.realpath(inner)
    b = os.path.realpath(outer)
    return a == b or a.startswith(b.rstrip(os.sep) + os.sep)


def _write_atomically(target: str, data: bytes) -> None:
    os.makedirs(os.path.dirname(target) or ".", exist_ok=True)
    _replace_atomically(target, lambda f: f.write(data))


def _unread_reason(path: str) -> str:
    """Why migrate does not read an entry of the folder, in the words the report gives it (the
    command's); "" for a file it reads: a regular file, or a link to one, anywhere."""
    try:
        mode = os.stat(path).st_mode
    except FileNotFoundError:
        return "a link to nothing" if os.path.islink(path) else "not a regular file, not read"
    if stat.S_ISREG(mode):
        return ""
    if stat.S_ISDIR(mode):
        return "a link to a folder, not followed"
    if stat.S_ISFIFO(mode):
        return "a FIFO, not read"
    if stat.S_ISSOCK(mode):
        return "a socket, not read"
    if stat.S_ISBLK(mode) or stat.S_ISCHR(mode):
        return "a device, not read"
    return "not a regular file, not read"


def migrate(
    folder: Path,
    out: Path,
    *,
    format: Literal["csv", "tsv", "jsonl"] = "csv",
    encoding: str = "CP437",
    header: bool = True,
    record_numbers: bool = False,
    skip_empty: bool = False,
    glyphs: bool = False,
    fixed: bool = False,
    trim: bool = False,
    bom: bool = False,
    numbers: Literal["shortest", "basic"] = "shortest",
    jobs: int = 0,
) -> MigrateSummary:
    """Migrates a folder of old files as mbf migrate FOLDER -o OUT does, to the same bytes:
    each program's listing (PATH.txt), each data file's table (PATH.csv, header records to
    PATH-header.csv) from the views of the programs that open it or from a strong guess, and
    REPORT.md and report.json saying what was decided. Every regular file under folder is
    read, through a link under the link's name; other entries (links to nothing or to a
    folder, FIFOs) are named in the report. folder is left as it is, and out may not lie
    inside it. Each output is written to a temporary file beside it and moved into place, the
    report last, so that a run that fails leaves none. jobs is the files migrated at once, 0
    for every processor. The tables' keywords are mbf migrate's options: record_numbers is
    --record-numbers, header=False --no-header, numbers="basic" --numbers basic. What the
    command says on standard error besides its summary (a program's layout that its file's
    bytes contradict, bytes no table shows) is a LossWarning each."""
    folder_name = os.fsdecode(os.fspath(folder))
    out_name = os.fsdecode(os.fspath(out))
    _check_encoding(encoding)
    jobs = count_argument(jobs, "jobs", "a count of files")
    if not os.path.isdir(folder_name):
        raise ValueError(f"mbf: {folder_name}: not a folder")
    if _within(out_name, folder_name):
        raise ValueError(
            f"mbf: -o: {out_name} lies inside {folder_name}, which migrate leaves as it is; "
            "write the outputs elsewhere"
        )
    files: list[tuple[bytes, bytes]] = []
    skipped: list[tuple[bytes, str]] = []
    for directory, subdirectories, names in os.walk(folder_name):
        subdirectories.sort()
        links = [name for name in subdirectories if os.path.islink(os.path.join(directory, name))]
        for name in sorted(names + links):
            path = os.path.join(directory, name)
            relative = os.fsencode(os.path.relpath(path, folder_name).replace(os.sep, "/"))
            why = _unread_reason(path)
            if why:
                skipped.append((relative, why))
                continue
            try:
                with open(path, "rb") as f:
                    files.append((relative, f.read()))
            except OSError as e:
                raise OSError(e.errno, f"mbf: {path}: {e.strerror}") from None
    try:
        flags = {
            "header": header,
            "record_numbers": record_numbers,
            "skip_empty": skip_empty,
            "glyphs": glyphs,
            "fixed": fixed,
            "trim": trim,
            "bom": bom,
        }
        outputs, counts, said = _native.migrate(
            files, format, encoding, numbers, {k: bool(v) for k, v in flags.items()}, jobs, skipped
        )
    except ValueError as e:
        message = str(e)
        raise ValueError(
            message if message.startswith("mbf: ") else f"mbf: {folder_name}: {message}"
        ) from None
    # An earlier run's report goes first; the new one comes last of the outputs.
    for name in ("REPORT.md", "report.json"):
        try:
            os.unlink(os.path.join(out_name, name))
        except OSError:
            pass
    for output, data in outputs:
        _write_atomically(os.path.join(out_name, *output.split("/")), data)
    # What mbf migrate says on standard error besides its summary: a program's layout that its
    # file's bytes contradict, bytes no table shows.
    for line in said:
        warnings.warn(
            f"mbf: {folder_name}: {line.decode('utf-8', 'replace')}", LossWarning, stacklevel=2
        )
    programs, unreadable, data_files, matched, guessed, weak, left_alone, text_files = counts[:8]
    return MigrateSummary(
        programs=programs,
        unreadable_programs=unreadable,
        data_files=data_files,
        matched=matched,
        guessed=guessed,
        weak=weak,
        left_alone=left_alone,
        text_files=text_files,
        report=os.path.join(out_name, "REPORT.md"),
        skipped=counts[8],
    )
