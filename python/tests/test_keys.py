"""method="keys": the command's rows, the same row for every thread count, the default stream's
seed and the module's errors (test_threads shows the GIL released)."""

import re
import subprocess
import sys

import numpy as np
import pytest

import lotpick

FIVE = [0.1, 0.0, 2.5, 1.0, 0.4]
SPECIAL = [1.0, 0.0, 5e-324, np.inf, 3.0, -0.0, 1e300, np.inf]


@pytest.mark.parametrize("weights, k, seed", [
    (FIVE, 3, 7),
    (SPECIAL, 6, 11),
    (np.random.default_rng(1).random(1000), 250, 2**64 - 1),
    (np.random.default_rng(2).lognormal(0, 3, 50000), 50000, 123456789),
], ids=["five", "special", "k250", "k=n"])
def test_seed_gives_the_commands_row(command, npy, weights, k, seed):
    expected = command("--method", "keys", "--seed", seed, "-k", k, "-w", npy(weights))[0]
    assert lotpick.sample(weights, k, seed=seed, method="keys").tolist() == expected


def test_infinities_first_and_zeros_never():
    row = lotpick.sample(SPECIAL, 6, seed=3, method="keys")
    assert sorted(row[:2].tolist()) == [3, 7]
    assert sorted(row.tolist()) == [0, 2, 3, 4, 6, 7]


@pytest.mark.parametrize("n, k", [(10**5 + 3, 1), (10**5 + 3, 7000), (300_001, 300_001)])
def test_the_row_does_not_depend_on_the_thread_count(n, k):
    w = np.random.default_rng(n).lognormal(0, 2, n)
    rows = [lotpick.sample(w, k, seed=5, method="keys", threads=t) for t in (1, 2, 3, 8, None)]
    for row in rows[1:]:
        np.testing.assert_array_equal(row, rows[0])
    assert rows[0].dtype == np.int64 and rows[0].shape == (k,)


def test_any_real_dtype_and_layout_gives_the_float64_row():
    w = np.arange(1, 41, dtype=np.int32)
    expected = lotpick.sample(w.astype(np.float64), 10, seed=2, method="keys")
    strided = np.repeat(w.astype(np.float64), 2)[::2]
    for same in (w, w.astype(np.float32), w.astype(">f8"), w.reshape(1, -1), w.reshape(-1, 1),
                 w.reshape(1, -1, 1), w.reshape(-1, 1, 1, 1), strided, w.tolist()):
        np.testing.assert_array_equal(lotpick.sample(same, 10, seed=2, method="keys"), expected)


def test_without_a_seed_the_default_stream_gives_it():
    w = np.random.default_rng(4).random(100)
    seed = lotpick.reseed()
    first, second = (lotpick.sample(w, 10, method="keys") for _ in range(2))
    assert first.tolist() != second.tolist()
    lotpick.reseed(seed)
    assert lotpick.sample(w, 10, method="keys").tolist() == first.tolist()
    assert lotpick.default_seed() == seed
    # The keys' seed advances the default stream as a tree call does, whichever method follows.
    lotpick.reseed(seed)
    lotpick.sample(w, 10, method="keys")
    after_keys = lotpick.sample(w, 10)
    lotpick.reseed(seed)
    lotpick.sample(w, 10, method="keys")
    assert lotpick.sample(w, 10).tolist() == after_keys.tolist()


@pytest.mark.parametrize("weights, k, error", [
    ([1.0, 2.0], 3, lotpick.KTooLarge),
    ([1.0, -1.0, 2.0], 1, lotpick.NegativeWeight),
    ([1.0, np.nan], 1, lotpick.BinaryTreeAlgorithmFailed),
    # A negative weight is refused before a NaN, as the tree refuses it.
    ([np.nan, 1.0, -1.0], 1, lotpick.NegativeWeight),
    ([1.0, 0.0, -0.0], 2, lotpick.PosWeights),
    ([1.0, 2.0], 1.5, lotpick.InputKType),
    ([1.0, 2.0], -1, lotpick.InputKType),
    ([1.0, 2.0], "1", lotpick.InputKType),
    ([1.0, 2.0], True, lotpick.InputKType),
    ([1j, 2.0], 1, lotpick.InputWType),
    (["a", "b"], 1, lotpick.InputWType),
    (np.ones((2, 2)), 1, lotpick.InputWType),
    ([[1.0], [2.0, 3.0]], 1, lotpick.InputWType),
], ids=["k>n", "negative", "nan", "nan-and-negative",
        "positives", "fraction", "negative-k", "text-k", "bool-k",
        "complex", "text", "matrix", "ragged"])
def test_refusals_are_the_modules_with_its_texts(weights, k, error):
    with pytest.raises(error) as keys:
        lotpick.sample(weights, k, seed=1, method="keys")
    with pytest.raises(error) as tree:
        lotpick.sample(weights, k, seed=1)
    assert keys.value.identifier == tree.value.identifier
    assert keys.value.message == tree.value.message


# The front-end core's one wording of the thread count's rule, as every front end refuses a count.
THREADS_RULE = "threads must be a whole number of at least 1 (more than 4096 count as 4096), not "


@pytest.mark.parametrize("kwargs, error, text", [
    ({"method": "heap"}, ValueError, "method must be 'tree' or 'keys'"),
    ({"method": "keys", "threads": 0}, ValueError, THREADS_RULE + "0"),
    ({"method": "keys", "threads": 1.5}, TypeError, THREADS_RULE + "float"),
    ({"method": "keys", "threads": True}, TypeError, THREADS_RULE + "bool"),
    ({"method": "keys", "threads": "2"}, TypeError, THREADS_RULE + "str"),
    ({"method": "keys", "threads": -10**30}, ValueError, THREADS_RULE + str(-10**30)),
    ({"threads": 2}, TypeError, "threads are for the keys method alone"),
], ids=["method", "threads0", "threads-float", "threads-bool", "threads-text",
        "threads-far-below-0", "threads-tree"])
def test_bad_options_say_what_to_change(kwargs, error, text):
    with pytest.raises(error, match=re.escape(text)):
        lotpick.sample(FIVE, 1, **kwargs)


def test_a_stream_is_refused():
    with lotpick.Stream(1) as stream, \
            pytest.raises(TypeError, match="the keys method takes no stream"):
        lotpick.sample(FIVE, 1, stream=stream, method="keys")


def test_threads_past_the_cores_draw_the_row_and_write_nothing(tmp_path):
    # The thread library's warnings would go to the process's standard error, so a child shows it.
    script = ("import numpy as np, lotpick\n"
              "w = np.random.default_rng(9).random(10**6)\n"
              "rows = [lotpick.sample(w, 5, seed=3, method='keys', threads=t).tolist()"
              " for t in (1, 64, 4096, 10**9, 10**30)]\n"
              "print(all(row == rows[0] for row in rows))")
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                          check=True, cwd=tmp_path)
    assert (done.stdout, done.stderr) == ("True\n", "")
