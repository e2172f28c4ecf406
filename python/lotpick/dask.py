"""lotpick.dask: the keys method on a one-dimensional dask.array of weights.

Each chunk's keys are computed where the chunk lives, by the same native code as
``lotpick.sample(..., method="keys")``, from the chunk's global element numbers; Dask's own
reduction merges the chunks' k smallest. So the row equals
``lotpick.sample(x.compute(), k, seed=seed, method="keys")`` for every chunking and every cluster.
"""

import functools
import math

import dask.array as da
import numpy as np

from . import _native
from ._keys import checked_threads, sample_size, seed_for_keys
from ._sample import _sample_size

# A block of fewer than k candidates is padded to a known size with rows of this key, which sort
# after every real candidate and are dropped before the merge.
_PAD = np.iinfo(np.uint64).max


def _padded(found, rows, k):
    # Candidates padded to min(k, rows), so that every step's size is known beforehand.
    padded = np.full((min(k, rows), 2), _PAD, dtype=np.uint64)
    padded[: found.shape[0]] = found
    return padded


def _block_candidates(block, k, seed, threads, block_info=None):
    first = block_info[0]["array-location"][0][0]
    return _padded(_native.keys_smallest(block, first, k, seed, threads), block.shape[0], k)


def _real(candidates):
    return candidates[candidates[:, 0] != _PAD]


def _smallest(candidates, axis=None, keepdims=None, *, k, threads):
    # The reduction's chunk and combine steps: the k smallest of what they are given, padded
    # back to min(k, rows).
    del axis, keepdims
    return _padded(_native.keys_smallest_of(_real(candidates), k, threads), candidates.shape[0], k)


def _merged(candidates, axis=None, keepdims=None, *, k, threads):
    # The last step: the k smallest of all, as (key, element number) rows; PosWeights when fewer
    # than k weights were positive.
    del axis, keepdims
    real = _real(candidates)
    indices = _native.keys_merge(real, k, threads)
    return np.stack([np.zeros(k, dtype=np.uint64), indices.astype(np.uint64)], axis=1)


def sample(x, k, seed=None, *, threads=1, split_every=None):
    """Draw k distinct indices of a dask.array of weights by the keys method.

    Parameters
    ----------
    x : dask.array.Array
        The n non-negative weights, one-dimensional, chunked in any way (a numpy array or
        anything array-like is wrapped as one chunk).
    k : int
        The sample size, 0 <= k <= n, with at least k positive weights.
    seed : int, optional
        In [0, 2**64). Without one, it is drawn from lotpick's default stream when the graph is
        built, as ``lotpick.sample(..., method="keys")`` draws it.
    threads : int, optional
        Threads of each chunk's task (default 1: Dask runs one task per worker thread).
    split_every : int, optional
        How many chunks' candidates each step of the reduction merges (Dask's default).

    Returns
    -------
    dask.array.Array
        Shape (k,), dtype int64: the 0-based indices in increasing key order, equal to
        ``lotpick.sample(x.compute(), k, seed=seed, method="keys")``.
    """
    if not isinstance(x, da.Array):
        x = da.from_array(np.asarray(x), chunks=-1)
    if x.ndim != 1:
        raise ValueError(f"lotpick.dask.sample takes a one-dimensional array, not {x.ndim}-D")
    if any(math.isnan(c) for c in x.chunks[0]):
        # Each chunk's keys are counted from its first element's global number, so the chunks'
        # sizes must be known when the graph is built.
        raise ValueError("lotpick.dask.sample needs the chunk sizes of x, which are unknown (as "
                         "after boolean indexing); call x.compute_chunk_sizes() first")
    n = x.shape[0]
    # k is checked as lotpick.sample checks it: InputKType, KTooLarge.
    size = _native.keys_size(sample_size(_sample_size(k)), n)
    key_seed = seed_for_keys(seed)
    threads = checked_threads(threads)
    if size == 0:
        return da.zeros((0,), dtype=np.int64)
    candidates = x.map_blocks(
        _block_candidates, size, key_seed, threads,
        chunks=(tuple(min(size, c) for c in x.chunks[0]), (2,)), new_axis=1,
        dtype=np.uint64, meta=np.empty((0, 2), dtype=np.uint64))
    step = functools.partial(_smallest, k=size, threads=threads)
    rows = da.reduction(
        candidates, chunk=step, combine=step,
        aggregate=functools.partial(_merged, k=size, threads=threads), axis=0,
        keepdims=True, concatenate=True, dtype=np.uint64, split_every=split_every,
        output_size=size, meta=np.empty((0, 2), dtype=np.uint64))
    return rows[:, 1].astype(np.int64)

