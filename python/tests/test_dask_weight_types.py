"""Weights that are no real vector, and a masked k, get the in-memory call's refusal on every path:
lotpick.sample and choice, sample_rows with and without by=, and lotpick.dask over an array, a
Series and a frame. Release build only, as the other Dask tests."""

import numpy as np
import pytest

import lotpick
import lotpick.dask

pd = pytest.importorskip("pandas")
dask = pytest.importorskip("dask")
da = pytest.importorskip("dask.array")
dd = pytest.importorskip("dask.dataframe")

_REAL = np.array([1.0, 2.0, 30.0])
_MASKED = np.ma.masked_array([100.0, 1.0, 1.0], mask=[1, 0, 0])

# (case, weights, k, the in-memory refusal). Each would be read as numbers by a cast to float64.
CASES = [
    ("strings", np.array(["1", "2", "30"]), 1, lotpick.InputWType),
    ("complex", np.array([1 + 5j, 2, 3 - 9j]), 1, lotpick.InputWType),
    ("datetime64", np.array(["2020-01-01", "2021-01-01", "2022-01-01"], dtype="datetime64[ns]"),
     1, lotpick.InputWType),
    ("timedelta64", np.array([1, 2, 30], dtype="timedelta64[ns]"), 1, lotpick.InputWType),
    ("object", np.array([1.0, 2.0, 30.0], dtype=object), 1, lotpick.InputWType),
    ("masked weights", _MASKED, 1, lotpick.InputWType),
    ("masked k", _REAL, np.ma.masked_array(2.0, mask=True), lotpick.InputKType),
    ("unmasked np.ma k", _REAL, np.ma.masked_array(2.0, mask=False), lotpick.InputKType),
]


def _frame(weights):
    return pd.DataFrame({"w": weights, "g": np.zeros(len(weights), dtype=np.int64)})


def _in_memory(w, k):
    return lotpick.sample(w, k, seed=1, method="keys")


def _choice(w, k):
    return lotpick.choice(len(w), k, p=w, seed=1, method="keys")


def _rows(w, k):
    return lotpick.sample_rows(_frame(np.arange(len(w))), k, w, seed=1, method="keys")


def _rows_by(w, k):
    return lotpick.sample_rows(_frame(np.arange(len(w))), k, w, by="g", seed=1, method="keys")


def _dask_array(w, k):
    x = da.ma.masked_array(w.data, mask=w.mask, chunks=2) if np.ma.isMaskedArray(w) \
        else da.from_array(w, chunks=2)
    return lotpick.dask.sample(x, k, seed=1).compute()


def _dask_series(w, k):
    return lotpick.dask.sample(dd.from_pandas(pd.Series(w), npartitions=2), k, seed=1).compute()


def _dask_rows(w, k):
    return lotpick.dask.sample_rows(dd.from_pandas(_frame(w), npartitions=2), k, "w",
                                    seed=1).compute()


def _dask_rows_by(w, k):
    return lotpick.dask.sample_rows(dd.from_pandas(_frame(w), npartitions=2), k, "w", seed=1,
                                    by="g").compute()


# A frame's column or a Series cannot hold a masked array: pandas reads its mask as missing.
_HOLDS_MASKS = {_in_memory, _choice, _rows, _rows_by, _dask_array}
PATHS = [_in_memory, _choice, _rows, _rows_by, _dask_array, _dask_series, _dask_rows, _dask_rows_by]


@pytest.fixture(autouse=True)
def _synchronous():
    with dask.config.set(scheduler="synchronous"):
        yield


@pytest.mark.parametrize("path", PATHS, ids=lambda p: p.__name__.strip("_"))
@pytest.mark.parametrize("case, weights, k, refusal", CASES, ids=[c[0] for c in CASES])
def test_every_path_refuses_as_the_in_memory_call(case, weights, k, refusal, path):
    if np.ma.isMaskedArray(weights) and path not in _HOLDS_MASKS:
        pytest.skip("a pandas column holds no mask")
    with pytest.raises(refusal) as expected:
        _in_memory(weights, k)
    with pytest.raises(refusal) as given:
        path(weights, k)
    assert str(given.value) == str(expected.value)


def test_a_masked_array_is_refused_with_the_way_on():
    with pytest.raises(lotpick.InputWType, match=r"filled\(0\)"):
        lotpick.sample(_MASKED, 1, seed=1)
    assert lotpick.sample(_MASKED.filled(0), 1, seed=1).tolist() != [0]


@pytest.mark.parametrize("path", PATHS, ids=lambda p: p.__name__.strip("_"))
def test_real_weights_of_other_dtypes_still_draw_the_in_memory_row(path):
    for w in (np.array([1, 0, 3, 2]), np.array([True, False, True, True]),
              np.array([1.0, 0.0, 3.0, 2.0], dtype=np.float32)):
        row = path(w, 2)
        drawn = row.index.to_numpy() if isinstance(row, pd.DataFrame) else np.asarray(row)
        assert drawn.tolist() == _in_memory(w, 2).tolist()
