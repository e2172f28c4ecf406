"""lotpick.dask.sample: the in-memory keys row for every chunking, on a cluster of worker
processes too. Run in the release build only: the cluster's processes do not load the sanitizers'
run-time libraries."""

import dask
import numpy as np
import pytest

import lotpick
import lotpick.dask

da = pytest.importorskip("dask.array")
dd = pytest.importorskip("dask.dataframe")
distributed = pytest.importorskip("distributed")
pd = pytest.importorskip("pandas")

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
@pytest.mark.parametrize("split_every", [None, 2, 3])
def test_every_chunking_gives_the_in_memory_row(weights, expected, chunks, split_every):
    x = da.from_array(weights, chunks=chunks)
    row = lotpick.dask.sample(x, K, seed=21, split_every=split_every).compute(scheduler="threads")
    assert row.dtype == np.int64
    np.testing.assert_array_equal(row, expected)


@pytest.mark.parametrize("row_chunks", [None, 300])
@pytest.mark.parametrize("chunks", CHUNKINGS, ids=["one", "even", "uneven"])
def test_each_chunks_tasks_need_their_chunk_and_small_values_alone(weights, chunks, row_chunks):
    # A chunk's first report needs the chunk alone; its later passes the chunk, one small value
    # (the redo or the brackets) and, for the redo, the chunk's own report, made where the chunk
    # lies: the scheduler runs them all where the chunk lies.
    x = da.from_array(weights, chunks=chunks).persist(scheduler="threads")
    graph = dict(lotpick.dask.sample(x, K, seed=21, row_chunks=row_chunks).__dask_graph__())
    small = ("lotpick-redo-keys-", "lotpick-brackets-")
    passes = ("lotpick-report-", "lotpick-redo-", "lotpick-band-")
    reading = [key for key in graph if isinstance(key, tuple) and key[0].startswith(passes)]
    reports = {key[1]: key for key in reading if key[0].startswith(passes[0])}
    assert sorted(reports) == list(range(x.numblocks[0]))
    for key in reading:
        needs = dask.core.get_dependencies(graph, key) - {(x.name, key[1])}
        assert (x.name, key[1]) in dask.core.get_dependencies(graph, key)
        if key[0].startswith(passes[1]):
            assert reports[key[1]] in needs
            needs.discard(reports[key[1]])
        assert all(str(other).startswith(small) for other in needs), key
        assert len(needs) == (0 if key[0].startswith(passes[0]) else 1)


def test_the_last_reports_reach_the_check_without_a_merge_between(weights):
    # 20 reports, 16 at a time: the first 16 are merged, the last 4 go to the checking task.
    row = lotpick.dask.sample(da.from_array(weights, chunks=5001), K, seed=21, split_every=16)
    graph = dict(row.__dask_graph__())
    (check,) = [key for key in graph if str(key).startswith("lotpick-check-")]
    inputs = dask.core.get_dependencies(graph, check)
    reports = sorted(key[1] for key in inputs if key[0].startswith("lotpick-report-"))
    merges = [key for key in inputs if key[0].startswith("lotpick-combine-")]
    assert reports == [16, 17, 18, 19] and len(merges) == 1
    np.testing.assert_array_equal(row.compute(scheduler="threads"), lotpick.sample(
        weights, K, seed=21, method="keys"))


@pytest.mark.parametrize("split_every", [0, 1, 2.0])
def test_split_every_below_two_is_refused(weights, split_every):
    with pytest.raises(ValueError, match="split_every"):
        lotpick.dask.sample(da.from_array(weights, chunks=1000), K, seed=21,
                            split_every=split_every)


@pytest.mark.parametrize("workers", [2, 3])
def test_a_cluster_of_worker_processes_gives_the_in_memory_row(weights, expected, workers):
    # Without stealing, a task runs where the scheduler first put it; with a bandwidth of a byte a
    # second, the scheduler reckons any transfer to cost more than any wait, so it puts a chunk's
    # tasks where the chunk lies however long the tasks take on this machine.
    with dask.config.set({"distributed.scheduler.work-stealing": False,
                          "distributed.scheduler.bandwidth": 1}), \
            distributed.LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                                  memory_limit="1GiB", dashboard_address=None,
                                  death_timeout=60) as cluster, \
            distributed.Client(cluster, timeout=60) as client:
        for chunks in CHUNKINGS:
            x = da.from_array(weights, chunks=chunks)
            row = client.compute(lotpick.dask.sample(x, K, seed=21)).result(timeout=120)
            np.testing.assert_array_equal(row, expected)
        # Each chunk's passes run on the worker that holds the chunk: chunks of 4 MB, whose
        # moving the scheduler reckons to cost more than waiting for the worker that holds them.
        large = np.random.default_rng(3).random(2**22)
        x = client.persist(da.from_array(large, chunks=2**19))
        distributed.wait(x)
        holders = {key: set(at) for key, at in client.who_has(x).items()}
        with distributed.get_task_stream(client) as stream:
            row = client.compute(lotpick.dask.sample(x, K, seed=21)).result(timeout=120)
        np.testing.assert_array_equal(row, lotpick.sample(large, K, seed=21, method="keys"))
        # A chunk's report needs the chunk alone; its redo fetches the small redo value at most.
        for name in ("lotpick-report-", "lotpick-redo-"):
            tasks = [task for task in stream.data if name in str(task["key"])
                     and "redo-keys" not in str(task["key"])]
            assert len(tasks) == x.numblocks[0]
            for task in tasks:
                index = int(str(task["key"]).rstrip(")").rsplit(",", 1)[1])
                assert task["worker"] in holders[str((x.name, index))]
                fetched = [step for step in task["startstops"] if step["action"] != "compute"]
                assert len(fetched) <= (0 if name == "lotpick-report-" else 1)
        # A frame's rows, by groups too, with reports and missing values carried between workers.
        frame = pd.DataFrame({"w": weights[:5000], "g": np.arange(5000) % 7})
        ddf = dd.from_pandas(frame, npartitions=5)
        for by in (None, "g"):
            rows = client.compute(lotpick.dask.sample_rows(ddf, 3, "w", seed=21, by=by))
            pd.testing.assert_frame_equal(rows.result(timeout=120), lotpick.sample_rows(
                frame, 3, "w", seed=21, method="keys", by=by))
        frame["w"] = pd.array(frame["w"], dtype="Float64")
        frame.loc[3000, "w"] = pd.NA
        with pytest.raises(ValueError, match=r"missing value at position 3000 \(of 5000\)"):
            client.compute(lotpick.dask.sample_rows(dd.from_pandas(frame, npartitions=5), 3, "w",
                                                    seed=21, by="g")).result(timeout=120)
        # A refusal on a worker reaches the client as the package's own exception.
        bad = da.from_array(np.array([1.0, -1.0, 2.0]), chunks=1)
        with pytest.raises(lotpick.NegativeWeight):
            client.compute(lotpick.dask.sample(bad, 1, seed=21)).result(timeout=120)


@pytest.mark.parametrize("row_chunks", [None, 300])
def test_a_worker_killed_mid_run_still_gives_the_exact_row(row_chunks):
    # The last chunk waits for a gate; once another chunk's report is held by a worker, that
    # worker is killed, and only then is the gate opened: the lost results are made
    # again, on the worker that the nanny restarts or on the other one, and the row is the same.
    import os
    import signal
    import time

    size, chunks, gate = 20_000, 6, "lotpick-test-gate"

    def chunk(i):
        if i == chunks - 1:
            distributed.Event(gate).wait(timeout=300)
        return np.random.default_rng(i).lognormal(0, 2, size)

    def held_samples(dask_scheduler):
        return [sorted(ws.address for ws in ts.who_has) for key, ts in dask_scheduler.tasks.items()
                if "lotpick-report-" in str(key) and ts.state == "memory"]

    parts = [da.from_delayed(dask.delayed(chunk, pure=True)(i), shape=(size,), dtype=float)
             for i in range(chunks)]
    x = da.concatenate(parts)
    expected = lotpick.sample(np.concatenate([np.random.default_rng(i).lognormal(0, 2, size)
                                              for i in range(chunks)]), K, seed=21, method="keys")
    with distributed.LocalCluster(n_workers=2, threads_per_worker=2, processes=True,
                                  memory_limit="1GiB", dashboard_address=None,
                                  death_timeout=60) as cluster, \
            distributed.Client(cluster, timeout=60) as client:
        future = client.compute(lotpick.dask.sample(x, K, seed=21, row_chunks=row_chunks))
        deadline = time.monotonic() + 300  # against a hang only
        while not (held := client.run_on_scheduler(held_samples)):
            assert time.monotonic() < deadline, "no chunk's report was ever held"
            time.sleep(0.05)
        victim = held[0][0]
        os.kill(client.run(os.getpid, workers=[victim])[victim], signal.SIGKILL)
        while victim in client.scheduler_info()["workers"]:
            assert time.monotonic() < deadline, "the killed worker stayed"
            time.sleep(0.05)
        distributed.Event(gate, client=client).set()
        np.testing.assert_array_equal(future.result(timeout=300), expected)


@pytest.mark.parametrize("weights_, k, error", [
    ([1.0, 0.0, 0.0], 2, lotpick.PosWeights),
    ([1.0, np.nan, 0.0], 1, lotpick.BinaryTreeAlgorithmFailed),
    ([1.0, 1.0], 3, lotpick.KTooLarge),
    ([1.0, 1.0], 0.5, lotpick.InputKType),
], ids=["positives", "nan", "k>n", "fraction"])
def test_refusals_are_the_in_memory_ones(weights_, k, error):
    with pytest.raises(error):
        lotpick.dask.sample(da.from_array(np.array(weights_), chunks=1), k, seed=1).compute(
            scheduler="threads")


def test_without_a_seed_the_default_stream_gives_it(weights):
    seed = lotpick.reseed()
    first = lotpick.dask.sample(da.from_array(weights, chunks=7000), 10).compute()
    lotpick.reseed(seed)
    np.testing.assert_array_equal(first, lotpick.sample(weights, 10, method="keys"))


def test_an_empty_sample_and_a_numpy_input(weights, expected):
    empty = lotpick.dask.sample(da.from_array(weights, chunks=1000), 0, seed=1)
    assert empty.compute().shape == (0,)
    np.testing.assert_array_equal(lotpick.dask.sample(weights, K, seed=21).compute(), expected)


def test_a_dask_frame_is_no_weight_vector(weights):
    frame = dd.from_pandas(pd.DataFrame({"w": weights}), npartitions=3)
    with dask.config.set(scheduler="synchronous"), pytest.raises(TypeError, match="DataFrame"):
        lotpick.dask.sample(frame, 1, seed=1)


def _raised(call):
    with pytest.raises(lotpick.Error) as raised:
        call()
    return raised.value


@pytest.mark.parametrize("weights_, k, chunks, error", [
    # NaN in the first chunk, a negative weight in the last: the negative weight wins, as in
    # memory, whichever chunk's task ends first.
    (np.concatenate([[np.nan], np.ones(39_998), [-1.0]]), 10, 1000, lotpick.NegativeWeight),
    (np.concatenate([[np.nan], np.ones(498), [-1.0]]), 10, 1, lotpick.NegativeWeight),
    (np.array([1.0, 0.0, 0.0, 0.0]), 2, 1, lotpick.PosWeights),
    (np.array([1.0, -0.0, -1e-300, -2.0]), 1, 1, lotpick.NegativeWeight),
    (np.array([1.0, 2.0, 3.0]), 4, 2, lotpick.KTooLarge),
    # Too few positive weights in chunks before a NaN: the in-memory call's error all the same.
    (np.array([1.0, 0.0, 0.0, np.nan]), 2, 1, None),
], ids=["nan-first-negative-last", "nan-first-negative-last-chunks-of-1", "positives",
        "first-negative", "k>n", "positives-then-nan"])
def test_an_error_is_the_in_memory_one_with_its_detail_line(weights_, k, chunks, error):
    x = da.from_array(weights_, chunks=chunks)
    expected = _raised(lambda: lotpick.sample(weights_, k, seed=1, method="keys"))
    if error is not None:
        assert type(expected) is error
        assert len(expected.message.split("\n")) == 2, expected.message
    for _ in range(5):
        got = _raised(lambda: lotpick.dask.sample(x, k, seed=1).compute(scheduler="threads"))
        assert type(got) is type(expected)
        assert got.message == expected.message


def test_unknown_chunk_sizes_are_computed_in_the_graph(weights, expected):
    x = da.from_array(np.concatenate([weights, [0.5] * 10]), chunks=10_000)
    selected = x[x > 1.0]
    unknown = lotpick.dask.sample(selected, 10, seed=21).compute()
    selected.compute_chunk_sizes()
    np.testing.assert_array_equal(unknown, lotpick.dask.sample(selected, 10, seed=21).compute())
    np.testing.assert_array_equal(
        lotpick.dask.sample(selected, 10, seed=21).compute(),
        lotpick.sample(selected.compute(), 10, seed=21, method="keys"))


@pytest.mark.parametrize("weights_, options, error", [
    (np.array([1.0, 2.0]) + 0j, {}, lotpick.InputWType),
    (np.array(["1", "2"]), {}, lotpick.InputWType),
    (np.array([1.0, 2.0]), {"threads": 0}, ValueError),
], ids=["complex", "text", "no-threads"])
def test_what_the_in_memory_call_refuses_up_front_is_refused_when_the_graph_is_built(
        weights_, options, error):
    with pytest.raises(error) as raised:
        lotpick.dask.sample(da.from_array(weights_, chunks=1), 1, seed=1, **options)
    with pytest.raises(error) as in_memory:
        lotpick.sample(weights_, 1, seed=1, method="keys", **options)
    assert type(raised.value) is type(in_memory.value)
    assert str(raised.value) == str(in_memory.value)


def _declared_as_100(held):
    # A chunk whose task gives `held` ones where the array declares 100, before two true chunks.
    return da.concatenate([da.from_delayed(dask.delayed(np.ones)(held), shape=(100,), dtype=float),
                           da.ones(200, chunks=100)])


@pytest.mark.parametrize("held", [150, 50], ids=["longer", "shorter"])
def test_a_chunk_of_another_length_than_declared_is_refused_by_number(held):
    # Numbered from the declared sizes, a longer first chunk overlaps the next and its elements
    # are drawn twice; a shorter one leaves numbers that no element has.
    with pytest.raises(lotpick.HostError) as raised:
        lotpick.dask.sample(_declared_as_100(held), 200, seed=1).compute(scheduler="threads")
    assert str(raised.value) == (f"chunk 0 of the weights holds {held} elements, but its declared "
                                 "size is 100")


@pytest.mark.parametrize("name", ["sample", "sample_rows"])
def test_the_type_stub_has_each_functions_parameters(name):
    import ast
    import inspect
    import os
    stub = os.path.join(os.path.dirname(lotpick.dask.__file__), "dask.pyi")
    with open(stub, encoding="utf-8") as source:
        tree = ast.parse(source.read())
    (node,) = [n for n in tree.body if isinstance(n, ast.FunctionDef) and n.name == name]
    stubbed = [(a.arg, "positional") for a in node.args.args] + \
        [(a.arg, "keyword") for a in node.args.kwonlyargs]
    given = [(p.name, "keyword" if p.kind is p.KEYWORD_ONLY else "positional")
             for p in inspect.signature(getattr(lotpick.dask, name)).parameters.values()]
    assert stubbed == given
