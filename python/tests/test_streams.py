"""Streams as Python objects: what may not be copied, and what a replay stream accepts."""

import copy
import gc
import pickle

import numpy as np
import pytest

import lotpick


@pytest.mark.parametrize("duplicate", [
    copy.copy, copy.deepcopy, pickle.dumps,
    lambda s: pickle.dumps(s, protocol=0), lambda s: copy.deepcopy([s]),
], ids=["copy", "deepcopy", "pickle", "pickle-protocol-0", "deepcopy-inside-a-list"])
def test_a_stream_is_never_duplicated_under_its_registry_id(duplicate):
    stream = lotpick.Stream(7)
    with pytest.raises(TypeError, match="cannot be copied or pickled"):
        duplicate(stream)
    gc.collect()
    # The refused copy closed nothing: the stream still draws the rows of seed 7.
    assert not stream.closed
    w = np.arange(1.0, 6.0)
    assert lotpick.sample(w, 3, stream=stream).tolist() == lotpick.sample(w, 3, seed=7).tolist()


@pytest.mark.parametrize("variates, position, shown", [
    ([float("nan")], 0, "nan"),
    ([0.5, 2.0], 1, "2.0"),
    ([float("inf")], 0, "inf"),
    ([0.1, 0.2, -1.0], 2, "-1.0"),
    ([-0.0, 1.0, float("-inf")], 2, "-inf"),
    (np.array([1.0000000000000002]), 0, "1.0000000000000002"),
])
def test_replay_refuses_variates_outside_the_unit_interval(variates, position, shown):
    with pytest.raises(ValueError, match=rf"^variates\[{position}\] is {shown}, not a variate"):
        lotpick.Stream.replay(variates)


def test_replay_takes_both_ends_of_the_unit_interval():
    # 0 and 1 are variates a stream may deliver, and -0.0 is 0.
    stream = lotpick.Stream.replay([1.0, -0.0, 0.0])
    assert lotpick.sample([1.0, 2.0, 3.0, 4.0], 2, stream=stream).tolist() == [3, 0]


@pytest.mark.parametrize("variates", [
    ["0.5"], [True, False], np.array([b"0.5"]), np.array([0.5], dtype=object), [0.5 + 0j],
    np.ma.masked_array([0.5, 0.5], mask=[0, 1]), np.array([1], dtype="timedelta64[s]"),
], ids=["text", "bools", "bytes", "objects", "complex", "masked", "timedelta"])
def test_replay_takes_real_numbers_alone(variates):
    with pytest.raises(ValueError, match="variates must be real numbers"):
        lotpick.Stream.replay(variates)


def test_replay_takes_integer_variates_as_the_numbers_they_are():
    w = [1.0, 2.0, 3.0, 4.0]
    np.testing.assert_array_equal(lotpick.sample(w, 2, stream=lotpick.Stream.replay([1, 0])),
                                  lotpick.sample(w, 2, stream=lotpick.Stream.replay([1.0, 0.0])))


@pytest.mark.parametrize("make", [
    lambda: 5, lambda: np.uint64(5), lambda: np.random.default_rng(5), lambda: np.random.PCG64(5),
    lambda: np.random.SeedSequence(5), lambda: np.random.RandomState(5),
], ids=["int", "np-uint64", "Generator", "BitGenerator", "SeedSequence", "RandomState"])
def test_a_stream_takes_every_seed_that_seed_takes(make):
    w = np.arange(1.0, 9.0)
    stream = lotpick.Stream(make())
    assert lotpick.sample(w, 4, stream=stream).tolist() == lotpick.sample(w, 4,
                                                                          seed=make()).tolist()
    # Its seed is the int read from the generator, which makes the same stream again.
    assert lotpick.sample(w, 4, stream=lotpick.Stream(stream.seed)).tolist() == \
        lotpick.sample(w, 4, seed=make()).tolist()
