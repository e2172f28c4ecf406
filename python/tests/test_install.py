"""An installed package finds its extension's host library and its plug-in relative to itself."""

import os
import subprocess
import sys

import pytest

import lotpick


def test_the_version_is_the_commands():
    command = os.environ.get("LOTPICK_COMMAND")
    if not command:
        pytest.skip("LOTPICK_COMMAND names no built command")
    done = subprocess.run([command, "--version"], capture_output=True, text=True, check=True)
    assert done.stdout.splitlines()[0] == f"lotpick {lotpick.__version__}"


def test_an_installed_prefix_works_after_it_moved(tmp_path):
    build = os.environ.get("LOTPICK_BUILD_DIR")
    if not build:
        pytest.skip("LOTPICK_BUILD_DIR names no build")
    # cmake is no program of ours: it runs without the sanitizers that a sanitizer build preloads.
    plain = {name: value for name, value in os.environ.items() if name != "LD_PRELOAD"}
    subprocess.run(["cmake", "--install", build, "--prefix", tmp_path / "first"], check=True,
                   capture_output=True, env=plain)
    moved = tmp_path / "moved"
    (tmp_path / "first").rename(moved)
    env = dict(os.environ, PYTHONPATH=str(moved / "lib" / "python3" / "dist-packages"))
    script = ("import lotpick; print(lotpick.__file__); print(lotpick.plugin_path); "
              "print(lotpick.__version__); "
              "print(lotpick.sample([0.1, 0.0, 2.5, 1.0, 0.4], 3, seed=7).tolist())")
    done = subprocess.run([sys.executable, "-c", script], env=env, cwd=tmp_path,
                          capture_output=True, text=True, check=True)
    package, plugin, version, row = done.stdout.splitlines()
    assert version == lotpick.__version__
    assert package.startswith(str(moved)) and plugin.startswith(str(moved))
    assert row == str(lotpick.sample([0.1, 0.0, 2.5, 1.0, 0.4], 3, seed=7).tolist())
