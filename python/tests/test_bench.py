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
