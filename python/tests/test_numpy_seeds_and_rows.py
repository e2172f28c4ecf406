"""numpy's generators as seeds, lotpick.choice in numpy's shape, and lotpick.sample_rows."""

import numpy as np
import pytest

import lotpick

pd = pytest.importorskip("pandas")

W = np.array([0.5, 3.0, 1.0, 0.0, 2.0, 4.0, 1.5, 0.25])


@pytest.mark.parametrize("make", [
    lambda: np.random.default_rng(5),
    lambda: np.random.PCG64(5),
    lambda: np.random.SeedSequence(5),
    lambda: np.random.RandomState(5),
], ids=["Generator", "BitGenerator", "SeedSequence", "RandomState"])
@pytest.mark.parametrize("method", ["tree", "keys"])
def test_a_numpy_generator_seeds_a_reproducible_row(make, method):
    first = lotpick.sample(W, 4, seed=make(), method=method)
    np.testing.assert_array_equal(lotpick.sample(W, 4, seed=make(), method=method), first)
    np.testing.assert_array_equal(lotpick.sample(W, 4, rng=make(), method=method), first)


def test_a_generator_advances_by_one_draw_and_its_draw_is_the_seed():
    rng = np.random.default_rng(9)
    expected_seed = int(np.random.default_rng(9).bit_generator.random_raw())
    np.testing.assert_array_equal(lotpick.sample(W, 3, seed=rng),
                                  lotpick.sample(W, 3, seed=expected_seed))
    after = np.random.default_rng(9)
    after.bit_generator.random_raw()
    assert rng.random() == after.random()


@pytest.mark.parametrize("names", [("seed", "rng"), ("seed", "random_state"),
                                   ("rng", "random_state")])
def test_one_seed_of_the_three_names_and_other_seeds_are_refused(names):
    seeds = dict.fromkeys(names, np.random.default_rng(1))
    with pytest.raises(TypeError, match=f"not {names[0]} and {names[1]}"):
        lotpick.sample(W, 2, **seeds)
    with pytest.raises(TypeError, match="not seed and rng and random_state"):
        lotpick.choice(len(W), 2, p=W, seed=1, rng=1, random_state=1)
    with pytest.raises(TypeError, match="seed must be an integer"):
        lotpick.sample(W, 2, seed=1.5)


@pytest.mark.parametrize("make", [lambda: 5, lambda: np.random.default_rng(5),
                                  lambda: np.random.RandomState(5)],
                         ids=["int", "Generator", "RandomState"])
def test_random_state_is_seed_by_pandas_name(make):
    np.testing.assert_array_equal(lotpick.sample(W, 3, random_state=make()),
                                  lotpick.sample(W, 3, seed=make()))


def test_choice_of_an_int_gives_indices_and_of_an_array_its_items():
    p = W / 7  # need not sum to 1
    indices = lotpick.choice(len(W), 3, p=p, seed=4)
    np.testing.assert_array_equal(indices, lotpick.sample(p, 3, seed=4))
    items = np.arange(16).reshape(8, 2) * 10
    np.testing.assert_array_equal(lotpick.choice(items, 3, weights=p, seed=4), items[indices])
    uniform = lotpick.choice(6, 6, seed=4, method="keys")
    assert sorted(uniform) == list(range(6))


ITEMS = np.arange(24).reshape(2, 3, 4)


@pytest.mark.parametrize("size, indices", [
    (None, None), (2, (2,)), ((2,), (2,)), ((1, 2), (1, 2)), ([2, 1], (2, 1)), (np.int64(2), (2,)),
], ids=["None", "int", "1-tuple", "2-tuple", "list", "np-int"])
@pytest.mark.parametrize("axis", [0, 1, 2, -1])
def test_choice_gives_numpys_shape_along_the_axis(size, indices, axis):
    numpys = np.random.default_rng(1).choice(ITEMS, size, replace=False, axis=axis)
    got = lotpick.choice(ITEMS, size, axis=axis, seed=4)
    assert np.shape(got) == np.shape(numpys) and type(got) is type(numpys), (size, axis)
    # The items are the entries along the axis at the indices drawn, in their order.
    k = 1 if indices is None else int(np.prod(indices))
    drawn = lotpick.sample(np.ones(ITEMS.shape[axis]), k, seed=4)
    np.testing.assert_array_equal(
        got, np.take(ITEMS, drawn[0] if indices is None else drawn.reshape(indices), axis=axis))


def test_choice_of_one_item_is_numpys_scalar():
    assert lotpick.choice(5, p=W[:5], seed=4) == lotpick.sample(W[:5], 1, seed=4)[0]
    assert type(lotpick.choice(5, seed=4)) is np.int64
    assert type(lotpick.choice(["a", "b"], seed=4)) is np.str_
    assert type(lotpick.choice(np.arange(3.0), seed=4)) is np.float64


def test_choice_takes_numpys_arguments_by_position_and_by_name():
    p = W / W.sum()
    row = lotpick.sample(p, 3, seed=4).tolist()
    for call in (lambda: lotpick.choice(len(W), 3, False, p, seed=4),
                 lambda: lotpick.choice(len(W), 3, False, p, 0, True, seed=4),
                 lambda: lotpick.choice(a=len(W), size=3, replace=False, p=p, axis=0,
                                        shuffle=False, seed=4),
                 lambda: lotpick.choice(np.arange(len(W)), size=3, weights=p, rng=4)):
        assert call().tolist() == row


def test_choice_says_it_draws_without_replacement():
    assert "replace" in lotpick.choice.__doc__.splitlines()[0]
    with pytest.raises(ValueError, match="without replacement"):
        lotpick.choice(5, 2, True)
    # The third positional is replace, as numpy's: weights given there are pointed to p=.
    with pytest.raises(TypeError, match="give the weights as p="):
        lotpick.choice(5, 2, [1.0, 2.0, 3.0, 4.0, 5.0])


@pytest.mark.parametrize("call, error", [
    (lambda: lotpick.choice(3, 1, p=[1.0, 2.0]), ValueError),
    (lambda: lotpick.choice(3, 1, p=[[1.0, 2.0, 3.0]]), ValueError),
    (lambda: lotpick.choice(3, 1, p=[1, 1, 1], weights=[1, 1, 1]), TypeError),
    (lambda: lotpick.choice(np.array(3.0), 1), ValueError),
    (lambda: lotpick.choice(-1, 0), ValueError),
    (lambda: lotpick.choice(True, 1), TypeError),
    (lambda: lotpick.choice(3, 1, p=[1.0, -1.0, 1.0]), lotpick.NegativeWeight),
    (lambda: lotpick.choice(2, 3), lotpick.KTooLarge),
    (lambda: lotpick.choice(ITEMS, 1, axis=3), IndexError),
    (lambda: lotpick.choice(ITEMS, 1, axis=-4), ValueError),
    (lambda: lotpick.choice(ITEMS, 1, axis=1.0), TypeError),
    (lambda: lotpick.choice(3, (1, True)), lotpick.InputKType),
], ids=["p-length", "p-row", "p-and-weights", "0d-items", "negative-a", "bool-a", "negative-p",
        "k>n", "axis-past-the-end", "axis-before-the-start", "float-axis", "bool-dimension"])
def test_choice_refusals(call, error):
    with pytest.raises(error):
        call()


@pytest.fixture
def frame():
    rng = np.random.default_rng(2)
    n = 40
    return pd.DataFrame({"w": rng.lognormal(0, 1, n), "g": rng.integers(0, 4, n),
                         "x": np.arange(n)}, index=[f"r{i}" for i in rng.permutation(n)])


@pytest.mark.parametrize("method", ["tree", "keys"])
def test_sample_rows_gives_the_rows_drawn_with_their_labels(frame, method):
    rows = lotpick.sample_rows(frame, 5, "w", seed=8, method=method)
    positions = lotpick.sample(frame["w"].to_numpy(), 5, seed=8, method=method)
    pd.testing.assert_frame_equal(rows, frame.iloc[positions])
    pd.testing.assert_frame_equal(lotpick.sample_rows(frame, 5, frame["w"].to_numpy(), seed=8,
                                                      method=method), rows)


def test_a_weights_series_is_aligned_by_label(frame):
    shuffled = frame["w"].sample(frac=1.0, random_state=3)
    assert not shuffled.index.equals(frame.index)
    pd.testing.assert_frame_equal(lotpick.sample_rows(frame, 5, shuffled, seed=8),
                                  lotpick.sample_rows(frame, 5, "w", seed=8))
    # A label the Series lacks weighs 0, as DataFrame.sample aligns it.
    rows = lotpick.sample_rows(frame, 39, shuffled.drop(frame.index[7]), seed=8)
    assert frame.index[7] not in rows.index


def test_by_draws_within_each_group_the_keys_of_its_positions(frame):
    rows = lotpick.sample_rows(frame, 3, "w", seed=6, method="keys", by="g")
    for group, drawn in rows.groupby("g", sort=False):
        # The group's row: the whole vector's keys row with the other groups' weights at 0.
        masked = np.where(frame["g"] == group, frame["w"], 0.0)
        np.testing.assert_array_equal(frame.index.get_indexer(drawn.index),
                                      lotpick.sample(masked, 3, seed=6, method="keys"))
    assert list(rows["g"].unique()) == sorted(frame["g"].unique())


def test_by_depends_on_positions_alone_not_on_the_groups_order(frame):
    relabelled = frame.assign(g=frame["g"].map({0: 3, 1: 2, 2: 1, 3: 0}))
    rows = lotpick.sample_rows(frame, 2, "w", seed=6, method="keys", by="g")
    again = lotpick.sample_rows(relabelled, 2, "w", seed=6, method="keys", by="g")
    assert set(rows.index) == set(again.index)


def test_by_refusals(frame):
    with pytest.raises(ValueError, match="drawn by keys"):
        lotpick.sample_rows(frame, 2, "w", seed=1, method="tree", by="g")
    with pytest.raises(lotpick.KTooLarge):
        lotpick.sample_rows(frame, 41, "w", seed=1, method="keys", by="g")
    with pytest.raises(KeyError):
        lotpick.sample_rows(frame, 2, "nope", seed=1)
    with pytest.raises(ValueError, match="unique"):
        lotpick.sample_rows(frame, 2, pd.Series(1.0, index=[frame.index[0]] * 2), seed=1)
    with pytest.raises(ValueError, match="one value per row"):
        lotpick.sample_rows(frame, 2, np.ones(3), seed=1)
    lone = pd.DataFrame({"w": [0.0, 1.0, 2.0], "g": ["a", "b", "b"]}, index=[7, 8, 9])
    # A group of one row has its weight checked as every weight is: a zero one is refused for k = 1.
    with pytest.raises(lotpick.PosWeights):
        lotpick.sample_rows(lone, 1, "w", seed=1, method="keys", by="g")
