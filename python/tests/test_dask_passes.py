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


def _sample(x, k, row_chunks=None, scales=_dask_passes.SCALES, split_every=None):
    return lotpick.dask._sample(x, k, SEED, "keys", 1, split_every, row_chunks, scales)


@pytest.mark.parametrize("chunking", CHUNKINGS)
@pytest.mark.parametrize("name, k", CASES)
@pytest.mark.parametrize("scales", [_dask_passes.SCALES, (0.01, 0.5), (0.001, 0.002)],
                         ids=["bounds", "redo-once", "redo-twice"])
def test_every_chunking_and_every_bound_gives_the_in_memory_row(name, k, chunking, scales):
    w = WEIGHTS[name]
    x = da.from_array(w, chunks=_chunks(chunking, len(w)))
    row = _sample(x, k, scales=scales).compute(scheduler="sync")
    np.testing.assert_array_equal(row, _expected(name, k))


@pytest.mark.parametrize("chunking", ["one", "uneven", "tiny"])
@pytest.mark.parametrize("name, k", CASES)
@pytest.mark.parametrize("row_chunks", [1, 7, 1000, 10**9])
def test_the_row_in_chunks_holds_the_in_memory_row(name, k, chunking, row_chunks):
    if k // row_chunks * len(_chunks_of(chunking, len(WEIGHTS[name]))) > 20_000:
        pytest.skip("a task for each row chunk and chunk of the weights: too many to run here")
    w = WEIGHTS[name]
    x = da.from_array(w, chunks=_chunks(chunking, len(w)))
    row = _sample(x, k, row_chunks=row_chunks, scales=(0.5, 1.0))
    sizes = [row_chunks] * (k // row_chunks) + ([k % row_chunks] if k % row_chunks else [])
    assert row.chunks == (tuple(sizes or [0]),)
    np.testing.assert_array_equal(row.compute(scheduler="sync"), _expected(name, k))


def _computed(row, key_name):
    """The values of the graph's tasks whose names begin with key_name."""
    graph = dict(row.__dask_graph__())
    keys = [key for key in graph if str(key).startswith(key_name)
            or isinstance(key, tuple) and key[0].startswith(key_name)]
    return dict(zip(keys, dask.get(graph, keys)))


@pytest.fixture
def exact_bounds(monkeypatch):
    """Each chunk's sample holds every key of the chunk: its bound is its share of k exactly."""
    monkeypatch.setattr(_dask_passes, "_LOCAL_EVERY", 1)


def test_first_bounds_that_keep_too_few_are_redone_above_the_least(exact_bounds):
    w = WEIGHTS["lognormal"]
    x = da.from_array(w, chunks=6000)
    # Each chunk's bound keeps its share of k and four standard errors of it: no redo is needed;
    # a tenth of each share leaves the redo the rest.
    plain = _sample(x, 2000)
    assert list(_computed(plain, "lotpick-redo-keys-").values()) == [None]
    small = _sample(x, 2000, scales=(0.1, 2.0))
    first = _computed(small, "lotpick-report-").values()
    least = min(stage.bound for stage in first if stage.report[0] > 0)
    held = sum(int((stage.report[5][:, 0] <= np.uint64(least)).sum()) for stage in first)
    (redo,) = _computed(small, "lotpick-redo-keys-").values()
    assert redo == (least, 2000 - held) and held < 2000
    np.testing.assert_array_equal(small.compute(scheduler="sync"), _expected("lognormal", 2000))


def test_a_redo_bound_that_keeps_too_few_takes_each_chunks_smallest_above_the_least(
        exact_bounds):
    # The redo's bound no larger than the first: each chunk gives its smallest above the least
    # bound, as many as the row still wants, less those it gave already.
    w = WEIGHTS["lognormal"]
    x = da.from_array(w, chunks=6000)
    row = _sample(x, 2000, scales=(0.1, 0.1))
    first = {key[1]: stage for key, stage in _computed(row, "lotpick-report-").items()}
    (redo,) = _computed(row, "lotpick-redo-keys-").values()
    least, wanted = redo
    redone = {key[1]: stage for key, stage in _computed(row, "lotpick-redo-").items()
              if isinstance(key, tuple)}
    assert sorted(redone) == list(range(x.numblocks[0]))
    for i in range(x.numblocks[0] - 1):  # the last chunk holds one weight
        given = int((first[i].report[5][:, 0] > np.uint64(least)).sum())
        assert redone[i].count == wanted - given
        assert (redone[i].report[5][:, 0] > np.uint64(first[i].bound)).all()
    np.testing.assert_array_equal(row.compute(scheduler="sync"), _expected("lognormal", 2000))


def test_each_report_holds_about_its_share_of_k():
    # 10^6 weights in 10 chunks, k = 5 * 10^4: each report holds its share of k (5000) and the
    # margins of its bound (four standard errors of its count and of its sample, and 16 sampled
    # keys: about 2400), where each chunk used to keep k.
    w = np.random.default_rng(5).random(10**6)
    x = da.from_array(w, chunks=10**5)
    row = lotpick.dask.sample(x, 50_000, seed=SEED)
    counts = [stage.count for stage in _computed(row, "lotpick-report-").values()]
    assert 50_000 <= sum(counts) <= 80_000 and max(counts) <= 10_000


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


def test_a_long_row_of_one_chunk_is_joined_from_row_chunks(monkeypatch):
    # Past the longest row that one task merges, the one chunk is joined from row chunks.
    monkeypatch.setattr(_dask_passes, "ONE_TASK_ROW", 5000)
    monkeypatch.setattr(_dask_passes, "_JOINED_CHUNK", 1500)
    w = WEIGHTS["lognormal"]
    row = lotpick.dask.sample(da.from_array(w, chunks=7000), 20_000, seed=SEED)
    assert row.chunks == ((20_000,),) and row.name.startswith("lotpick-sample-")
    graph = dict(row.__dask_graph__())
    assert len([key for key in graph if str(key).startswith("('lotpick-row-")]) == 14
    np.testing.assert_array_equal(row.compute(scheduler="sync"), _expected("lognormal", 20_000))
