"""MBF singles to IEEE in numpy alone, the way an analyst without msbin would write it: the
peer that the benchmarks time msbin and the mbf tool against."""

import numpy as np


def numpy_mbf4_to_ieee4(data):
    """MBF singles to IEEE with numpy's whole-array bit operations, as an analyst would write it:
    exponent bytes 3 and up move the exponent down by 2 (MBF's bias is 128 with the point before
    the implied bit, IEEE's 127 after it), 1 and 2 become subnormals (truncated), 0 is zero."""
    words = np.frombuffer(data, "<u4")
    exponent = words >> 24
    sign = (words & 0x00800000) << 8
    fraction = words & 0x007FFFFF
    bits = sign | ((exponent - 2) << 23) | fraction
    small = exponent < 3
    if small.any():
        e = exponent[small]
        subnormal = sign[small] | ((fraction[small] | 0x00800000) >> (3 - e))
        bits[small] = np.where(e == 0, 0, subnormal)
    return bits.view(np.float32)
