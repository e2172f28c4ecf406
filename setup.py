"""Builds the Python package lotpick with CMake, for pip and `python3 -m build` (pyproject.toml).

The package is more than its Python files: the extension lotpick._native, the host library it
links and the plug-in it loads are built by the project's CMake build, then installed into a
staging prefix laid out as the wheel is, with the two libraries in lotpick/_lib, so that the
installed package finds them relative to itself, wherever pip puts it.
"""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent


def project_version():
    # The one version of the project is CMake's; lotpick.__version__ is made from it as well.
    text = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    found = re.search(r"^project\(lotpick VERSION ([0-9.]+)", text, re.MULTILINE)
    if not found:
        raise RuntimeError("CMakeLists.txt names no project version")
    return found.group(1)


class CMakeExtension(Extension):
    """The extension and everything it needs, which CMake builds: no sources for setuptools."""

    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    """Configures, builds and installs the project with CMake, then copies the package."""

    def build_extension(self, ext):
        build_dir = Path(self.build_temp).resolve() / "cmake"
        stage = Path(self.build_temp).resolve() / "stage"
        shutil.rmtree(stage, ignore_errors=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", str(os.cpu_count() or 1))
        configure = [
            "cmake", "-S", str(ROOT), "-B", str(build_dir),
            "-DCMAKE_BUILD_TYPE=Release",
            "-DLOTPICK_TESTS=OFF",
            "-DLOTPICK_BENCH=OFF",
            # The interpreter that runs the build is the one the extension is for (a venv's too).
            f"-DLOTPICK_PYTHON_EXECUTABLE={sys.executable}",
            # Wheel layout: the package at the top, the libraries in its own folder.
            "-DLOTPICK_PYTHON_INSTALL_DIR=.",
            "-DLOTPICK_INSTALL_LIBDIR=lotpick/_lib",
            # The licence and the notices of the libraries compiled in go with the binaries.
            "-DLOTPICK_LICENCE_DIR=lotpick/_lib/licences",
        ]
        self._run(configure)
        self._run(["cmake", "--build", str(build_dir), "-j", jobs])
        self._run(["cmake", "--install", str(build_dir), "--prefix", str(stage)])
        if not list((stage / "lotpick").glob("_native*.so")):
            raise RuntimeError("the CMake build made no extension: is pybind11-dev installed?")
        # Only the package goes into the wheel: the command and its man page stay out.
        target = Path(self.build_lib).resolve() / "lotpick"
        shutil.rmtree(target, ignore_errors=True)
        shutil.copytree(stage / "lotpick", target, symlinks=True)

    @staticmethod
    def _run(command):
        print("+", " ".join(command), flush=True)
        subprocess.run(command, check=True)


setup(
    version=project_version(),
    ext_modules=[CMakeExtension("lotpick._native")],
    cmdclass={"build_ext": CMakeBuild},
    packages=[],
    zip_safe=False,
)
