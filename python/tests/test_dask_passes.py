"""lotpick.dask.sample's passes: the in-memory row for every chunking and every bound, the redo
passes when the first bounds keep too few keys, the row in chunks, and small reports."""

import dask
import numpy as np
import pytest

import lotpick
import lotpick.dask
from lotpick import _dask_passes

da = pytest.importorskip("dask.array")

SEED = 13


def _lognormal(n, seed):
    w = np.random.default_rng(seed).lognormal(0, 2, n)
    w[::9] = 0.0
    w[5::1000] = 5e-324
    w[7] = np.inf
    w[8] = np.inf
    return w


def _tied(n, seed):
    """Weights of which every other element's key is one key, 1.0 (each weight its element's
    exponential variate E, so that E / w is exactly 1), and the others' keys lie on either side:
    the k-th key of a sample of about n / 4 falls among the ties, broken by element number."""
    ones = np.ones(n)
    report, _ = lotpick._native.chunk_between(ones, 0, 0, 2**64 - 1, SEED, 1)
    candidates = report[5][np.argsort(report[5][:, 1])]
    field = (candidates[:, 0] >> np.uint64(52)).astype(np.int64)
    fraction = candidates[:, 0] & np.uint64(2**52 - 1)
    exponential = np.ldexp((fraction | np.uint64(2**52)).astype(np.float64), field - 1080 - 52)
    w = np.random.default_rng(seed).lognormal(0, 1, n)
    w[::2] = exponential[::2]
    return w


WEIGHTS = {"lognormal": _lognormal(60_001, 3), "tied": _tied(20_000, 4)}
CASES = [("lognormal", 1), ("lognormal", 2), ("lognormal", 300), ("lognormal", 20_000),
         ("lognormal", int(np.count_nonzero(WEIGHTS["lognormal"]))), ("lognormal", 0),
         ("tied", 5000), ("tied", 12_000)]
CHUNKINGS = {"one": -1, "even": 6000, "uneven": (1, 4095, 4097, 7), "tiny": 997}


def _chunks(name, n):
    chunks = CHUNKINGS[name]
    if isinstance(chunks, tuple):
        return chunks + (n - sum(chunks),)
    return chunks


def _chunks_of(name, n):
    return da.empty(n, chunks=_chunks(name, n)).chunks[0]


def _expected(name, k):
    return lotpick.sample(WEIGHTS[name], k, seed=SEED, method="keys")


def _sample(x, k, row_chunks=None, scale=_dask_passes.SCALE, split_every=None):
    return lotpick.dask._sample(x, k, SEED, "keys", 1, split_every, row_chunks, scale)


@pytest.mark.parametrize("chunking", CHUNKINGS)
@pytest.mark.parametrize("name, k", CASES)
@pytest.mark.parametrize("scale", [_dask_passes.SCALE, 0.5, 0.001],
                         ids=["shares", "half-shares", "too-few"])
def test_every_chunking_and_every_share_gives_the_in_memory_row(name, k, chunking, scale):
    w = WEIGHTS[name]
    x = da.from_array(w, chunks=_chunks(chunking, len(w)))
    row = _sample(x, k, scale=scale).compute(scheduler="sync")
    np.testing.assert_array_equal(row, _expected(name, k))


@pytest.mark.parametrize("chunking", ["one", "uneven", "tiny"])
@pytest.mark.parametrize("name, k", CASES)
@pytest.mark.parametrize("row_chunks", [1, 7, 1000, 10**9])
def test_the_row_in_chunks_holds_the_in_memory_row(name, k, chunking, row_chunks):
    if k // row_chunks * len(_chunks_of(chunking, len(WEIGHTS[name]))) > 20_000:
        pytest.skip("a task for each row chunk and chunk of the weights: too many to run here")
    w = WEIGHTS[name]
    x = da.from_array(w, chunks=_chunks(chunking, len(w)))
    row = _sample(x, k, row_chunks=row_chunks, scale=0.5)
    sizes = [row_chunks] * (k // row_chunks) + ([k % row_chunks] if k % row_chunks else [])
    assert row.chunks == (tuple(sizes or [0]),)
    np.testing.assert_array_equal(row.compute(scheduler="sync"), _expected(name, k))


def _computed(row, key_name):
    """The values of the graph's tasks whose names begin with key_name."""
    graph = dict(row.__dask_graph__())
    keys = [key for key in graph if str(key).startswith(key_name)
            or isinstance(key, tuple) and key[0].startswith(key_name)]
    return dict(zip(keys, dask.get(graph, keys)))


def _by_part(row, name):
    return {key[1]: stage for key, stage in _computed(row, name).items() if isinstance(key, tuple)}


def test_shares_that_reach_the_kth_need_no_redo():
    x = da.from_array(WEIGHTS["lognormal"], chunks=6000)
    row = _sample(x, 2000)
    assert list(_computed(row, "lotpick-redo-keys-").values()) == [None]
    assert all(stage.count == 0 for stage in _by_part(row, "lotpick-redo-").values())


def _held_up_to(candidates, last):
    keys, numbers = candidates[:, 0].astype(object), candidates[:, 1].astype(object)
    return sum(1 for key, number in zip(keys, numbers) if (key, number) <= last)


@pytest.mark.parametrize("scale", [0.5, 0.001])
def test_shares_short_of_the_kth_are_redone_up_to_it(scale):
    # Half shares: some parts' bounds lie below the k-th reported candidate, and those parts
    # report up to it. Shares so small that the parts report fewer than k: each reports up to its
    # k smallest.
    x = da.from_array(WEIGHTS["lognormal"], chunks=6000)
    row = _sample(x, 2000, scale=scale)
    first = _by_part(row, "lotpick-report-")
    (redo,) = _computed(row, "lotpick-redo-keys-").values()
    redone = _by_part(row, "lotpick-redo-")
    reported = sum(stage.count for stage in first.values())
    if reported < 2000:
        assert redo == _dask_passes._EVERY
    else:
        runs = [stage.report[5] for stage in first.values()]
        assert 2000 <= sum(_held_up_to(run, redo) for run in runs) <= 2000
    for i, stage in first.items():
        again = redone[i].report[5]
        if stage.bound is None or stage.bound >= redo:
            assert len(again) == 0
        else:
            assert len(again) > 0 and all(
                stage.bound < (int(key), int(number)) <= redo for key, number in again)
    np.testing.assert_array_equal(row.compute(scheduler="sync"), _expected("lognormal", 2000))


def test_heavy_weights_in_one_chunk_are_found_by_the_redo():
    # The k smallest keys all lie in one chunk, whose share of k is a tenth: its bound lies below
    # the k-th reported, and the redo brings its next ones.
    w = np.ones(60_000)
    w[6000:12_000] = 1e6
    x = da.from_array(w, chunks=6000)
    row = _sample(x, 3000)
    (redo,) = _computed(row, "lotpick-redo-keys-").values()
    assert redo is not None
    expected = lotpick.sample(w, 3000, seed=SEED, method="keys")
    assert (expected >= 6000).all() and (expected < 12_000).all()
    np.testing.assert_array_equal(row.compute(scheduler="sync"), expected)
    np.testing.assert_array_equal(_sample(x, 3000, row_chunks=700).compute(scheduler="sync"),
                                  expected)


def test_each_report_holds_about_its_share_of_k():
    # 10^6 weights in 10 chunks, k = 5 * 10^4: each report holds its share of k (5000) and four
    # times its root (283), rather than k each.
    w = np.random.default_rng(5).random(10**6)
    x = da.from_array(w, chunks=10**5)
    row = lotpick.dask.sample(x, 50_000, seed=SEED)
    assert [stage.count for stage in _by_part(row, "lotpick-report-").values()] == [5283] * 10


@pytest.mark.parametrize("weights, k, error", [
    ([1.0, -2.0, 0.0, 4.0], 2, lotpick.NegativeWeight),
    ([1.0, 0.0, 0.0, 3.0], 3, lotpick.PosWeights),
    ([1.0, np.nan, 2.0, 4.0], 1, lotpick.BinaryTreeAlgorithmFailed),
    ([1.0, 1.0], 3, lotpick.KTooLarge),
], ids=["negative", "positives", "nan", "k>n"])
@pytest.mark.parametrize("row_chunks", [None, 1])
def test_refusals_and_their_detail_are_the_in_memory_ones(weights, k, error, row_chunks):
    w = np.array(weights)
    with pytest.raises(error) as in_memory:
        lotpick.sample(w, k, seed=SEED, method="keys")
    with pytest.raises(error) as chunked:
        _sample(da.from_array(w, chunks=1), k, row_chunks=row_chunks).compute(scheduler="sync")
    assert str(chunked.value) == str(in_memory.value)


@pytest.mark.parametrize("row_chunks", [0, -3, 2.5, True, "10"])
def test_row_chunks_must_be_a_positive_int(row_chunks):
    with pytest.raises(ValueError, match="row_chunks"):
        lotpick.dask.sample(da.ones(10, chunks=5), 3, seed=1, row_chunks=row_chunks)


def test_row_chunks_of_an_unknown_length_and_a_series():
    dd = pytest.importorskip("dask.dataframe")
    pd = pytest.importorskip("pandas")
    w = WEIGHTS["lognormal"]
    x = da.from_array(w, chunks=7000)
    unknown = x[x >= 0]  # every element, in chunks of unknown sizes
    row = lotpick.dask.sample(unknown, 500, seed=SEED, row_chunks=64)
    assert row.chunks[0][0] == 64 and sum(row.chunks[0]) == 500
    np.testing.assert_array_equal(row.compute(scheduler="sync"), _expected("lognormal", 500))
    series = dd.from_pandas(pd.Series(w), npartitions=6)
    row = lotpick.dask.sample(series, 500, seed=SEED, row_chunks=100)
    np.testing.assert_array_equal(row.compute(scheduler="sync"), _expected("lognormal", 500))


def test_bands_of_row_chunks_take_the_keys_band_by_band(monkeypatch):
    # Bands of a few candidates, so that a small row takes many: each band's tasks read every
    # chunk again for the keys between the band's brackets.
    monkeypatch.setattr(_dask_passes, "_BAND_CANDIDATES", 3000)
    w = WEIGHTS["lognormal"]
    x = da.from_array(w, chunks=6000)
    row = _sample(x, 20_000, row_chunks=1000)
    graph = dict(row.__dask_graph__())
    bands = {key[0] for key in graph if isinstance(key, tuple) and key[0].startswith("lotpick-band-")}
    assert len(bands) == 7  # 20 row chunks, 3 a band
    for j in range(20):
        token = row.name.rsplit('-', 1)[1]
        needs = dask.core.get_dependencies(graph, (row.name, j))
        assert {key[0] for key in needs} == {f"lotpick-piece-{token}"}
        for piece in needs:
            assert {key[0] for key in dask.core.get_dependencies(graph, piece)} == {
                f"lotpick-band-{j // 3}-{token}"}
    np.testing.assert_array_equal(row.compute(scheduler="sync"), _expected("lognormal", 20_000))


def test_a_row_chunk_merges_only_its_own_ranks():
    # Each row chunk's pieces hold its ranks and the brackets' slack, not the row.
    w = np.random.default_rng(6).random(200_000)
    x = da.from_array(w, chunks=20_000)
    row = _sample(x, 50_000, row_chunks=5000)
    pieces = _computed(row, "lotpick-band-")
    for band in pieces.values():
        for run, _ in band:
            assert len(run) < 5000 * 2 // 10 + 5000 // 4 + 100
    np.testing.assert_array_equal(row.compute(scheduler="sync"),
                                  lotpick.sample(w, 50_000, seed=SEED, method="keys"))


def test_a_row_too_long_for_one_task_comes_in_chunks(monkeypatch):
    # Past the longest row that one task merges, the row comes in row chunks, which the client
    # joins when it computes the row.
    monkeypatch.setattr(_dask_passes, "ONE_TASK_ROW", 5000)
    monkeypatch.setattr(_dask_passes, "LONG_ROW_CHUNK", 1500)
    w = WEIGHTS["lognormal"]
    row = lotpick.dask.sample(da.from_array(w, chunks=7000), 20_000, seed=SEED)
    assert row.chunks == ((1500,) * 13 + (500,),)
    np.testing.assert_array_equal(row.compute(scheduler="sync"), _expected("lognormal", 20_000))
    assert lotpick.dask.sample(da.from_array(w, chunks=7000), 5000, seed=SEED).chunks == \
        ((5000,),)
