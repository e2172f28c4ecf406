"""Importing lotpick changes nothing about how another extension's exceptions arrive."""

import os
import sys

import pytest

import lotpick


@pytest.fixture(scope="module")
def foreign():
    folder = os.environ.get("LOTPICK_FOREIGN_EXTENSION_DIR")
    if not folder:
        pytest.skip("LOTPICK_FOREIGN_EXTENSION_DIR names no built foreign extension")
    sys.path.insert(0, folder)
    try:
        import foreign_extension
    finally:
        sys.path.remove(folder)
    return foreign_extension


@pytest.mark.parametrize("name, expected", [
    ("throw_bad_alloc", MemoryError),
    ("throw_runtime_error", RuntimeError),
], ids=["bad_alloc", "runtime_error"])
def test_another_extensions_exception_keeps_its_builtin_class(foreign, name, expected):
    assert "lotpick._native" in sys.modules
    with pytest.raises(Exception) as raised:
        getattr(foreign, name)()
    assert type(raised.value) is expected, repr(raised.value)
    assert not isinstance(raised.value, lotpick.Error)


def test_the_packages_own_failures_are_still_its_exceptions(foreign):
    # After the foreign extension's exceptions, lotpick's own still become lotpick's classes.
    with pytest.raises(MemoryError):
        foreign.throw_bad_alloc()
    for method in ("tree", "keys"):
        with pytest.raises(lotpick.KTooLarge):
            lotpick.sample([1.0], 2, seed=1, method=method)
        with pytest.raises(lotpick.InputWType):
            lotpick.sample([1j, 2.0], 1, seed=1, method=method)
