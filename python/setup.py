"""Builds the msbin package: CMake builds the project's libraries and the extension on them."""

import atexit
import os
import pathlib
import re
import shutil
import tempfile

import skbuild.constants
from skbuild import setup

root = pathlib.Path(__file__).resolve().parent
version = re.search(
    r"project\(msbin VERSION (\S+)", (root.parent / "CMakeLists.txt").read_text()
).group(1)

# CMake builds in a new directory outside the checkout, removed afterwards: a build directory
# left in the source tree (_skbuild) would be reused, stale, by the next build. scikit-build
# names it after the platform, which here becomes a path of its own.
build_root = tempfile.mkdtemp(prefix="msbin-python-")
atexit.register(shutil.rmtree, build_root, ignore_errors=True)
skbuild.constants.set_skbuild_plat_name(
    os.path.join(build_root, skbuild.constants.skbuild_plat_name())
)

# The machines that build this are shared: five compile jobs at most, unless asked otherwise.
os.environ.setdefault("CMAKE_BUILD_PARALLEL_LEVEL", "5")

setup(
    name="msbin",
    version=version,
    description="Microsoft Binary Format numbers and BASIC record files as numpy arrays",
    packages=["msbin"],
    package_dir={"": "src"},
    # The type hints: py.typed says the package has them, the stub types the extension.
    package_data={"msbin": ["py.typed", "_native.pyi"]},
    # setuptools' own metadata goes to the build directory too.
    options={"egg_info": {"egg_base": build_root}},
    cmake_install_dir="src/msbin",
    cmake_args=["-DCMAKE_BUILD_TYPE=Release"],
    python_requires=">=3.9",
    install_requires=["numpy"],
    extras_require={"pandas": ["pandas"]},
)
