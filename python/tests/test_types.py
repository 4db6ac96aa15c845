"""The type hints the package ships (py.typed) hold: mypy checks the package and these tests,
which call it as users do, without an error."""

import os
import pathlib
import subprocess
import sys

import msbin

HERE = pathlib.Path(__file__).resolve().parent


def mypy(*arguments):
    done = subprocess.run(
        [
            sys.executable,
            "-m",
            "mypy",
            "--config-file",
            str(HERE.parent / "pyproject.toml"),
            # No cache: a check from scratch each time, whatever was checked before.
            "--cache-dir",
            os.devnull,
            *arguments,
        ],
        capture_output=True,
        text=True,
        check=False,
    )
    assert done.returncode == 0, done.stdout + done.stderr


def test_the_package_and_its_tests_type_check():
    package = pathlib.Path(msbin.__file__).resolve().parent
    assert (package / "py.typed").is_file()
    mypy(str(package), str(HERE))
