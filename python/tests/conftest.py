"""What the tests share: the built mbf command, which some tests hold the package to, and a
stream like a pipe."""

import io
import os
import pathlib
import subprocess

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]


@pytest.fixture(scope="session")
def mbf():
    """Runs the mbf command (MSBIN_MBF, else the release build's) with the given arguments and
    returns its standard output as bytes; an exit status not in statuses fails the test."""
    given = os.environ.get("MSBIN_MBF")
    command = pathlib.Path(given) if given else ROOT / "build" / "release" / "cli" / "mbf"
    if not command.is_file():
        if given:
            pytest.fail(f"MSBIN_MBF names {given}, which is not a file")
        pytest.skip("the mbf command is not built (cmake --preset release), nor named by MSBIN_MBF")

    def run(*arguments, input=None, statuses=(0,)):
        done = subprocess.run(
            [str(command), *map(str, arguments)], input=input, capture_output=True, check=False
        )
        assert done.returncode in statuses, done.stderr.decode()
        return done.stdout

    return run


class Unseekable(io.RawIOBase):
    """A pipe-like stream: no size, and reads of at most step bytes."""

    def __init__(self, data, step=5):
        self.data = data
        self.step = step

    def readable(self):
        return True

    def readinto(self, buffer):
        n = min(len(buffer), self.step, len(self.data))
        buffer[:n], self.data = self.data[:n], self.data[n:]
        return n
