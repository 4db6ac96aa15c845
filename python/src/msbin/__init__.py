"""Microsoft Binary Format (MBF) numbers and BASIC record files, as numpy arrays.

Arrays convert exactly as the C array library does (msbin/array.h); record files are read and
written with the `mbf` tool's layouts, codec and messages. Every conversion, formatting and
parsing is done by the project's C++ libraries, which the extension ``msbin._native`` links.
"""

from . import _native
from ._arrays import (
    ImpossibleValueError,
    Lossy,
    format,
    ieee4_to_mbf4,
    ieee8_to_mbf8,
    mbf4_to_ieee4,
    mbf8_to_ieee8,
    parse,
    show,
)
from ._records import (
    LossWarning,
    iter_read,
    iter_read_frame,
    read,
    read_frame,
    write,
)
from ._toolkit import (
    Candidate,
    DamagedProgramError,
    FieldEvidence,
    FileName,
    FieldFit,
    Guess,
    LayoutFit,
    ProgramLayouts,
    ProgramView,
    guess,
    layouts,
    list_program,
)
from ._migrate import MigrateSummary, migrate

#: The version of the msbin project this package was built from.
__version__: str = _native.version

__all__ = [
    "__version__",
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
    "iter_read",
    "read_frame",
    "iter_read_frame",
    "write",
    "list_program",
    "DamagedProgramError",
    "layouts",
    "guess",
    "ProgramView",
    "FileName",
    "ProgramLayouts",
    "Candidate",
    "Guess",
    "FieldEvidence",
    "FieldFit",
    "LayoutFit",
    "migrate",
    "MigrateSummary",
]
