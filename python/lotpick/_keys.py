"""The keys method behind ``lotpick.sample(..., method="keys")`` and :mod:`lotpick.dask`.

Element i of weight w_i gets the key E_i / w_i, with E_i ~ Exp(1) from a counter-based generator
keyed by the seed and counted by i; the sample is the k smallest keys in increasing order. So a
row depends on the weights, k and the seed alone: not on the thread count, nor on how the weights
are split into chunks.
"""

import math
import operator

import numpy as np

from . import _native
from ._stream import checked_seed

# More threads than this are never useful on one machine; a larger request is taken as this.
_MOST_THREADS = 4096


def checked_threads(threads):
    """The thread count for the native code: 0 (every core the process may use) for None."""
    if threads is None:
        return 0
    if isinstance(threads, (bool, np.bool_)):
        raise TypeError(f"threads must be an integer, not {type(threads).__name__}")
    try:
        value = operator.index(threads)
    except TypeError:
        raise TypeError(f"threads must be an integer, not {type(threads).__name__}") from None
    if value < 1:
        raise ValueError(f"threads must be at least 1, got {value}")
    return min(value, _MOST_THREADS)


def seed_for_keys(seed):
    """The keys' seed: `seed` itself, or one drawn from the default stream when it is None."""
    return _native.keys_seed() if seed is None else checked_seed(seed)


def sample_size(size):
    """k for the native code: a float as the tree's checks see it; anything else is no number."""
    return size if isinstance(size, float) else math.nan


def sample_by_keys(weights, size, seed, threads):
    """The row of lotpick.sample(weights, k, seed=seed, method="keys", threads=threads)."""
    return _native.keys_sample(weights, sample_size(size), seed_for_keys(seed),
                               checked_threads(threads))
