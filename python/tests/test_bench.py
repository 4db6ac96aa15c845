"""The benchmark keeps working: it runs on a small input, which also checks that its numpy
bit-operation converter and its threaded runs agree with msbin. No figure is compared."""

import pathlib
import runpy

BENCH = pathlib.Path(__file__).resolve().parent.parent / "bench" / "mbf4_to_ieee4.py"


def test_benchmark_runs(monkeypatch, capsys):
    # The benchmark imports its numpy converter from beside it, as running it as a script does.
    monkeypatch.syspath_prepend(str(BENCH.parent))
    monkeypatch.setenv("MSBIN_BENCH_BYTES", str(1 << 16))
    monkeypatch.setenv("MSBIN_BENCH_REPEATS", "1")
    runpy.run_path(str(BENCH), run_name="__main__")
    assert "msbin vs numpy bit operations" in capsys.readouterr().out


def test_chunked_read_benchmark_runs(monkeypatch, capsys):
    monkeypatch.setenv("MSBIN_BENCH_MIB", "4")
    runpy.run_path(str(BENCH.parent / "chunked_read.py"), run_name="__main__")
    out = capsys.readouterr().out
    assert "| iter_read, under the limit |" in out and "MemoryError" not in out.split("\n")[3]
