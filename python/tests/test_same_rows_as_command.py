"""The package is the plug-in as a host runs it: its rows are the command's, draw for draw."""

import numpy as np
import pytest

import lotpick

# Small weights with the outcomes that matter: zeros never drawn, a subnormal, +inf drawn first.
FIVE = [0.1, 0.0, 2.5, 1.0, 0.4]
SPECIAL = [1.0, 0.0, 5e-324, np.inf, 3.0, 0.0, 1e300]


@pytest.mark.parametrize("weights, k, seed", [
    (FIVE, 3, 7),
    (FIVE, 4, 0),
    (SPECIAL, 4, 11),
    (np.random.default_rng(1).random(1000), 250, 2**64 - 1),
    (np.random.default_rng(2).lognormal(0, 3, 5000), 5000, 123456789),
], ids=["five", "five-seed0", "special", "k250", "k=n"])
def test_seed_gives_the_commands_row(command, npy, weights, k, seed):
    expected = command("--seed", seed, "-k", k, "-w", npy(weights))[0]
    got = lotpick.sample(weights, k, seed=seed)
    assert got.tolist() == expected
    assert lotpick.sample(weights, k, stream=lotpick.Stream(seed)).tolist() == expected


def test_column_and_two_d_row_give_the_commands_row(command, npy):
    expected = command("--seed", 3, "-k", 3, "--column", "-w", npy(FIVE))[0]
    column = np.array(FIVE).reshape(-1, 1)
    assert lotpick.sample(column, 3, seed=3).tolist() == expected
    assert lotpick.sample(column.T, 3, seed=3).tolist() == expected


@pytest.mark.parametrize("variates", [
    [0.5, 0.5, 0.5],
    [1.0, 0.0, 0.25],
    [1e-300, 0.999999, 0.5],
], ids=["halves", "ends", "extremes"])
def test_replayed_variates_give_the_commands_row(command, npy, variates):
    expected = command("-k", 3, "-w", npy(FIVE), "--variates", npy(variates))[0]
    assert lotpick.sample(FIVE, 3, stream=lotpick.Stream.replay(variates)).tolist() == expected


def test_a_stream_advances_as_the_commands_repeated_calls(command, npy):
    w = np.random.default_rng(3).random(200)
    expected = command("--stream", "--seed", 9, "--repeat", 3, "-k", 20, "-w", npy(w))
    stream = lotpick.Stream(9)
    got = [lotpick.sample(w, 20, stream=stream).tolist() for _ in range(3)]
    assert got == expected
    assert got[0] != got[1]


def test_the_default_stream_advances_and_its_seed_reproduces_it(command, npy):
    w = np.random.default_rng(4).random(100)
    seed = lotpick.reseed()
    assert lotpick.default_seed() == seed
    first, second = lotpick.sample(w, 10), lotpick.sample(w, 10)
    assert first.tolist() != second.tolist()
    assert [first.tolist(), second.tolist()] == command("--seed", seed, "--repeat", 2, "-k", 10,
                                                        "-w", npy(w))
    assert lotpick.reseed(seed) == seed
    assert lotpick.sample(w, 10).tolist() == first.tolist()
    assert lotpick.sample(w, 10, seed=seed).tolist() == first.tolist()


def test_a_million_weights(command, npy):
    w = np.random.default_rng(5).lognormal(0, 3, 10**6)
    w[::7] = 0.0
    k = 10**4
    got = lotpick.sample(w, k, seed=42)
    assert got.shape == (k,) and got.dtype == np.int64
    assert len(set(got.tolist())) == k and (w[got] > 0).all()
    assert got.tolist() == command("--seed", 42, "-k", k, "-w", npy(w))[0]


@pytest.mark.parametrize("weights, k", [
    (SPECIAL, 5),  # the subnormal vanishes in the sums: the fifth draw finds nothing left
    (FIVE, 5),
    ([1.0, -2.0], 1),
], ids=["vanished", "too-few-positive", "negative"])
def test_a_failing_call_fails_as_the_commands_does(command_error, npy, weights, k):
    identifier = command_error("--seed", 11, "-k", k, "-w", npy(weights))
    with pytest.raises(lotpick.Error) as raised:
        lotpick.sample(weights, k, seed=11)
    assert raised.value.identifier == identifier
