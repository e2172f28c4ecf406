"""Weights in pandas' nullable dtypes: their numbers are taken as float64, missing ones refused."""

import numpy as np
import pytest

import lotpick
from lotpick import _groups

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


_LABELLED = {
    "cat": pd.Categorical(["a", "b", "a", None, "b"], categories=["c", "b", "a"]),
    "mixed": [1, "x", 1, 2, np.nan],
}


@pytest.mark.parametrize("grouping, codes, labels", [
    # A categorical's groups follow its categories' order; one that no row holds is no group.
    (lambda f: (f, "cat"), [1, 0, 1, -1, 0], ["b", "a"]),
    (lambda f: (f.groupby("cat"),), [1, 0, 1, -1, 0], ["b", "a"]),
    # Mixed labels sort as pandas sorts them; a missing label is no group unless dropna=False.
    (lambda f: (f, "mixed"), [0, 2, 0, 1, -1], [1, 2, "x"]),
    (lambda f: (f, "mixed", True, False), [0, 2, 0, 1, 3], [1, 2, "x", np.nan]),
    (lambda f: (f.groupby("mixed", dropna=False, sort=False),), [0, 1, 0, 2, 3],
     [1, "x", 2, np.nan]),
    (lambda f: (f, ["cat", "mixed"], False), [0, 1, 0, -1, -1], [("a", 1), ("b", "x")]),
    (lambda f: (f, ["cat", "mixed"]), [1, 0, 1, -1, -1], [("b", "x"), ("a", 1)]),
    (lambda f: (f.set_index("mixed"), "mixed"), [0, 2, 0, 1, -1], [1, 2, "x"]),
    (lambda f: (f["mixed"].to_numpy(),), [0, 2, 0, 1, -1], [1, 2, "x"]),
    (lambda f: (f, np.array(["q", "p", "q", "p", "q"])), [1, 0, 1, 0, 1], ["p", "q"]),
], ids=["categories", "groupby-categories", "mixed", "mixed-dropna-False",
        "groupby-unsorted-dropna-False", "two-columns-unsorted", "two-columns", "index-level", "labels",
        "array-by"])
def test_group_numbers_are_pandas_groupby_groups(grouping, codes, labels):
    got_codes, got_labels = _groups.group_numbers(*grouping(pd.DataFrame(_LABELLED)))
    assert got_codes.dtype == np.int64 and got_codes.tolist() == codes
    got = got_labels.tolist()
    assert len(got) == len(labels)
    # NaN, the label of missing ones, is equal to no value: it matches where both are NaN.
    assert all(a == b or (a != a and b != b) for a, b in zip(got, labels)), got
