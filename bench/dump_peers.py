"""What a user without mbf would run to turn a file of MBF singles into text: the peers that
bench/dump_load times `mbf dump` against.

    /usr/bin/python3 bench/dump_peers.py numpy FILE OUT   # decode with numpy, tofile(sep=",")
    /usr/bin/python3 bench/dump_peers.py struct FILE OUT COUNT  # a struct loop, COUNT values

Both write one decimal for each value, the repr of the value as a Python float (a double), as
numpy's tofile does: longer text than mbf's shortest float32 digits.
"""

import math
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "python", "bench"))


def numpy_dump(path, out):
    import numpy as np

    from numpy_mbf import numpy_mbf4_to_ieee4

    floats = numpy_mbf4_to_ieee4(np.fromfile(path, dtype="<u4"))
    floats.tofile(out, sep=",")


def struct_dump(path, out, count):
    with open(path, "rb") as f:
        data = f.read(4 * count)
    with open(out, "w") as text:
        for (word,) in struct.iter_unpack("<I", data):
            exponent = word >> 24
            # 0.1fff... x 2^(exponent - 128): the 24-bit fraction with its leading 1, scaled.
            value = math.ldexp((word & 0x7FFFFF) | 0x800000, exponent - 152) if exponent else 0.0
            if word & 0x800000:
                value = -value
            text.write(repr(value))
            text.write("\n")


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "numpy":
        numpy_dump(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 5 and sys.argv[1] == "struct":
        struct_dump(sys.argv[2], sys.argv[3], int(sys.argv[4]))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
