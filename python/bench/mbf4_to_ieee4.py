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

    cases = {
        "msbin.mbf4_to_ieee4(data)": lambda: msbin.mbf4_to_ieee4(data),
        "np.copy(float32 array)": lambda: np.copy(floats),
        "msbin.mbf4_to_ieee4(data, out=out)": lambda: msbin.mbf4_to_ieee4(data, out=out),
        "np.copyto(out, float32 array)": lambda: np.copyto(out, floats),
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
        f"msbin vs numpy bit operations:        {seconds['numpy bit operations'] / msbin_new:.1f}x"
    )
    print(
        f"4 threads vs one call (both out=):    {msbin_out / seconds['msbin, 4 threads, out=out']:.2f}x"
    )


if __name__ == "__main__":
    main()
