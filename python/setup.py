"""Builds the msbin package: CMake builds the project's libraries and the extension on them."""

import os
import pathlib
import re

from skbuild import setup

root = pathlib.Path(__file__).resolve().parent
version = re.search(
    r"project\(msbin VERSION (\S+)", (root.parent / "CMakeLists.txt").read_text()
).group(1)

# The machines that build this are shared: six compile jobs at most, unless asked otherwise.
os.environ.setdefault("CMAKE_BUILD_PARALLEL_LEVEL", "6")

setup(
    name="msbin",
    version=version,
    description="Microsoft Binary Format numbers and BASIC record files as numpy arrays",
    packages=["msbin"],
    package_dir={"": "src"},
    cmake_install_dir="src/msbin",
    cmake_args=["-DCMAKE_BUILD_TYPE=Release"],
    python_requires=">=3.9",
    install_requires=["numpy"],
    extras_require={"pandas": ["pandas"]},
)
