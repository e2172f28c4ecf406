"""Arrays whose buffer is not aligned for their dtype are copied once, never read in place.

numpy makes such arrays from any buffer at an odd offset (np.frombuffer, a memory map, a record's
field); a C++ load of a misaligned double or integer is undefined, and the sanitizer build ends
the interpreter at the first one. Each case gives what the aligned copy of the same values gives.
"""

import numpy as np
import pytest

import lotpick
from lotpick import _native

N = 100_003  # past one block of the keys' kernel, and not a multiple of its lanes
SEED = 5


def unaligned(values, dtype=np.float64):
    """`values` in a buffer one byte past an aligned address: misaligned for any wider dtype."""
    values = np.asarray(values, dtype=dtype)
    raw = bytearray(values.nbytes + 1)
    out = np.frombuffer(raw, dtype=dtype, count=values.size, offset=1)
    out[:] = values
    assert not out.flags.aligned and out.flags.c_contiguous
    return out


@pytest.fixture(scope="module")
def weights():
    return np.random.default_rng(3).random(N)


def same_report(a, b):
    *a_values, a_candidates = a
    *b_values, b_candidates = b
    return a_values == b_values and np.array_equal(a_candidates, b_candidates)


@pytest.mark.parametrize("method", ["tree", "keys"])
def test_unaligned_weights_give_the_aligned_row(weights, method):
    row = lotpick.sample(unaligned(weights), 1000, seed=SEED, method=method)
    assert row.tolist() == lotpick.sample(weights, 1000, seed=SEED, method=method).tolist()


def test_a_chunk_in_an_unaligned_buffer_gives_the_aligned_report(weights):
    # The Dask tasks' call: a chunk arrives as its worker holds it.
    got = _native.chunk_report(unaligned(weights), 11, 1000, SEED, None)
    assert same_report(got, _native.chunk_report(weights, 11, 1000, SEED, None))


@pytest.mark.parametrize("moved", ["weights", "positions"])
def test_a_group_in_unaligned_buffers_gives_the_aligned_report(weights, moved):
    positions = np.arange(0, 3 * N, 3, dtype=np.uint64)
    given = {"weights": weights, "positions": positions}
    given[moved] = unaligned(given[moved], given[moved].dtype)
    got = _native.group_report(given["weights"], given["positions"], 1000, SEED)
    assert same_report(got, _native.group_report(weights, positions, 1000, SEED))


def test_unaligned_candidates_merge_as_the_aligned_ones(weights):
    # A report that another worker sent: its candidates' buffer at any offset.
    report = _native.chunk_report(weights, 0, 1000, SEED, None)
    *values, candidates = report
    moved = (*values, unaligned(candidates.ravel(), np.uint64).reshape(candidates.shape))
    got = _native.merge_runs([moved], 500, None)
    assert same_report(got, _native.merge_runs([report], 500, None))
    assert (_native.finish_runs([moved], 500, None).tolist()
            == _native.finish_runs([report], 500, None).tolist())
    assert (_native.run_ranks([moved[5]], 7, 30, None).tolist()
            == _native.run_ranks([candidates], 7, 30, None).tolist())
    at = candidates[::97].copy()
    assert (_native.counts_below(moved[5], at).tolist()
            == _native.counts_below(candidates, at).tolist())


def test_unaligned_variates_replay_as_the_aligned_ones():
    variates = np.linspace(0.05, 0.95, 7)
    w = np.arange(1.0, 11.0)
    with lotpick.Stream.replay(unaligned(variates)) as moved, lotpick.Stream.replay(variates) as s:
        assert (lotpick.sample(w, 7, stream=moved).tolist()
                == lotpick.sample(w, 7, stream=s).tolist())
