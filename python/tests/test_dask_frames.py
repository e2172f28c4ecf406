"""lotpick.dask over Dask DataFrames: a lazy graph, tasks named lotpick-..., and sample_rows equal
to the in-memory one. Release build only, as the other Dask tests."""

import numpy as np
import pytest

import lotpick
import lotpick.dask

pd = pytest.importorskip("pandas")
dask = pytest.importorskip("dask")
da = pytest.importorskip("dask.array")
dd = pytest.importorskip("dask.dataframe")


def _no_task_may_run(*args, **kwargs):
    raise AssertionError("a task ran while the graph was built")


@pytest.fixture(scope="module")
def frames():
    rng = np.random.default_rng(4)
    n = 5000
    frame = pd.DataFrame({"w": rng.lognormal(0, 2, n), "g": rng.integers(0, 6, n)},
                         index=rng.permutation(n))
    frame.loc[frame.index[::13], "w"] = 0.0
    ddf = dd.from_pandas(frame, npartitions=7, sort=False)
    return ddf, ddf.compute()


def _task_names(collection):
    return {key[0] if isinstance(key, tuple) else key
            for key in collection.__dask_graph__().keys()}


def test_a_series_stays_lazy_and_gives_the_in_memory_row(frames):
    ddf, frame = frames
    with dask.config.set(scheduler=_no_task_may_run):
        row = lotpick.dask.sample(ddf["w"], 50, seed=7)
    ours = {name for name in _task_names(row) if name not in _task_names(ddf["w"])}
    assert ours and all(name.startswith("lotpick-") for name in ours)
    np.testing.assert_array_equal(row.compute(scheduler="threads"),
                                  lotpick.sample(frame["w"].to_numpy(), 50, seed=7,
                                                 method="keys"))


def test_an_array_of_unknown_chunk_sizes_gets_them_in_the_graph(frames):
    _, frame = frames
    w = frame["w"].to_numpy()
    x = da.from_array(w, chunks=600)
    kept = x[x > 0.5]
    assert np.isnan(kept.chunks[0][0])
    np.testing.assert_array_equal(lotpick.dask.sample(kept, 20, seed=3).compute(),
                                  lotpick.sample(w[w > 0.5], 20, seed=3, method="keys"))


def test_array_tasks_are_named_lotpick(frames):
    x = da.from_array(frames[1]["w"].to_numpy(), chunks=1000)
    ours = _task_names(lotpick.dask.sample(x, 5, seed=1)) - _task_names(x)
    assert ours and all(name.startswith("lotpick-") for name in ours)


def test_lotpick_tasks_keep_their_names_after_fusion():
    # Chunks computed in the graph: every chunk is read by several passes, so Dask's optimisation
    # fuses a chunk's own tasks together and none of them with lotpick's, whose names stay.
    x = da.random.RandomState(1).lognormal(0, 2, size=1000, chunks=100) + 1
    row = lotpick.dask.sample(x, 5, seed=1)
    (fused,) = dask.optimize(row)
    names = _task_names(fused)
    ours = {name for name in _task_names(row) if name.startswith("lotpick-")}
    assert ours and {name for name in names if "lotpick-" in name} == ours
    token = row.name.rsplit("-", 1)[1]
    assert f"lotpick-report-{token}" in names and f"lotpick-redo-{token}" in names
    np.testing.assert_array_equal(fused.compute(), row.compute())


@pytest.mark.parametrize("by", [None, "g"])
@pytest.mark.parametrize("partitions, split_every",
                         [(1, None), (7, None), (7, 2), (40, 3), (40, None), (40, 40)])
def test_sample_rows_equals_the_in_memory_sample_rows(frames, by, partitions, split_every):
    ddf, frame = frames
    ddf = ddf.repartition(npartitions=partitions)
    rows = lotpick.dask.sample_rows(ddf, 4, "w", seed=11, by=by, split_every=split_every)
    pd.testing.assert_frame_equal(
        rows.compute(), lotpick.sample_rows(frame, 4, "w", seed=11, method="keys", by=by))


@pytest.mark.parametrize("by", [None, "g"])
def test_sample_rows_stays_lazy_and_names_its_tasks_lotpick(frames, by):
    ddf, frame = frames
    with dask.config.set(scheduler=_no_task_may_run):
        rows = lotpick.dask.sample_rows(ddf, 3, ddf["w"], seed=5, by=by, ignore_index=True)
    assert isinstance(rows, dd.DataFrame) and rows.npartitions == 1
    ours = _task_names(rows) - _task_names(ddf["w"]) - _task_names(ddf)
    assert ours and all(name.startswith("lotpick-") for name in ours)
    expected = lotpick.sample_rows(frame, 3, "w", seed=5, method="keys", by=by)
    pd.testing.assert_frame_equal(rows.compute(), expected.reset_index(drop=True))


def _rows_by_the_core(frame, n, seed, grouped):
    # The whole frame's groups as pandas forms them, drawn by the core in one call.
    from lotpick import _groups, _native
    numbers, labels = _groups.group_numbers(grouped)
    positions, _ = _native.sample_groups(frame["w"].to_numpy(), numbers, len(labels), float(n),
                                         seed=seed)
    return frame.iloc[positions]


@pytest.mark.parametrize("by", [["g", "h"], "level", ["level", "g"]])
@pytest.mark.parametrize("partitions", [1, 7])
def test_sample_rows_takes_columns_and_index_levels_as_groupby_does(frames, by, partitions):
    _, frame = frames
    frame = frame.assign(h=np.arange(len(frame)) % 3 == 0).rename_axis("level")
    frame.index = frame.index % 4
    ddf = dd.from_pandas(frame, npartitions=partitions, sort=False)
    rows = lotpick.dask.sample_rows(ddf, 2, "w", seed=8, by=by, split_every=2)
    pd.testing.assert_frame_equal(rows.compute(),
                                  _rows_by_the_core(frame, 2, 8, frame.groupby(by)))


@pytest.mark.parametrize("sort, dropna", [(True, True), (False, True), (False, False)])
@pytest.mark.parametrize("partitions", [1, 7])
def test_a_dask_groupby_gives_its_groups_in_its_order(frames, sort, dropna, partitions):
    _, frame = frames
    frame = frame.assign(g=frame["g"].where(frame["g"] != 2, np.nan))
    ddf = dd.from_pandas(frame, npartitions=partitions, sort=False)
    rows = lotpick.dask.sample_rows(ddf.groupby("g", sort=sort, dropna=dropna), 2, "w", seed=8,
                                    split_every=2)
    pd.testing.assert_frame_equal(rows.compute(), _rows_by_the_core(
        frame, 2, 8, frame.groupby("g", sort=sort, dropna=dropna)))


@pytest.mark.parametrize("partitions", [1, 3])
def test_a_refused_group_is_known_by_its_label(partitions):
    frame = pd.DataFrame({"w": [1.0, 2, 3, 4, 5], "g": ["x", "y", "x", "y", "z"]},
                         index=list("abcde"))
    ddf = dd.from_pandas(frame, npartitions=partitions, sort=False)
    with pytest.raises(lotpick.KTooLarge) as raised:
        lotpick.dask.sample_rows(ddf, 2, "w", seed=1, by="g").compute()
    with pytest.raises(lotpick.KTooLarge) as in_memory:
        lotpick.sample_rows(frame, 2, "w", seed=1, by="g")
    assert raised.value.group == in_memory.value.group == "z"
    assert str(raised.value) == str(in_memory.value)


@pytest.mark.parametrize("weights, error", [
    ([1.0, 2, np.nan, 4, -5, np.nan, 7], lotpick.NegativeWeight),
    ([1.0, 2, np.nan, 4, 5, np.nan, 7], lotpick.BinaryTreeAlgorithmFailed)])
@pytest.mark.parametrize("partitions, split_every", [(1, None), (3, 2), (7, 2)])
def test_a_refused_row_is_named_by_its_label_without_groups(weights, error, partitions,
                                                            split_every):
    frame = pd.DataFrame({"w": weights}, index=[f"r{i}" for i in range(len(weights))])
    ddf = dd.from_pandas(frame, npartitions=partitions, sort=False)
    with pytest.raises(error) as raised:
        lotpick.dask.sample_rows(ddf, 2, "w", seed=1, split_every=split_every).compute(
            scheduler="sync")
    with pytest.raises(error) as in_memory:
        lotpick.sample_rows(frame, 2, "w", seed=1, method="keys")
    assert str(raised.value) == str(in_memory.value)
    assert "row 'r4'" in str(raised.value) or "row 'r2'" in str(raised.value)


def test_sample_rows_refusals_are_the_in_memory_ones(frames):
    ddf, _ = frames
    with pytest.raises(lotpick.KTooLarge):
        lotpick.dask.sample_rows(ddf, 6000, "w", seed=1).compute()
    with pytest.raises(KeyError):
        lotpick.dask.sample_rows(ddf, 1, "nope", seed=1)
    with pytest.raises(lotpick.InputKType):
        lotpick.dask.sample_rows(ddf, 1.5, "w", seed=1)


def _series_declared_as_100_then_200():
    # A first partition of 150 rows where the divisions speak of 100: a Series' lengths are
    # counted in the graph, so the divisions number nothing.
    parts = [dask.delayed(pd.Series)(np.ones(150)),
             dask.delayed(pd.Series)(np.ones(200), index=np.arange(100, 300))]
    return dd.from_delayed(parts, meta=pd.Series(dtype=float), divisions=[0, 100, 300])


def test_a_series_numbers_its_partitions_by_their_counted_lengths():
    row = lotpick.dask.sample(_series_declared_as_100_then_200(), 200, seed=1).compute()
    assert len(np.unique(row)) == 200
    np.testing.assert_array_equal(row, lotpick.sample(np.ones(350), 200, seed=1, method="keys"))


def test_a_partition_of_another_length_than_counted_is_refused_by_number():
    # A partition computed once for its length and again, differently, for its report (a worker
    # lost in between) gives weights of another length than the one its neighbours count from.
    part = pd.Series(np.ones(150))
    with pytest.raises(lotpick.HostError) as raised:
        lotpick.dask._part_weights(part, 100, np.array([0], dtype=np.uint64), 0)
    assert str(raised.value) == ("partition 0 of the weights holds 150 elements, but its counted "
                                 "length is 100")
