"""Reads a record file larger than a memory limit with msbin.iter_read, and shows the peak
resident memory of that against reading it whole with msbin.read.

    build/python/bin/python python/bench/chunked_read.py

MSBIN_BENCH_MIB sets the file's size (1024 MiB by default), MSBIN_BENCH_LIMIT_MIB the address
space each reading process may use (512 MiB by default, set with RLIMIT_AS): iter_read stays
under it, read() of the whole file cannot. Each reading runs in a process of its own, so that
its peak (ru_maxrss) is its own; a process that only imports msbin is the baseline.
"""

import os
import resource
import subprocess
import sys
import tempfile
import time

import numpy as np

import msbin

LAYOUT = "name:s20,qty:i2,price:mbf4,total:mbf8,flag:u1,x1"
SEED = 20240613

CHILD = """
import resource, sys, time
limit = int(sys.argv[3])
if limit:
    resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
import numpy as np
import msbin
start = time.perf_counter()
mode, path = sys.argv[1], sys.argv[2]
layout = "name:s20,qty:i2,price:mbf4,total:mbf8,flag:u1,x1"
count, total = 0, 0.0
try:
    if mode == "iter_read":
        for block in msbin.iter_read(path, layout):
            count += len(block)
            total += float(block["total"].sum())
    elif mode == "read":
        records = msbin.read(path, layout)
        count, total = len(records), float(records["total"].sum())
except MemoryError:
    print("MemoryError")
    sys.exit(0)
print(count, total, time.perf_counter() - start)
"""


def make_file(path, size):
    """size bytes of records of LAYOUT, from one block of random records repeated."""
    rng = np.random.default_rng(SEED)
    rows = 1 << 16
    block = np.zeros(rows, msbin.read(bytes(36), LAYOUT).dtype)
    block["name"] = [b"ITEM %06d" % n for n in range(rows)]
    block["qty"] = rng.integers(-1000, 1000, rows)
    block["price"] = rng.uniform(0, 1000, rows)
    block["total"] = rng.uniform(0, 1e6, rows)
    with open(path, "wb") as f:
        msbin.write(f, block, LAYOUT)
    data = open(path, "rb").read()
    with open(path, "ab") as f:
        for _ in range(size // len(data) - 1):
            f.write(data)
    return os.path.getsize(path)


def run(mode, path, limit):
    before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    done = subprocess.run(
        [sys.executable, "-c", CHILD, mode, path, str(limit)],
        capture_output=True,
        text=True,
        check=True,
        env={**os.environ, "OPENBLAS_NUM_THREADS": "1"},
    )
    peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    # ru_maxrss of the children is the largest of any so far: run the largest last.
    return done.stdout.strip(), max(peak, before) * 1024


def main():
    size = int(os.environ.get("MSBIN_BENCH_MIB", 1024)) << 20
    limit = int(os.environ.get("MSBIN_BENCH_LIMIT_MIB", 512)) << 20
    with tempfile.TemporaryDirectory() as directory:
        path = os.path.join(directory, "big.dat")
        size = make_file(path, size)
        _, baseline = run("import", path, 0)
        chunked, chunked_peak = run("iter_read", path, limit)
        limited_whole, _ = run("read", path, limit)
        whole, whole_peak = run("read", path, 0)
    mib = 1 << 20
    print(f"{size / mib:.0f} MiB file of {LAYOUT} records; limit {limit / mib:.0f} MiB (RLIMIT_AS)")
    print("| case                       | peak RSS  | result")
    print("|----------------------------|-----------|-------")
    print(f"| import msbin only          | {baseline / mib:6.0f} MiB | baseline")
    print(f"| iter_read, under the limit | {chunked_peak / mib:6.0f} MiB | {chunked}")
    print(f"| read, under the limit      |         - | {limited_whole}")
    print(f"| read, no limit             | {whole_peak / mib:6.0f} MiB | {whole}")
    print()
    print(f"iter_read peak above the baseline: {(chunked_peak - baseline) / mib:.0f} MiB, "
          f"{(chunked_peak - baseline) / size:.3f}x the file")
    print(f"read peak above the baseline:      {(whole_peak - baseline) / mib:.0f} MiB, "
          f"{(whole_peak - baseline) / size:.3f}x the file")


if __name__ == "__main__":
    main()
