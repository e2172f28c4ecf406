"""lotpick.dask.sample: the in-memory keys row for every chunking, on a cluster of worker
processes too. Run in the release build only: the cluster's processes do not load the sanitizers'
run-time libraries."""

import numpy as np
import pytest

import lotpick
import lotpick.dask

da = pytest.importorskip("dask.array")
distributed = pytest.importorskip("distributed")

N = 100_003
K = 1000


@pytest.fixture(scope="module")
def weights():
    w = np.random.default_rng(8).lognormal(0, 2, N)
    w[::11] = 0.0
    w[5] = np.inf
    w[6] = 5e-324
    return w


@pytest.fixture(scope="module")
def expected(weights):
    return lotpick.sample(weights, K, seed=21, method="keys")


CHUNKINGS = [N, 10_000, (1, 4095, 4097, N - 8193)]


@pytest.mark.parametrize("chunks", CHUNKINGS, ids=["one", "even", "uneven"])
@pytest.mark.parametrize("split_every", [None, 2])
def test_every_chunking_gives_the_in_memory_row(weights, expected, chunks, split_every):
    x = da.from_array(weights, chunks=chunks)
    row = lotpick.dask.sample(x, K, 21, split_every=split_every).compute(scheduler="threads")
    assert row.dtype == np.int64
    np.testing.assert_array_equal(row, expected)


@pytest.mark.parametrize("workers", [2, 3])
def test_a_cluster_of_worker_processes_gives_the_in_memory_row(weights, expected, workers):
    with distributed.LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                                  memory_limit="1GiB", dashboard_address=None,
                                  death_timeout=60) as cluster, \
            distributed.Client(cluster, timeout=60) as client:
        for chunks in CHUNKINGS:
            x = da.from_array(weights, chunks=chunks)
            row = client.compute(lotpick.dask.sample(x, K, 21)).result(timeout=120)
            np.testing.assert_array_equal(row, expected)
        # A refusal on a worker reaches the client as the package's own exception.
        bad = da.from_array(np.array([1.0, -1.0, 2.0]), chunks=1)
        with pytest.raises(lotpick.NegativeWeight):
            client.compute(lotpick.dask.sample(bad, 1, 21)).result(timeout=120)


@pytest.mark.parametrize("weights_, k, error", [
    ([1.0, 0.0, 0.0], 2, lotpick.PosWeights),
    ([1.0, np.nan, 0.0], 1, lotpick.BinaryTreeAlgorithmFailed),
    ([1.0, 1.0], 3, lotpick.KTooLarge),
    ([1.0, 1.0], 0.5, lotpick.InputKType),
], ids=["positives", "nan", "k>n", "fraction"])
def test_refusals_are_the_in_memory_ones(weights_, k, error):
    with pytest.raises(error):
        lotpick.dask.sample(da.from_array(np.array(weights_), chunks=1), k, 1).compute(
            scheduler="threads")


def test_without_a_seed_the_default_stream_gives_it(weights):
    seed = lotpick.reseed()
    first = lotpick.dask.sample(da.from_array(weights, chunks=7000), 10).compute()
    lotpick.reseed(seed)
    np.testing.assert_array_equal(first, lotpick.sample(weights, 10, method="keys"))


def test_an_empty_sample_and_a_numpy_input(weights, expected):
    assert lotpick.dask.sample(da.from_array(weights, chunks=1000), 0, 1).compute().shape == (0,)
    np.testing.assert_array_equal(lotpick.dask.sample(weights, K, 21).compute(), expected)


def test_unknown_chunk_sizes_are_refused_with_the_remedy(weights, expected):
    x = da.from_array(np.concatenate([weights, [0.5] * 10]), chunks=10_000)
    selected = x[x > 1.0]
    with pytest.raises(ValueError, match=r"compute_chunk_sizes\(\)"):
        lotpick.dask.sample(selected, 10, 21)
    selected.compute_chunk_sizes()
    np.testing.assert_array_equal(
        lotpick.dask.sample(selected, 10, 21).compute(),
        lotpick.sample(selected.compute(), 10, seed=21, method="keys"))
