"""Shared helpers: the built command, run as the reference that the package must agree with."""

import json
import os
import subprocess

import numpy as np
import pytest


def _command_path():
    path = os.environ.get("LOTPICK_COMMAND")
    if not path:
        pytest.skip("LOTPICK_COMMAND names no built command")
    return path


@pytest.fixture(scope="session")
def command():
    """Runs the built lotpick command and returns its rows as lists of 0-based indices."""
    path = _command_path()

    def run(*args):
        done = subprocess.run([path, "--format", "json", *map(str, args)], capture_output=True,
                              text=True, check=True)
        return [[int(number) - 1 for number in row] for row in json.loads(done.stdout)]

    return run


@pytest.fixture(scope="session")
def command_error():
    """Runs the built command on a call that fails and returns the identifier it reports."""
    path = _command_path()

    def run(*args):
        done = subprocess.run([path, *map(str, args)], capture_output=True, text=True)
        assert done.returncode == 1, done
        return done.stderr.split(": ")[1]

    return run


@pytest.fixture
def npy(tmp_path):
    """Saves an array as a .npy file for the command and returns its path."""
    count = 0

    def save(array):
        nonlocal count
        count += 1
        path = tmp_path / f"array{count}.npy"
        np.save(path, np.asarray(array, dtype=np.float64))
        return path

    return save
