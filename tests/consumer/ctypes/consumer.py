"""Loads an installed shared msbin through ctypes, as a foreign-function interface would, and
calls the four functions of msbin.h and an array function of array.h.

Usage: python3 consumer.py LIBDIR MSBIN_SONAME ARRAY_SONAME

The array library is loaded first, by its path alone: it must find libmsbin beside it. Exits
nonzero, naming the call, on a wrong result.
"""

import ctypes
import math
import os
import struct
import sys

libdir, msbin_name, array_name = sys.argv[1:4]
array = ctypes.CDLL(os.path.join(libdir, array_name))
msbin = ctypes.CDLL(os.path.join(libdir, msbin_name))

failures = []


def check(what, got, expected):
    if got != expected:
        failures.append(f"{what}: got {got!r}, expected {expected!r}")


def scalar(name, kind, source):
    """Calls the scalar function name on the bytes source; returns its result and the bytes."""
    function = getattr(msbin, name)
    function.argtypes = [ctypes.POINTER(kind), ctypes.POINTER(kind)]
    function.restype = ctypes.c_int
    src = kind.from_buffer_copy(source)
    dest = kind.from_buffer_copy(b"\xAA" * len(source))
    result = function(ctypes.byref(src), ctypes.byref(dest))
    return result, bytes(dest)


# 3.15149 as the programs write it: MKS$ and MKD$ bytes, and the IEEE values they stand for.
mbf4 = bytes.fromhex("03B24982")
ieee4 = struct.pack("<f", 3.15149)
mbf8 = bytes.fromhex("50F2EA1C03B24982")
ieee8 = struct.pack("<d", 3.15149)

check("_fmsbintoieee", scalar("_fmsbintoieee", ctypes.c_float, mbf4), (0, ieee4))
check("_fieeetomsbin", scalar("_fieeetomsbin", ctypes.c_float, ieee4), (0, mbf4))
# No MBF form: result 1, the destination left as it was.
check("_fieeetomsbin(inf)",
      scalar("_fieeetomsbin", ctypes.c_float, struct.pack("<f", math.inf)), (1, b"\xAA" * 4))
check("_dmsbintoieee", scalar("_dmsbintoieee", ctypes.c_double, mbf8), (0, ieee8))
# The three lowest of the 55 fraction bits set: dropped, and said with result 1.
check("_dmsbintoieee(lossy)",
      scalar("_dmsbintoieee", ctypes.c_double, bytes.fromhex("57F2EA1C03B24982")), (1, ieee8))
check("_dieeetomsbin", scalar("_dieeetomsbin", ctypes.c_double, ieee8), (0, mbf8))
check("_dieeetomsbin(-0.0)",
      scalar("_dieeetomsbin", ctypes.c_double, struct.pack("<d", -0.0)),
      (1, bytes.fromhex("0000000000008000")))


class ArrayResult(ctypes.Structure):
    _fields_ = [("count", ctypes.c_size_t), ("first", ctypes.c_size_t)]


# The result comes back by value, a struct of two size_t: the case an FFI gets wrong first.
ieee8_to_mbf8 = array.msbin_ieee8_to_mbf8
ieee8_to_mbf8.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t]
ieee8_to_mbf8.restype = ArrayResult
values = (ctypes.c_double * 3)(3.15149, -math.inf, 1e300)
out = (ctypes.c_ubyte * 24)()
result = ieee8_to_mbf8(values, out, 3)
check("msbin_ieee8_to_mbf8 result", (result.count, result.first), (2, 1))
check("msbin_ieee8_to_mbf8 bytes", bytes(out),
      mbf8 + bytes.fromhex("0000000000008000") + bytes(8))

if failures:
    print("\n".join(failures), file=sys.stderr)
    sys.exit(1)
print("msbin ctypes consumer: ok")
