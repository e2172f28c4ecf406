"""lotpick.dask: the keys method on a one-dimensional dask.array or a Dask Series of weights, and
the drawn rows of a Dask DataFrame.

The weights' chunks are read in passes, each task where its chunk lives, by the same core as
``lotpick.sample(..., method="keys")`` (``_dask_passes`` says how): each chunk reports its
smallest keys, about its share of k whatever the number of chunks, and what its weights hold that
a call refuses; one task checks that the reports hold the k smallest of all and merges them into
the row, or picks the refusal that the in-memory call gives; where they do not hold them, the
chunks that fell short report once more (with ``row_chunks``, one task a row chunk). So the row,
and the error, equal those of ``lotpick.sample(x.compute(), k, seed=seed, method="keys")`` for
every chunking, every order of the tasks and every cluster.

Every task that lotpick adds to the graph is named ``lotpick-...`` (``lotpick-report-...``,
``lotpick-check-...``, ``lotpick-redo-...``, ``lotpick-combine-...``, ``lotpick-finish-...``,
``lotpick-sample-...``; with ``row_chunks``, ``lotpick-brackets-...``, ``lotpick-band-...``,
``lotpick-piece-...``, ``lotpick-row-...``). Each chunk is read by several of them, so Dask's
optimisation fuses none of them with a chunk's own tasks, and they keep their names.

A Dask Series (a DataFrame's column), and an array whose chunk sizes are unknown, stay lazy: the
lengths of their partitions are computed in the graph, and each partition's keys counted from its
first row's position.
"""

import functools
import math

import dask
import dask.array as da
import numpy as np
from dask.base import tokenize
from dask.highlevelgraph import HighLevelGraph

from . import _dask_passes, _groups, _native
from ._errors import BinaryTreeAlgorithmFailed, Error, HostError
from ._rows import _frame_weights, _label, _row_name, _say_in_pandas, _sizes, keys_seed
from ._sample import checked_threads, dtype_probe, sample_size, weights_array
from ._stream import seed_or_rng

# The label of the one group of every row, which a fraction without groups draws from.
_ALL_ROWS = "the frame"



def _seed_of_call(seed, rng, random_state):
    """The keys' seed of a call: the one seed given as `seed`, `rng` or `random_state`, or one
    drawn from the default stream when the graph is built."""
    return keys_seed(seed_or_rng(seed, rng, random_state))


def _keys_only(method):
    """Refuses every method but the keys: a Dask collection is drawn chunk by chunk."""
    if method == "keys":
        return
    if method == "tree":
        raise ValueError("lotpick.dask draws by keys alone (method='keys'): the tree is one "
                         "sequential draw from one stream over the whole weight vector, while "
                         "each chunk's keys are drawn where the chunk lives; for the tree, "
                         "compute the weights and call lotpick.sample(w, k, method='tree')")
    raise ValueError(f"method must be 'keys' (lotpick.dask draws by keys), not {method!r}")


def _checked_length(weights, i, length, part, promised):
    """`weights` as the report reads them, once they hold the `length` elements that their
    neighbours' numbers were counted from: a chunk of another length would number its elements
    as its neighbours number theirs, and the row could draw one element twice."""
    held = np.size(weights)
    if held != length:
        raise HostError(f"{part} {i} of the weights holds {held} elements, but its {promised} "
                        f"is {length}")
    return weights


# Every report of this module is a pair: the global position of the part's first missing value
# (pd.NA), or None, and the core's report (for groups, the reports of the part's groups). The
# in-memory converter refuses the first missing value before any other fault of the weights is
# looked at, so the finish raises it, at its place in the whole vector, whichever part ends first.


def _read(read, values, first):
    """(`read(values)`, None), or, where `read` refuses a missing value of the pandas `values`,
    the values read with it as 0 and the global position of the first one."""
    try:
        return read(values), None
    except ValueError:
        missing = np.flatnonzero(np.asarray(values.isna(), dtype=bool)) \
            if hasattr(values, "isna") else ()
        if len(missing) == 0:
            raise
        return read(values.fillna(0)), first + int(missing[0])


_missing_refusal = _dask_passes.missing_refusal


def _carried(parts, combine):
    """The parts' first missing value and their reports combined by `combine`."""
    missing = [at for at, _ in parts if at is not None]
    return (min(missing) if missing else None), combine([report for _, report in parts])


def _unless_missing(carried, n):
    missing, report = carried
    if missing is not None:
        raise _missing_refusal(missing, n)
    return report


def _chunk_weights(chunk, i, length, first):
    """A chunk's weights as the passes read them (_dask_passes): uncast, so that the native
    converter refuses the weights that the in-memory call refuses."""
    weights = _checked_length(weights_array(chunk), i, length, "chunk", "declared size")
    return weights, first, None, None


def _is_dask_series(x):
    try:
        import dask.dataframe as dd
    except ImportError:
        return False
    return isinstance(x, dd.Series)


def _lengths(parts, token):
    """The positions of each part's first row, as tasks: one length task per part, then their
    running sums."""
    lengths = [dask.delayed(len, pure=True)(part, dask_key_name=(f"lotpick-length-{token}", i))
               for i, part in enumerate(parts)]
    starts = dask.delayed(_starts, pure=True)(lengths, dask_key_name=f"lotpick-starts-{token}")
    return lengths, starts


def _starts(lengths):
    return np.concatenate([[0], np.cumsum(lengths, dtype=np.uint64)[:-1]]).astype(np.uint64)


def _part_weights(part, length, starts, i):
    """A part's weights of unknown length as the passes read them, counted from its first
    element's position."""
    first = int(starts[i])
    weights, missing = _read(weights_array, part, first)
    weights = _checked_length(weights, i, length, "partition", "counted length")
    return weights, first, missing, None


def _row_chunk_size(row_chunks):
    if row_chunks is None:
        return None
    if not isinstance(row_chunks, (int, np.integer)) or isinstance(row_chunks, bool) or \
            row_chunks < 1:
        raise ValueError(f"row_chunks must be a positive int, not {row_chunks!r}")
    return int(row_chunks)


def _row(parts, size_k, length, n, key_seed, threads, split_every, row_chunks, scale, token):
    """The row of the parts ((read, inputs) pairs) of n weights (a task where the parts' lengths
    are computed in the graph), as one chunk or in chunks of row_chunks elements."""
    if split_every is not None:
        _dask_passes.check_split_every(split_every)
    if row_chunks is None and length > _dask_passes.ONE_TASK_ROW:
        row_chunks = _dask_passes.LONG_ROW_CHUNK
    if row_chunks is None:
        task = _dask_passes.one_row(parts, size_k, n, key_seed, threads, token,
                                    (f"lotpick-sample-{token}", 0), split_every, scale)
        return _dask_passes.as_array(task, length)
    return _dask_passes.in_chunks(parts, size_k, n, length, row_chunks, key_seed, threads, token,
                                  scale)


def sample(x, k, *, seed=None, rng=None, random_state=None, method="keys", threads=1,
           split_every=None, row_chunks=None):
    """Draw k distinct indices of a dask.array of weights by the keys method.

    Parameters
    ----------
    x : dask.array.Array, dask.dataframe.Series or array_like
        The n non-negative weights, one-dimensional, chunked in any way. A Dask Series (a
        DataFrame's column) stays lazy: its partitions are the chunks, and building the graph
        computes nothing. A numpy array, a pandas Series or anything array-like is read as
        ``lotpick.sample`` reads it and taken as one chunk.
    k : int
        The sample size, 0 <= k <= n, with at least k positive weights.
    seed, rng, random_state : int or numpy.random.Generator, BitGenerator, SeedSequence,
            RandomState, optional
        One of the three, by keyword, as ``lotpick.sample`` takes it: an int in [0, 2**64), or
        one 64-bit draw of a numpy generator's. Without one, the seed is drawn from lotpick's
        default stream when the graph is built, as ``lotpick.sample(..., method="keys")``
        draws it.
    method : {"keys"}
        The keys method alone: "tree" is refused (ValueError), for the tree is one sequential
        draw from one stream over the whole vector, and a chunk's keys are drawn where it lives.
    threads : int, optional
        Threads of each chunk's task (default 1: Dask runs one task per worker thread).
    split_every : int, optional
        How many chunks' reports each merging task takes, at least 2. By default there are no
        merging tasks: each report holds about its share of k, and one task takes them all.
    row_chunks : int, optional
        The row as a Dask array of chunks of this many elements (the last one shorter), chunk j
        holding the draws j * row_chunks to (j + 1) * row_chunks - 1, each made by a task of its
        own: for a row larger than one worker's memory. By default the row is one chunk, which
        one task merges from the chunks' reports, up to 2**26 elements; a longer row comes in
        chunks of 2**24 (one task would hold 24 bytes an element, 1.6 GB and more).

    Returns
    -------
    dask.array.Array
        Shape (k,), dtype int64: the 0-based indices in increasing key order (``.compute()``
        gives one numpy array whatever the row's chunks), equal to
        ``lotpick.sample(x.compute(), k, seed=seed, method="keys")``, whatever the chunks of x
        and of the row.

    Notes
    -----
    The chunks are read in passes: each chunk reports its smallest keys, about its share of k;
    one task checks that they hold the k smallest of all, and where they do not, the chunks
    that fell short report their keys up to the k-th reported. Each chunk is read by its report
    and, with row_chunks, once more for each band of row chunks (about 2**26 / row_chunks of
    them a band); a redo, which nearly no call needs, reads it once more, and its task depends on
    the chunk either way. So a chunk that is not persisted is held by Dask until the check has
    run: persist the weights when they do not fit in the cluster's memory beside what it holds.
    """
    return _sample(x, k, _seed_of_call(seed, rng, random_state), method, threads, split_every,
                   row_chunks, _dask_passes.SCALE)


def _sample(x, k, key_seed, method, threads, split_every, row_chunks, scale):
    """sample, with the parts' first reports as a multiple of their shares of k given
    (`scale`): a test makes them too small, so that the redo runs."""
    _keys_only(method)
    row_chunks = _row_chunk_size(row_chunks)
    series = _is_dask_series(x)
    if not series and not isinstance(x, da.Array):
        if dask.is_dask_collection(x):
            # Read as one chunk, it would be computed now, and a frame is no weight vector.
            raise TypeError("lotpick.dask.sample takes a dask.array or a Dask Series of the "
                            f"weights, not a {type(x).__name__}")
        x = da.from_array(weights_array(x), chunks=-1)
    if not series and x.ndim != 1:
        raise ValueError(f"lotpick.dask.sample takes a one-dimensional array, not {x.ndim}-D")
    size_k = sample_size(k)
    threads = checked_threads(threads)
    token = tokenize(x, size_k, key_seed, threads, split_every, row_chunks, scale)
    if series or any(math.isnan(c) for c in x.chunks[0]):
        # Each part's keys are counted from its first element's position: the parts' lengths
        # are computed in the graph. The refusals of k's type are raised now; those of n come
        # with the row.
        _native.chunked_sample_size(dtype_probe(x.dtype), size_k, 2**63, threads)
        length = int(size_k) if size_k < 2**63 else 0
        delayed = list(x.to_delayed()) if series else list(x.to_delayed().ravel())
        lengths, starts = _lengths(delayed, token)
        parts = [(_part_weights, [part, size, starts, i])
                 for i, (part, size) in enumerate(zip(delayed, lengths))]
        n = dask.delayed(sum, pure=True)(lengths, dask_key_name=f"lotpick-n-{token}")
        return _row(parts, size_k, length, n, key_seed, threads, split_every, row_chunks,
                    scale, token)
    # The refusals that k, n and the dtype decide are raised now, as the in-memory call raises
    # them before it reads a weight.
    length = _native.chunked_sample_size(np.empty(0, dtype=x.dtype), size_k, x.shape[0], threads)
    # Each chunk's tasks depend on that chunk alone, with its first element's number written into
    # the task, so the scheduler runs them where the chunk lies, with nothing to fetch.
    firsts = np.concatenate([[0], np.cumsum(x.chunks[0][:-1], dtype=np.int64)])
    parts = [(_chunk_weights, [chunk, i, int(size), int(first)])
             for i, (chunk, size, first) in enumerate(zip(x.to_delayed().ravel(), x.chunks[0],
                                                           firsts))]
    return _row(parts, size_k, length, x.shape[0], key_seed, threads, split_every, row_chunks,
                scale, token)


def _partition_weights(part, given, i, length, first):
    """The weights of one partition's rows, read as the in-memory sample_rows reads a frame's,
    and the global position of their first missing value, or None."""
    if given is None or (not isinstance(given, str) and not given.index.is_unique):
        # Every row weighs the same; or a Series that the converter refuses, saying why.
        weights, missing = _frame_weights(part, part, given), None
    else:
        # A column, or a Series aligned by label as the converter aligns it, so that each value
        # has its row's place and a missing one is found there.
        values = part[given] if isinstance(given, str) \
            else given.reindex(part.index, fill_value=0)
        weights, missing = _read(lambda v: _frame_weights(part, part, v.values), values, first)
    return _checked_length(weights, i, length, "partition", "counted length"), missing


def _rows_weights(part, given, length, starts, i):
    """A partition's weights as the passes read them, with the naming of the rows that a
    refusal may name."""
    first = int(starts[i])
    weights, missing = _partition_weights(part, given, i, length, first)
    return weights, first, missing, functools.partial(_named_rows, part, first)


# Each partition reports, per group, its min(k, positive rows) smallest keys, in one pass: no
# bound. A bound per group (a first pass that finds each group's key below which a little more than
# k of its keys lie, then reports of the keys below it alone) shrinks the candidates but not the
# reports' facts and labels, and costs a second pass over every partition. Measured with
# bench/dask_groups --sizes: at 10^7 rows in 10^5 groups, 20 partitions, k = 10, a partition holds
# some 5 rows of a group and reports all of them, 271 MB of reports of which 159 MB are candidates;
# a bound keeping k + 4 sqrt(k) + 16 keys a group would keep 62 MB of candidates, and the reports
# with the first pass's 32 MB would still hold some 206 MB. With 10 groups of 10^6 rows and
# k = 10^4 it would take the candidates from 32 MB to 1.7 MB, but that call, whose reports hold
# 1.6 MB a partition, takes about twice the in-memory call whatever they hold. One bound over all
# groups' keys keeps more still: the groups' k-th keys differ as their weights do.


def _part_group_reports(part, given, length, starts, i, by, grouping, size, seed):
    """The partition's groups, numbered within it by the in-memory call's converter, with the
    core's report of each: (labels, the reports by group number, the rows a refusal may name).
    Without `by` all its rows are one group."""
    first = int(starts[i])
    weights, missing = _partition_weights(part, given, i, length, first)
    if by is None:
        numbers, labels = np.zeros(len(part), dtype=np.int64), [_ALL_ROWS] * min(len(part), 1)
    else:
        numbers, labels = _groups.group_numbers(part, by=by, **grouping)
    k, fraction = size
    report = _native.report_groups(weights, numbers, len(labels), first, k, fraction=fraction,
                                   seed=seed)
    named = _named_rows(part, first, np.concatenate([report[_FIRST_NEGATIVE], report[_FIRST_NAN]]))
    return missing, (_labels_index(labels), report, named)


# Where a groups' report has no such row (kNoPosition), and where its tuple holds each group's
# first negative and first NaN weight's position: the rows that a refusal's detail line names.
_NO_POSITION = np.uint64(2**64 - 1)
_FIRST_NEGATIVE, _FIRST_NAN = 2, 4


def _named_rows(part, first, at):
    """(positions, the frame of no columns whose index holds their labels) of the rows at the
    positions `at` (uint64; kNoPosition for none) that a refusal may name, so that the finish
    names them by label as the in-memory call does; none where no weight is negative or NaN."""
    at = np.unique(at[at != _NO_POSITION])
    return at, part.iloc[(at - np.uint64(first)).astype(np.int64), :0]


def _named_together(named):
    """Several parts' named rows as one."""
    import pandas as pd
    return (np.concatenate([at for at, _ in named]), pd.concat([rows for _, rows in named]))


def _row_namer(named):
    """The names of the rows a refusal may name, by position, as the in-memory call words them."""
    at, rows = named
    where = {int(position): i for i, position in enumerate(at)}
    return lambda p: _row_name(rows, where[p])


def _labels_index(labels):
    import pandas as pd
    return labels if isinstance(labels, pd.Index) else pd.Index(labels)


def _whole_groups(labels, grouping):
    """The groups of several parts as one: the labels in the order that pandas' groupby gives
    the whole frame's, by its own factorisation of the parts' labels, and for each part the
    whole's number of each of its groups. The parts come in the frame's order, each part's
    labels in its groups' order, so that groups in order of first appearance (sort=False) keep
    the whole's order too."""
    every = labels[0].append(list(labels[1:]))
    keys = every.to_frame(index=False)
    numbers, whole = _groups.group_numbers(keys, by=list(keys.columns), **grouping)
    return whole, np.split(numbers, np.cumsum([len(part) for part in labels])[:-1])


def _combined_groups(parts, grouping, threads):
    whole, mappings = _whole_groups([labels for labels, _, _ in parts], grouping)
    report = _native.combine_group_reports([report for _, report, _ in parts], mappings,
                                           len(whole), threads=threads)
    return whole, report, _named_together([named for _, _, named in parts])


def _combine_groups(parts, grouping, threads):
    return _carried(parts, functools.partial(_combined_groups, grouping=grouping,
                                             threads=threads))


def _in_pandas_terms(draw):
    """draw()'s positions; a NaN's refusal gains the line in pandas' terms that the in-memory
    sample_rows adds to it. Of the keys' refusals only a NaN weight's is BinaryTreeAlgorithmFailed,
    so the weights hold one, which a one-NaN stand-in says to the in-memory rule."""
    try:
        return draw()
    except BinaryTreeAlgorithmFailed as error:
        _say_in_pandas(error, np.array([np.nan]))
        raise


def _drawn_in_groups(reports, rows, size, by, grouping, threads):
    """The rows drawn, as positions: the groups in the groupby's order, each in its draw order.
    A refusal of one group names it by its label, in its text and its attribute `group`."""
    labels, report, named = _unless_missing(_combine_groups(reports, grouping, threads), rows)
    k, fraction = size

    def group_name(g):
        return _ALL_ROWS if by is None else f"group {_label(labels, g)!r}"

    try:
        positions, _ = _in_pandas_terms(lambda: _native.finish_groups(
            report, rows, k, fraction=fraction, threads=threads, group_name=group_name,
            row_name=_row_namer(named)))
    except Error as error:
        # The core names the group that failed by its number; the caller knows it by label, and
        # a fraction without groups has none.
        if getattr(error, "group", None) is not None:
            error.group = None if by is None else _label(labels, error.group)
        raise
    return positions


def _rows_at(part, starts, i, positions):
    """The part's drawn rows, with the rank of each in the draw order."""
    first = int(starts[i])
    inside = (positions >= first) & (positions < first + len(part))
    return np.flatnonzero(inside), part.iloc[positions[inside] - first]


def _in_draw_order(pieces, ignore_index):
    import pandas as pd
    ranks = np.concatenate([rank for rank, _ in pieces])
    # The parts' rows are disjoint and cover the frame, so the ranks are each drawn row's once, a
    # permutation: its inverse, made in one pass, puts the rows in the draw order.
    order = np.empty(len(ranks), dtype=np.int64)
    order[ranks] = np.arange(len(ranks), dtype=np.int64)
    rows = pd.concat([frame for _, frame in pieces]).iloc[order]
    return rows.reset_index(drop=True) if ignore_index else rows


# How many groups' reports one task merges when split_every is not given. A partition's report
# keeps up to k candidates of each of its groups, all its rows where the groups are small, and a
# merge shrinks them only where a group passes k: a merge's work is that of all its reports, and
# merging few at a time spreads it over the workers. At 10^7 rows in 10^5 groups, 20 partitions
# (bench/dask_groups), a call takes 0.70 s merging 4 at a time, 0.73 s merging 5, 0.77 s merging
# 8 and 0.99 s merging 16.
_GROUPS_SPLIT_EVERY = 4


def _weights_given(ddf, weights, token):
    """What each partition's task reads its weights from: none (every row weighs the same), a
    column's name, the Dask Series' partition of the same number, or a pandas Series (one task of
    its own, aligned by label)."""
    import pandas as pd
    if weights is None:
        return [None] * ddf.npartitions, np.dtype(np.float64)
    if isinstance(weights, str):
        if weights not in ddf.columns:
            raise KeyError(f"weights names no column of the frame: {weights!r}")
        return [weights] * ddf.npartitions, ddf[weights].dtype
    if _is_dask_series(weights):
        if weights.npartitions != ddf.npartitions or (
                ddf.known_divisions and weights.divisions != ddf.divisions):
            raise ValueError("a Dask Series of weights must be partitioned as the frame (a "
                             "column of it, or an expression of its columns); repartition it "
                             "or give a pandas Series")
        return list(weights.to_delayed()), weights.dtype
    if isinstance(weights, pd.Series):
        whole = dask.delayed(weights, name=f"lotpick-weights-{token}", pure=True)
        return [whole] * ddf.npartitions, weights.dtype
    raise TypeError("weights must be a column's name, a Dask Series partitioned as the frame or "
                    f"a pandas Series, not {type(weights).__name__}")


def sample_rows(ddf, n=None, weights=None, *, frac=None, seed=None, rng=None, random_state=None,
                by=None, method="keys", ignore_index=False, threads=1, split_every=None, k=None):
    """Draw n distinct rows of a Dask DataFrame by the keys method, as a lazy Dask DataFrame.

    The result, once computed, equals ``lotpick.sample_rows(ddf.compute(), n, weights,
    seed=seed, method="keys", by=by)``: the rows with their labels, in the order drawn (with
    `by`, the groups in the groupby's order, each in its draw order), as one partition of
    unknown divisions, on every partitioning. Computing it computes each partition once: the
    partitions' lengths and reports come first, and each partition is kept until its drawn rows
    are taken. The rows drawn must fit in one partition.

    Parameters
    ----------
    ddf : dask.dataframe.DataFrame or its groupby
        A groupby (``ddf.groupby("g", sort=False, dropna=False)``) gives its keys as `by`, with
        its order and its missing labels.
    n : int, optional
        The sample size, as :func:`lotpick.sample` takes it; with `by`, per group. Without `n`
        or `frac`, one row (per group), as ``DataFrame.sample``. `k` is another name for it.
    weights : str, dask.dataframe.Series or pandas.Series, optional
        None (every row weighs the same); a column's name; a Dask Series partitioned as the frame (``ddf["w"] * 2``); or a pandas
        Series aligned by label as ``DataFrame.sample`` aligns it (rows it does not name weigh
        0). Each partition's weights are read as the in-memory call reads a frame's, so what it
        refuses (text, complex numbers, datetimes, objects, missing values) is refused alike; a
        missing value is named by its position in the whole frame.
    frac : float, optional
        The fraction in [0, 1] of the rows (of each group's, with `by`) instead of `n`, rounded
        half to even as pandas rounds it. Without `by`, the frame is one group, which a refusal names
        "the frame".
    seed, rng, random_state, method, threads, split_every
        As for :func:`sample`, by keyword; with `by` or `frac`, split_every is 4 by default: a
        partition's report holds up to n rows of each of its groups, so merging few reports a
        task spreads the merging over the workers.
    by : as ``DataFrame.groupby`` takes it of the partitions, optional
        A column's or an index level's name, or a list of them: each group gives n rows. Each
        partition numbers its groups by pandas' groupby and a merge numbers the partitions'
        labels as one by pandas' factorisation (mixed labels, a categorical's category order,
        missing labels in no group); each row's key is counted by its position in the whole
        frame, so the rows depend neither on the partitioning nor on the groups' order. A
        group's refusal (fewer rows than n, a negative weight) names its label, and the row in
        its detail line by its label, as in memory; without `by` or `frac` too, the detail line
        names the row by its label.
    ignore_index : bool, optional
        Label the rows 0, 1, ..., n - 1 in the order drawn, as ``DataFrame.sample`` does.

    Returns
    -------
    dask.dataframe.DataFrame
        Lazy: building it computes nothing, and ``.compute()`` gives the pandas DataFrame. The
        refusals that n, frac, the weights' dtype and the keywords decide are raised when it is
        built; those of the rows, when it is computed.
    """
    import dask.dataframe as dd
    _keys_only(method)
    key_seed = _seed_of_call(seed, rng, random_state)
    grouping = {}
    if isinstance(ddf, dd.groupby.DataFrameGroupBy):
        if by is not None:
            raise TypeError("a groupby brings its own groups: give by=None")
        # Dask's groupby sorts unless told not to, as pandas' does.
        grouping = {"sort": ddf.sort is not False, "dropna": ddf.dropna.get("dropna", True)}
        ddf, by = ddf.obj, ddf.by
    if by is not None:
        # A key that names nothing is refused now.
        _groups.group_numbers(ddf._meta, by=by, **grouping)
    size_k, frac = _sizes(n, k, frac)
    grouped = by is not None or frac is not None
    threads = checked_threads(threads)
    token = tokenize(ddf, size_k, frac, key_seed, threads, weights, by, grouping, ignore_index,
                     split_every)
    given, dtype = _weights_given(ddf, weights, token)
    # The refusals that the weights' dtype and n decide are raised now, before a row is read.
    _native.chunked_sample_size(dtype_probe(dtype), size_k, 2**63, threads)
    parts = list(ddf.to_delayed())
    lengths, starts = _lengths(parts, token)
    rows = dask.delayed(sum, pure=True)(lengths, dask_key_name=f"lotpick-rows-{token}")
    if grouped:
        # A fraction without groups is one group of every row: the core rounds it.
        size = (size_k, frac)
        reports = [dask.delayed(_part_group_reports, pure=True)(
            part, weights_of, length, starts, i, by, grouping, size, key_seed,
            dask_key_name=(f"lotpick-report-{token}", i))
            for i, (part, weights_of, length) in enumerate(zip(parts, given, lengths))]
        combine = functools.partial(_combine_groups, grouping=grouping, threads=threads)
        finish = functools.partial(_drawn_in_groups, size=size, by=by, grouping=grouping,
                                   threads=threads)
        split_every = _GROUPS_SPLIT_EVERY if split_every is None else split_every
        last = _dask_passes.merged(reports, combine, f"lotpick-combine-{token}", split_every)
        positions = dask.delayed(finish, pure=True)(last, rows,
                                                    dask_key_name=f"lotpick-finish-{token}")
    else:
        row_parts = [(_rows_weights, [part, weights_of, length, starts, i])
                     for i, (part, weights_of, length) in enumerate(zip(parts, given, lengths))]
        positions = _dask_passes.one_row(
            row_parts, size_k, rows, key_seed, threads, token, f"lotpick-finish-{token}",
            split_every,
            drawing=_dask_passes.Drawing(_row_name, _in_pandas_terms))
    pieces = [dask.delayed(_rows_at, pure=True)(part, starts, i, positions,
                                                dask_key_name=(f"lotpick-rows-at-{token}", i))
              for i, part in enumerate(parts)]
    name = f"lotpick-drawn-{token}"
    layer = {(name, 0): (_in_draw_order, [piece.key for piece in pieces], ignore_index)}
    graph = HighLevelGraph.from_collections(name, layer, dependencies=pieces)
    meta = ddf._meta.reset_index(drop=True) if ignore_index else ddf._meta
    return dd.core.new_dd_object(graph, name, meta, [None, None])
