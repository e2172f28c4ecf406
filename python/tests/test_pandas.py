"""Weights in pandas' nullable dtypes: their numbers are taken as float64, missing ones refused."""

import numpy as np
import pytest

import lotpick

pd = pytest.importorskip("pandas")


@pytest.mark.parametrize("make", [
    lambda v: pd.Series(v, dtype="Float64"),
    lambda v: pd.Series(v, dtype="Int64"),
    lambda v: pd.array(v, dtype="Float32"),
    lambda v: pd.array(v, dtype="UInt8"),
    lambda v: pd.Series(v, dtype="float64"),
    lambda v: pd.Series(v, dtype=pd.SparseDtype("float64", 0.0)),
], ids=["Series-Float64", "Series-Int64", "array-Float32", "array-UInt8", "Series-float64",
        "Series-Sparse"])
def test_nullable_and_extension_dtypes_give_the_rows_of_float64(make):
    values = [1, 0, 25, 3, 0, 7]
    expected = lotpick.sample(np.array(values, dtype=np.float64), 3, seed=5).tolist()
    assert lotpick.sample(make(values), 3, seed=5).tolist() == expected


@pytest.mark.parametrize("weights, position", [
    (pd.Series([1.0, None, 2.0], dtype="Float64"), 1),
    (pd.array([pd.NA, 1, 2], dtype="Int64"), 0),
    (pd.Series([1, 2, 3, None], dtype="Int64"), 3),
])
def test_missing_values_are_refused_by_position(weights, position):
    with pytest.raises(ValueError, match=rf"missing value at position {position} "):
        lotpick.sample(weights, 1, seed=1)


def test_extension_arrays_of_no_numbers_reach_the_module_as_before():
    with pytest.raises(lotpick.InputWType):
        lotpick.sample(pd.Series(["a", "b"], dtype="string"), 1, seed=1)
    with pytest.raises(lotpick.InputWType):
        lotpick.sample(pd.Series(["a", "b"], dtype="category"), 1, seed=1)
