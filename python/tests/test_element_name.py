"""The extension's element_name hook: a front end's own name for the element that a refusal's
detail line names (pandas passes the frame's row label)."""

import numpy as np
import pytest

import lotpick
from lotpick import _native


@pytest.mark.parametrize("method", ["tree", "keys"])
def test_the_name_given_stands_for_the_element(method):
    asked = []

    def name(index):
        asked.append(index)
        return f"row {'abc'[index]!r}"

    with pytest.raises(lotpick.NegativeWeight) as raised:
        _native.call(np.array([1.0, 2.0, -1.0]), 1.0, method=method, seed=1, element_name=name)
    assert str(raised.value).endswith("\nrow 'c' is the first negative weight: -1")
    with pytest.raises(lotpick.BinaryTreeAlgorithmFailed) as raised:
        _native.call(np.array([1.0, np.nan]), 0.0, method=method, seed=1, element_name=name)
    assert str(raised.value).endswith(
        "\nrow 'b' is the first NaN weight: give it a number (0 to never draw it)")
    assert asked == [2, 1]


@pytest.mark.parametrize("method", ["tree", "keys"])
def test_the_name_is_asked_only_for_a_detail_that_names_an_element(method):
    def name(index):
        raise AssertionError(index)

    row = _native.call(np.array([1.0, 2.0]), 1.0, method=method, seed=1, element_name=name)
    assert row.tolist() in ([0], [1])
    with pytest.raises(lotpick.PosWeights):
        _native.call(np.array([1.0, 0.0]), 2.0, method=method, seed=1, element_name=name)


def test_what_the_name_raises_is_raised():
    def name(index):
        raise KeyError(index)

    with pytest.raises(KeyError):
        _native.call(np.array([-1.0, 2.0]), 1.0, method="keys", seed=1, element_name=name)
