"""lotpick.dask: the keys method on a one-dimensional dask.array of weights.

Each chunk's report (its k smallest keys, from the chunk's global element numbers, and what its
weights hold that a call refuses) is made where the chunk lives, by the same core as
``lotpick.sample(..., method="keys")``; Dask's own reduction merges the reports, and the last
step draws the row or picks the refusal that the in-memory call gives. So the row, and the error,
equal those of ``lotpick.sample(x.compute(), k, seed=seed, method="keys")`` for every chunking,
every order of the tasks and every cluster.
"""

import functools
import math

import dask.array as da
import numpy as np

from . import _native
from ._sample import checked_threads, sample_size
from ._stream import checked_seed

# Each chunk's task gives one report, a tuple that pickles (lotpick._native says what it holds),
# carried as a one-element object array so that Dask's own reduction merges them.
_REPORTS_META = np.empty((0,), dtype=object)


def _one(report):
    held = np.empty(1, dtype=object)
    held[0] = report
    return held


def _report_block(block, k, seed, threads, block_info=None):
    first = block_info[0]["array-location"][0][0]
    return _one(_native.chunk_report(block, first, k, seed, threads))


def _kept(reports, axis=None, keepdims=None):
    # The reduction's first step on each chunk's one report: nothing to merge yet.
    del axis, keepdims
    return reports


def _combined(reports, axis=None, keepdims=None, *, k, threads):
    del axis, keepdims
    return _one(_native.combine_reports(list(reports), k, threads))


def _finished(reports, axis=None, keepdims=None, *, k, threads):
    # The last step: the row, or the refusal that the in-memory call of all the weights gives.
    del axis, keepdims
    return _native.finish_reports(_native.combine_reports(list(reports), k, threads), k, threads)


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
    size_k = sample_size(k)
    threads = checked_threads(threads)
    # The refusals that k, n and the dtype decide are raised now, as the in-memory call raises
    # them before it reads a weight.
    size = _native.chunked_sample_size(np.empty(0, dtype=x.dtype), size_k, x.shape[0], threads)
    key_seed = _native.seed_from_default_stream() if seed is None else checked_seed(seed)
    reports = x.map_blocks(_report_block, size_k, key_seed, threads,
                           chunks=((1,) * x.numblocks[0],), dtype=object, meta=_REPORTS_META)
    combine = functools.partial(_combined, k=size_k, threads=threads)
    return da.reduction(
        reports, chunk=_kept, combine=combine,
        aggregate=functools.partial(_finished, k=size_k, threads=threads), axis=0,
        keepdims=True, concatenate=True, dtype=np.int64, split_every=split_every,
        output_size=size, meta=np.empty((0,), dtype=np.int64))
