"""Times msbin.mbf4_to_ieee4 on 64 MiB of MBF singles against numpy's own copy of a float32 array
of the same size and against a converter written with numpy's vectorised bit operations.

    build/python/bin/python python/bench/mbf4_to_ieee4.py

MSBIN_BENCH_BYTES sets another size, MSBIN_BENCH_REPEATS another count of interleaved runs
(5 by default; each figure is the median). Ratios are speed ratios: above 1 means msbin is
faster. All outputs are checked against each other before anything is timed.
"""

import os
import statistics
import sys
import threading
import time

import numpy as np

import msbin
from numpy_mbf import numpy_mbf4_to_ieee4

SEED = 20240613


def price_like_singles(count):
    """MBF singles of prices from 0.01 to 10000, with every exponent byte mixed in."""
    rng = np.random.default_rng(SEED)
    prices = np.exp(rng.uniform(np.log(0.01), np.log(10000.0), count)).astype(np.float32)
    data = bytearray(msbin.ieee4_to_mbf4(prices))
    # Every 64th value gets random bits, so that zeros, the exponent bytes 1 and 2 and the
    # largest exponents are in the data too.
    words = np.frombuffer(data, np.uint32)
    words[::64] = rng.integers(0, 1 << 32, len(words[::64]), dtype=np.uint64).astype(np.uint32)
    return bytes(data)


def median_seconds(runs):
    return statistics.median(runs)


def in_threads(data, out, threads):
    """Converts data in threads slices at once, each into its part of out."""
    step = len(out) // threads

    def part(k):
        stop = len(out) if k == threads - 1 else (k + 1) * step
        msbin.mbf4_to_ieee4(memoryview(data)[4 * k * step : 4 * stop], out=out[k * step : stop])

    workers = [threading.Thread(target=part, args=(k,)) for k in range(threads)]
    for w in workers:
        w.start()
    for w in workers:
        w.join()


def main():
    size = int(os.environ.get("MSBIN_BENCH_BYTES", 64 << 20))
    repeats = int(os.environ.get("MSBIN_BENCH_REPEATS", 5))
    count = size // 4
    data = price_like_singles(count)
    floats = msbin.mbf4_to_ieee4(data)
    out = np.empty_like(floats)

    # The competitors agree before any is timed.
    if not np.array_equal(numpy_mbf4_to_ieee4(data).view(np.uint32), floats.view(np.uint32)):
        sys.exit("numpy bit-operation converter disagrees with msbin")
    in_threads(data, out, 4)
    if not np.array_equal(out.view(np.uint32), floats.view(np.uint32)):
        sys.exit("threaded conversion disagrees")

    # The same bytes as float32, copied: numpy's copy of the very memory msbin reads. A bytes
    # object lies on the system's small pages, where a numpy array of this size gets huge ones
    # (numpy asks for them), and reading it costs more: about a tenth, as much for memcpy as
    # for the conversion.
    same_bytes = np.frombuffer(data, np.float32)
    cases = {
        "msbin.mbf4_to_ieee4(data)": lambda: msbin.mbf4_to_ieee4(data),
        "np.copy(float32 array)": lambda: np.copy(floats),
        "np.copy(data as float32)": lambda: np.copy(same_bytes),
        "msbin.mbf4_to_ieee4(data, out=out)": lambda: msbin.mbf4_to_ieee4(data, out=out),
        "np.copyto(out, float32 array)": lambda: np.copyto(out, floats),
        "np.copyto(out, data as float32)": lambda: np.copyto(out, same_bytes),
        "numpy bit operations": lambda: numpy_mbf4_to_ieee4(data),
        "msbin, 4 threads, out=out": lambda: in_threads(data, out, 4),
    }
    times = {name: [] for name in cases}
    for _ in range(repeats):
        for name, run in cases.items():
            start = time.perf_counter()
            run()
            times[name].append(time.perf_counter() - start)
    seconds = {name: median_seconds(t) for name, t in times.items()}

    mib = size / (1 << 20)
    print(f"{mib:g} MiB of MBF singles, median of {repeats} interleaved runs")
    print(f"| {'case':<36} | {'time':>9} | {'GB/s':>6} |")
    print(f"|{'-' * 38}|{'-' * 11}|{'-' * 8}|")
    for name, s in seconds.items():
        print(f"| {name:<36} | {s * 1e3:>6.2f} ms | {size / s / 1e9:>6.2f} |")
    msbin_new = seconds["msbin.mbf4_to_ieee4(data)"]
    msbin_out = seconds["msbin.mbf4_to_ieee4(data, out=out)"]
    print()
    print(
        f"msbin vs np.copy (both allocate):     {seconds['np.copy(float32 array)'] / msbin_new:.2f}x"
    )
    print(
        f"msbin out= vs np.copyto:              {seconds['np.copyto(out, float32 array)'] / msbin_out:.2f}x"
    )
    print(
        f"msbin vs np.copy of the same bytes:   {seconds['np.copy(data as float32)'] / msbin_new:.2f}x"
    )
    print(
        f"msbin out= vs np.copyto of the same:  {seconds['np.copyto(out, data as float32)'] / msbin_out:.2f}x"
    )
    print(
        f"msbin vs numpy bit operations:        {seconds['numpy bit operations'] / msbin_new:.1f}x"
    )
    print(
        f"4 threads vs one call (both out=):    {msbin_out / seconds['msbin, 4 threads, out=out']:.2f}x"
    )

    other_directions(data, floats, repeats)


def other_directions(data, floats, repeats):
    """Each direction, allocating and with out=, against numpy copying the very memory it reads:
    np.copy, and np.copyto into the same out."""
    doubles = floats.astype(np.float64)
    data8 = msbin.ieee8_to_mbf8(doubles, impossible="zero")
    out4, out8 = np.empty_like(floats), np.empty_like(doubles)
    mbf4_out, mbf8_out = np.empty(len(data), np.uint8), np.empty(len(data8), np.uint8)
    directions = {
        "mbf4_to_ieee4": (
            lambda: msbin.mbf4_to_ieee4(data),
            lambda: msbin.mbf4_to_ieee4(data, out=out4),
            np.frombuffer(data, np.float32),
            out4,
        ),
        "ieee4_to_mbf4": (
            lambda: msbin.ieee4_to_mbf4(floats, impossible="zero"),
            lambda: msbin.ieee4_to_mbf4(floats, out=mbf4_out, impossible="zero"),
            floats.view(np.uint8),
            mbf4_out,
        ),
        "mbf8_to_ieee8": (
            lambda: msbin.mbf8_to_ieee8(data8),
            lambda: msbin.mbf8_to_ieee8(data8, out=out8),
            np.frombuffer(data8, np.float64),
            out8,
        ),
        "ieee8_to_mbf8": (
            lambda: msbin.ieee8_to_mbf8(doubles, impossible="zero"),
            lambda: msbin.ieee8_to_mbf8(doubles, out=mbf8_out, impossible="zero"),
            doubles.view(np.uint8),
            mbf8_out,
        ),
    }
    cases = {}
    for name, (new, into, source, out) in directions.items():
        cases[(name, "new")] = new
        cases[(name, "np.copy")] = lambda source=source: np.copy(source)
        cases[(name, "out")] = into
        cases[(name, "np.copyto")] = lambda source=source, out=out: np.copyto(out, source)
    times = {key: [] for key in cases}
    for _ in range(repeats):
        for key, run in cases.items():
            start = time.perf_counter()
            run()
            times[key].append(time.perf_counter() - start)
    seconds = {key: median_seconds(t) for key, t in times.items()}
    print()
    print("Each direction against numpy copying the memory it reads (speed ratios)")
    print(f"| {'direction':<13} | {'vs np.copy':>10} | {'out= vs np.copyto':>17} |")
    print(f"|{'-' * 15}|{'-' * 12}|{'-' * 19}|")
    for name in directions:
        copy = seconds[(name, "np.copy")] / seconds[(name, "new")]
        copyto = seconds[(name, "np.copyto")] / seconds[(name, "out")]
        print(f"| {name:<13} | {copy:>9.2f}x | {copyto:>16.2f}x |")


if __name__ == "__main__":
    main()
