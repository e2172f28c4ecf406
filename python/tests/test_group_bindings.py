"""_native's groups: sample_groups against the per-group reports that sample_rows(by=) draws from,
the partitioned form against sample_groups, and the refusals raised with their group."""

import pickle

import numpy as np
import pytest

import lotpick
from lotpick import _native

SEED = 12345


def random_frame(rng, rows, groups):
    w = rng.lognormal(0, 1, rows)
    w[rng.random(rows) < 0.1] = 0.0
    group = rng.integers(0, groups, rows)
    group[rng.random(rows) < 0.05] = -1
    return w, group


def per_group_rows(w, group, groups, k):
    """The rows of each group's report, group by group, as sample_rows(by=) draws them."""
    drawn = []
    for g in range(groups):
        at = np.flatnonzero(group == g)
        report = _native.group_report(w[at], at.astype(np.uint64), k, SEED)
        drawn.append(_native.finish_group(report, int(at[0]), len(w), k, 1))
    return np.concatenate(drawn)


@pytest.mark.parametrize("threads", [1, 3, None])
def test_rows_are_those_of_each_groups_report(threads):
    w, group = random_frame(np.random.default_rng(1), 5000, 40)
    positions, ends = _native.sample_groups(w, group, 40, 3.0, seed=SEED, threads=threads)
    assert positions.dtype == np.int64 and ends.dtype == np.int64
    np.testing.assert_array_equal(positions, per_group_rows(w, group, 40, 3))
    np.testing.assert_array_equal(ends, np.arange(1, 41) * 3)


def test_partitions_give_the_rows_of_the_whole():
    rng = np.random.default_rng(2)
    w, group = random_frame(rng, 3000, 25)
    for size in [dict(k=2.0), dict(k=float("nan"), fraction=0.3)]:
        parts, mappings = [], []
        cuts = np.sort(rng.choice(np.arange(1, 3000), 6, replace=False))
        for start, stop in zip(np.r_[0, cuts], np.r_[cuts, 3000]):
            labels = group[start:stop]
            present, local = np.unique(labels[labels >= 0], return_inverse=True)
            numbers = np.full(stop - start, -1, dtype=np.int64)
            numbers[labels >= 0] = local
            report = _native.report_groups(w[start:stop], numbers, len(present), int(start),
                                           size["k"], fraction=size.get("fraction"), seed=SEED)
            parts.append(pickle.loads(pickle.dumps(report)))
            mappings.append(present.astype(np.int64))
        combined = _native.combine_group_reports(parts, mappings, 25, threads=2)
        rows, ends = _native.finish_groups(combined, 3000, size["k"],
                                           fraction=size.get("fraction"), small="whole_group")
        whole = _native.sample_groups(w, group, 25, size["k"], fraction=size.get("fraction"),
                                      small="whole_group", seed=SEED)
        np.testing.assert_array_equal(rows, whole[0])
        np.testing.assert_array_equal(ends, whole[1])


def test_a_report_is_arrays_by_group_number():
    report = _native.report_groups(np.ones(10), np.zeros(10, dtype=np.int64), 1, 0, 2.0, seed=1)
    assert all(isinstance(part, np.ndarray) for part in report[:7])
    assert report[6].shape == (2, 2)


def test_a_refusal_names_its_group_and_row():
    w = np.array([1.0, 2.0, 3.0, np.nan])
    group = np.array([0, 0, 1, 1])
    names = {0: "'a'", 1: "'b'"}
    with pytest.raises(lotpick.BinaryTreeAlgorithmFailed) as raised:
        _native.sample_groups(w, group, 2, 1.0, seed=1,
                              group_name=lambda g: "group " + names[g],
                              row_name=lambda p: f"row {p * 10}")
    assert raised.value.group == 1
    assert "In group 'b'" in str(raised.value)
    assert "row 30 is the first NaN weight: give it a number" in str(raised.value)
    with pytest.raises(lotpick.KTooLarge) as raised:
        _native.sample_groups(w, group, 2, 3.0, seed=1)
    assert raised.value.group == 0
    with pytest.raises(lotpick.InputKType) as raised:
        _native.sample_groups(w, group, 2, float("nan"), seed=1)
    assert raised.value.group is None


def test_a_small_group_gives_its_positive_rows_when_asked():
    w = np.array([1.0, 0.0, 2.0, 4.0])
    positions, ends = _native.sample_groups(w, np.array([0, 0, 0, 1]), 2, 5.0, seed=1,
                                            small="whole_group")
    assert sorted(positions[:2].tolist()) == [0, 2] and positions[2] == 3
    assert ends.tolist() == [2, 3]


def test_fractions_round_as_asked():
    w = np.ones(5)
    group = np.zeros(5, dtype=np.int64)
    assert len(_native.sample_groups(w, group, 1, 0.0, fraction=0.5, seed=1)[0]) == 2
    assert len(_native.sample_groups(w, group, 1, 0.0, fraction=0.5, rounding="down",
                                     seed=1)[0]) == 2
    assert len(_native.sample_groups(w, group, 1, 0.0, fraction=0.7, seed=1)[0]) == 4
    assert len(_native.sample_groups(w, group, 1, 0.0, fraction=0.7, rounding="down",
                                     seed=1)[0]) == 3


@pytest.mark.parametrize("weights", [np.array(["1", "2"]), np.array([1 + 5j, 2]),
                                     np.array(["2020-01-01", "2020-01-02"], dtype="datetime64[ns]")])
def test_weights_that_are_no_real_numbers_are_refused(weights):
    with pytest.raises(lotpick.InputWType):
        _native.sample_groups(weights, np.array([0, 0]), 1, 1.0, seed=1)
    with pytest.raises(lotpick.InputWType):
        _native.report_groups(weights, np.array([0, 0]), 1, 0, 1.0, seed=1)


def test_group_numbers_are_integers_in_range():
    with pytest.raises(TypeError):
        _native.sample_groups(np.ones(2), np.array([0.0, 0.0]), 1, 1.0, seed=1)
    with pytest.raises(lotpick.HostError):
        _native.sample_groups(np.ones(2), np.array([0, 4]), 1, 1.0, seed=1)
    with pytest.raises(ValueError):
        _native.sample_groups(np.ones(3), np.array([0, 0]), 1, 1.0, seed=1)
    with pytest.raises(ValueError):
        _native.sample_groups(np.ones(2), np.array([0, 0]), 1, 1.0, seed=1, small="some")
