"""The keys of a Dask collection's parts in passes whose reports are small, whatever k and the
number of parts.

1. Each part (``lotpick-report``) samples its own keys (one element in _LOCAL_EVERY, in its own
   task: nothing of the sample leaves it), takes from the sample a key bound T_i below which a
   little more than its share of k lies (k times its share of the n weights, raised by four
   standard errors of the count and four of the sample), and reports its weights' facts, T_i and its candidates (key,
   element number: 16 bytes) of key at most T_i, in order: about its share of k.
2. Below T = the least of the parts' bounds, every part reported every key: those keys are the
   smallest of all. One task (``lotpick-check``) counts them. Where they number k or more, the
   k smallest reported are the k smallest of all, and it draws the row (or, where the weights
   are refused, raises the refusal), and the redo does nothing. Else each part reports once
   more (``lotpick-redo``), as the in-memory call starts again without a bound: of its k' =
   k - (keys at most T) smallest keys above T, those above its own T_i (the others it reported).
   Every part's share of the k' smallest of all above T is among its own k' smallest above T,
   so one redo always completes the row.

The row is then the k smallest candidates of all the reports, whatever the bounds: equal to the
in-memory call's on every chunking. Either the last task (the row's own name, or
``lotpick-finish``) merges the reports' sorted runs into the row, or, for a row in chunks of c
elements, each report gives a sketch of its candidates (every s-th, and its last, with their
ranks), one task (``lotpick-brackets``) brackets each row chunk's first and last ranks between
two sketched candidates, and each part takes again, band after band of row chunks
(``lotpick-band``), its candidates between the band's brackets and cuts them by row chunk
(``lotpick-piece``); row chunk j merges its pieces of every part and keeps its exact ranks. No
task then holds more than a row chunk's candidates and the brackets' slack, nor a part more than
a band's. A part's reported candidates are always the first of its own in key order, as the
brackets need.

A part's weights are read by a `read` function and its inputs, which give (weights, the number of
the part's first element, the global position of its first missing value or None, a function
that names the rows at given positions for a refusal, or None). A part that is not persisted is
held by Dask from its first pass to its last, as every pass depends on it.
"""

import functools
import operator
from typing import NamedTuple

import dask
import dask.array as da
import numpy as np
from dask.highlevelgraph import HighLevelGraph

from . import _native
from ._errors import HostError

# The key above every other (no weight's key reaches it): a bound that keeps every key.
_EVERY_KEY = 2**64 - 1

# Elements per key of a part's own sample: one in 32 costs about 3 % of a pass and sets the
# part's bound within a few % of its share of k, at least 512 keys above it.
_LOCAL_EVERY = 32
# A part's bounds as multiples of its share of k: the first pass's, and the redo's (beyond it
# the redo takes every key above the least bound).
SCALES = (1.0, 16.0)
# Candidates a band of row chunks holds at most, over all parts together (16 bytes each).
_BAND_CANDIDATES = 2**26
# The longest row that one task merges from the reports: its candidates and the row, 24 bytes an
# element, 1.6 GB. A longer row is drawn in row chunks of _JOINED_CHUNK that one task joins, which
# holds 16 bytes an element.
ONE_TASK_ROW = 2**26
_JOINED_CHUNK = 2**24

_NO_CANDIDATES = np.empty((0, 2), dtype=np.uint64)


class Stage(NamedTuple):
    """A part's report of one pass: the global position of its first missing value or None; the
    core's report (its facts in the first pass, none in the redo; its candidates, or none where a
    sketch stands for them); the count of its candidates; their sketch (candidates, ranks) or
    None; the rows that a refusal may name, or None; the part's bound (the first pass)."""
    missing: object
    report: tuple
    count: int
    sketch: object
    named: object
    bound: int = _EVERY_KEY


def _no_facts(candidates):
    return (0, None, 0.0, None, 0, candidates)


def _empty_stage(stride):
    sketch = None if stride is None else (_NO_CANDIDATES, np.empty(0, dtype=np.uint64))
    return Stage(None, _no_facts(_NO_CANDIDATES), 0, sketch, None)


def _target(k, share):
    """k times share as a count of keys, rounded up: 0 where k is no valid finite count (the
    finish refuses it)."""
    if not k >= 0 or k == float("inf"):
        return 0
    return int(np.ceil(float(k) * share))


def _share_target(k, share):
    """The keys a part keeps for a share of k: the count of its keys below the k-th key of all
    varies about k * share, by about its square root, so that it is raised by four of those,
    and every part's bound lies above the k-th key of all in nearly every call."""
    expected = _target(k, share)
    return expected + int(np.ceil(4 * np.sqrt(expected))) if expected else 0


def _bounds_of(weights, first, k, n, scales, seed):
    """The part's bounds for its share of k, one for each scale: each the bound of its own
    sample (bounds_of_samples raises it by the sample's own error)."""
    share = len(weights) / n if n else 0.0
    sample = _native.sample_keys(weights, first, seed, _LOCAL_EVERY)
    return _native.bounds_of_samples([sample],
                                     [_share_target(k, share * scale) for scale in scales])


def _sketch(candidates, stride):
    """Every stride-th candidate and the last, with their ranks."""
    at = np.arange(0, len(candidates), stride, dtype=np.int64)
    if len(candidates) and at[-1] != len(candidates) - 1:
        at = np.append(at, len(candidates) - 1)
    return candidates[at], at.astype(np.uint64)


def _stage_of(report, missing, named, stride, bound=_EVERY_KEY):
    candidates = report[5]
    if stride is None:
        return Stage(missing, report, len(candidates), None, named, bound)
    return Stage(missing, report[:5] + (_NO_CANDIDATES,), len(candidates),
                 _sketch(candidates, stride), named, bound)


def _first_report(read, inputs, k, n, scales, seed, threads, stride):
    """The part's facts, its bound and its candidates of key at most the bound."""
    weights, first, missing, namer = read(*inputs)
    bound = _bounds_of(weights, first, k, n, scales[:1], seed)[0]
    report, _ = _native.chunk_between(weights, first, 0, bound, seed, threads)
    named = None if namer is None else namer(
        np.array([at for at in (report[1], report[3]) if at is not None], dtype=np.uint64))
    return _stage_of(report, missing, named, stride, bound)


def _redo_report(read, inputs, redo, k, n, scales, seed, threads, stride):
    """The part's candidates of the redo (see the module's text), or none without one: of its
    `wanted` smallest keys above `least`, those above its own first bound. They are looked for
    up to its redo bound first, then above it."""
    if redo is None:
        return _empty_stage(stride)
    least, wanted = redo
    weights, first, _, _ = read(*inputs)
    own, larger = _bounds_of(weights, first, k, n, scales, seed)
    candidates = _native.chunk_between(weights, first, least + 1, larger, seed, threads)[0][5]
    if len(candidates) < wanted and larger != _EVERY_KEY:
        candidates = _native.chunk_between(weights, first, least + 1, _EVERY_KEY, seed,
                                           threads)[0][5]
    candidates = candidates[:wanted]
    candidates = np.ascontiguousarray(candidates[candidates[:, 0] > np.uint64(own)])
    return _stage_of(_no_facts(candidates), None, None, stride)


def _refusing(stages, k):
    """Whether the finish refuses these weights (a missing value, a negative or NaN weight,
    fewer positive weights than k, no valid k): no redo can change that."""
    return not k >= 0 or any(stage.missing is not None or stage.report[1] is not None or
                             stage.report[3] is not None for stage in stages) or \
        sum(stage.report[4] for stage in stages) < k


def _least_bound(stages):
    """The least of the bounds of the parts that hold weights: below it every part reported
    every key."""
    return min((stage.bound for stage in stages if stage.report[0] > 0), default=_EVERY_KEY)


def _redo_of(stages, k, held):
    """The redo (the least bound, the keys wanted above it), or None where the keys at most the
    least bound, `held(stages, least)` of them, number k or more."""
    least = _least_bound(stages)
    count = held(stages, least)
    return None if count >= k or least == _EVERY_KEY else (least, int(k) - count)


def _held_in_reports(stages, least):
    return sum(int(np.searchsorted(stage.report[5][:, 0], np.uint64(least), side="right"))
               for stage in stages)


def _held_in_sketches(stages, least):
    """At least the keys at most `least` that the sketched parts hold: one more than the rank of
    each part's last sketched key at or below it."""
    held = 0
    for stage in stages:
        entries, ranks = stage.sketch
        at = int(np.searchsorted(entries[:, 0], np.uint64(least), side="right"))
        held += int(ranks[at - 1]) + 1 if at else 0
    return held


def _join_named(named):
    """Several parts' named rows (positions, rows) as one, or None where no part names any."""
    named = [rows for rows in named if rows is not None]
    if not named:
        return None
    import pandas as pd
    return (np.concatenate([at for at, _ in named]), pd.concat([rows for _, rows in named]))


def missing_refusal(at, n):
    return ValueError(f"the weights hold a missing value at position {at} (of {n}); drop the "
                      "missing rows or fill them (fillna(0) makes them never drawn)")


def _namer_of(named, name_row):
    """The element_name of a refusal: each named row by `name_row(rows, i)`, or None."""
    if named is None or name_row is None:
        return None
    at, rows = named
    where = {int(position): i for i, position in enumerate(at)}
    return lambda p: name_row(rows, where[p])


def _called(draw):
    return draw()


class Drawing(NamedTuple):
    """How a row's tasks word a refusal: how a row is named by its position among the named
    rows (or None: by its number), and `wrap`, which calls the draw and adds to its refusal what
    the caller's terms need (or None)."""
    name_row: object = None
    wrap: object = None


def _refused(stages, k, drawing, n, check):
    """Raises the weights' refusal (a missing value first, then the core's), by `check(reports,
    element_name)`, which gives what the finish draws where none is raised. `n` is the count of
    weights that a missing value's text gives (None: the reports' sum)."""
    missing = [stage.missing for stage in stages if stage.missing is not None]
    if missing:
        n = n if n is not None else sum(stage.report[0] for stage in stages)
        raise missing_refusal(min(missing), n)
    namer = _namer_of(_join_named([stage.named for stage in stages]), drawing.name_row)
    reports = [stage.report for stage in stages]
    return (drawing.wrap or _called)(lambda: check(reports, namer))


def _combined(stages, k, threads):
    """Several reports as one, with the k smallest of their candidates and the least of their
    bounds: every key at most that bound is among their candidates, or k of them are."""
    missing = [stage.missing for stage in stages if stage.missing is not None]
    report = _native.merge_runs([stage.report for stage in stages], k, threads)
    return Stage(min(missing) if missing else None, report, len(report[5]), None,
                 _join_named([stage.named for stage in stages]), _least_bound(stages))


def check_split_every(split_every):
    if not isinstance(split_every, (int, np.integer)) or isinstance(split_every, bool) or \
            split_every < 2:
        raise ValueError(f"split_every must be an int of at least 2, not {split_every!r}")
    return int(split_every)


def merged(items, combine, name, split_every):
    """Merges the tasks `items` with `combine` until at most `split_every` are left, for the
    finishing task to merge itself. Each step merges full groups of `split_every` from the front
    and passes the rest on as they are: the last parts, whose tasks tend to end last, then reach
    the finish directly, and no step merges a group of a few."""
    split_every = check_split_every(split_every)
    level = 0
    while len(items) > split_every:
        full = len(items) - len(items) % split_every
        items = [dask.delayed(combine, pure=True)(items[i:i + split_every],
                                                  dask_key_name=(f"{name}-{level}", i))
                 for i in range(0, full, split_every)] + items[full:]
        level += 1
    return items


class _Checked(NamedTuple):
    """The check of the first pass: the redo (None where it is not needed), and the row where
    the first pass holds it, else the first pass's reports merged."""
    redo: object
    row: object
    first: object


def _check(stages, k, threads, drawing, n):
    stages = list(stages)
    redo = None if _refusing(stages, k) else _redo_of(stages, k, _held_in_reports)
    if redo is None:
        row = _refused(stages, k, drawing, n, lambda reports, namer: _native.finish_runs(
            reports, k, threads, element_name=namer))
        return _Checked(None, row, None)
    return _Checked(redo, None, _combined(stages, _EVERY_KEY, threads))


def _finish(checked, redone, k, threads):
    if checked.redo is None:
        return checked.row
    reports = [checked.first.report] + [stage.report for stage in redone]
    return _native.finish_runs(reports, k, threads)


class Passes(NamedTuple):
    """The tasks of a row's passes: the first pass's and the redo's reports of each part, and the
    redo (a task)."""
    first: list
    redone: list
    redo: object


def _passes(parts, k, n, seed, threads, token, stride, scales, redo_of):
    """The passes over `parts` ((read, inputs) pairs) of n weights (a value or a task), the redo
    decided by `redo_of(first reports)`, a task."""
    first = [dask.delayed(_first_report, pure=True)(
        read, inputs, k, n, tuple(scales), seed, threads, stride,
        dask_key_name=(f"lotpick-report-{token}", i)) for i, (read, inputs) in enumerate(parts)]
    redo = redo_of(first)
    redone = [dask.delayed(_redo_report, pure=True)(
        read, inputs, redo, k, n, tuple(scales), seed, threads, stride,
        dask_key_name=(f"lotpick-redo-{token}", i)) for i, (read, inputs) in enumerate(parts)]
    return Passes(first, redone, redo)


def one_row(parts, k, n, seed, threads, token, key, split_every=None, scales=SCALES,
            drawing=Drawing()):
    """The task, named `key`, of the row in one piece: the first pass's reports (merged in steps
    of split_every where it is given) checked, the redo, and the finish."""
    checked = []

    def redo_of(first):
        if split_every is not None:
            first = merged(first, functools.partial(_combined, k=k, threads=threads),
                           f"lotpick-combine-{token}", split_every)
        checked.append(dask.delayed(_check, pure=True)(
            first, k, threads, drawing, n, dask_key_name=f"lotpick-check-{token}"))
        return dask.delayed(operator.attrgetter("redo"), pure=True)(
            checked[0], dask_key_name=f"lotpick-redo-keys-{token}")

    run = _passes(parts, k, n, seed, threads, token, None, scales, redo_of)
    return dask.delayed(_finish, pure=True)(checked[0], run.redone, k, threads,
                                            dask_key_name=key)


def as_array(task, length):
    """The one-chunk Dask array of int64 whose one block is `task` (keyed (name, 0))."""
    name = task.key[0]
    graph = HighLevelGraph.from_collections(name, {}, dependencies=[task])
    return da.Array(graph, name, chunks=((length,),), dtype=np.int64,
                    meta=np.empty((0,), dtype=np.int64))


# The row in chunks.


def _stride_of(row_chunk, parts):
    """Candidates between two sketched ones: the brackets' slack is at most a quarter of a row
    chunk on either side, summed over the parts."""
    return max(1, row_chunk // (4 * max(parts, 1)))


def _per_band(row_chunk):
    return max(1, _BAND_CANDIDATES // row_chunk)


def _starts_of(length, row_chunk):
    """The ranks at which the row's chunks start: one chunk, empty, for an empty row."""
    return list(range(0, length, row_chunk)) or [0]


def _bracket_points(sketches):
    """Every sketched candidate in increasing order, with the least and the most that the parts'
    candidates below it can number in all. Part i's sketch holds candidates of ranks r_0 < r_1 <
    ... of its own: below a sketched candidate y it has at least r + 1 candidates for the last
    sketched r below y (0 if none), and at most r' for the first sketched r' at or above y (its
    count if none)."""
    points = np.concatenate([entries for entries, _, _ in sketches])
    if len(points) == 0:
        return points, np.empty(0, np.int64), np.empty(0, np.int64)
    order = np.lexsort((points[:, 1], points[:, 0]))
    part = np.concatenate([np.full(len(e), i) for i, (e, _, _) in enumerate(sketches)]
                          ).astype(np.int64)[order]
    rank = np.concatenate([r for _, r, _ in sketches]).astype(np.int64)[order]
    counts = np.array([count for _, _, count in sketches], dtype=np.int64)
    # Each sketched candidate's part's next and previous sketched ranks, in the sorted order.
    next_rank = np.empty_like(rank)
    previous = np.full_like(rank, -1)
    last_seen = {}
    for q in range(len(rank)):
        i = part[q]
        if i in last_seen:
            next_rank[last_seen[i]] = rank[q]
            previous[q] = rank[last_seen[i]]
        last_seen[i] = q
    for i, q in last_seen.items():
        next_rank[q] = counts[i]
    # Passing sketched candidate q moves its part's most from rank[q] to next_rank[q], and its
    # least from previous[q] + 1 to rank[q] + 1.
    first_rank = np.array([r[0] if len(r) else count for _, r, count in sketches], np.int64)
    most = first_rank.sum() + np.concatenate([[0], np.cumsum(next_rank - rank)[:-1]])
    least = np.concatenate([[0], np.cumsum(rank - previous)[:-1]])
    return points[order], least, most


def _sketches(first, redone):
    """Each part's sketch of the candidates of both passes, one run: the redo's above the first
    pass's, its ranks counted on from them."""
    sketches = []
    for one, two in zip(first, redone):
        entries = np.concatenate([one.sketch[0], two.sketch[0]])
        ranks = np.concatenate([one.sketch[1].astype(np.int64),
                                two.sketch[1].astype(np.int64) + one.count])
        sketches.append((entries, ranks, one.count + two.count))
    return sketches


def _brackets(first, redone, k, length, row_chunk, drawing, n):
    """Each row chunk's candidates as [low, high) (None: from the first, to past the last
    reported), and the keys that each band of row chunks takes, after the weights' refusal."""
    first = list(first)
    _refused(first, k, drawing, n, lambda reports, namer: _native.refuse_reports(
        reports, k, element_name=namer))
    sketches = _sketches(first, redone)
    total = sum(count for _, _, count in sketches)
    if total < length:
        raise HostError(f"the weights' reports hold {total} candidates for a sample of {length}: "
                        "the weights may have changed during the call")
    points, least, most = _bracket_points(sketches)

    def low_of(rank):
        # The last sketched candidate below which at most `rank` candidates lie.
        q = int(np.searchsorted(most, rank, side="right")) - 1
        return None if q < 0 else tuple(int(v) for v in points[q])

    def high_of(rank):
        # The first sketched candidate below which at least `rank` candidates lie.
        q = int(np.searchsorted(least, rank, side="left"))
        return None if q >= len(points) or rank == 0 else tuple(int(v) for v in points[q])

    cuts = [(low_of(start), high_of(min(start + row_chunk, length)))
            for start in _starts_of(length, row_chunk)]
    # Past the last bracket, up to the largest candidate reported: a part may hold keys below it
    # that it did not report, which lie past the k smallest and are not taken.
    largest = int(points[:, 0].max()) if len(points) else 0
    bands = []
    for begin in range(0, len(cuts), _per_band(row_chunk)):
        end = min(begin + _per_band(row_chunk), len(cuts))
        low, high = cuts[begin][0], cuts[end - 1][1]
        bands.append((begin, end, 0 if low is None else low[0],
                      largest if high is None else high[0]))
    return cuts, bands


def _band_pieces(read, inputs, brackets, band, seed, threads):
    """The part's piece of each row chunk of the band: (candidates, the part's candidates below
    the row chunk's first bracket)."""
    cuts, bands = brackets
    begin, end, low, high = bands[band]
    weights, offset, _, _ = read(*inputs)
    report, below = _native.chunk_between(weights, offset, low, high, seed, threads)
    run = report[5]
    pieces = []
    for j in range(begin, end):
        lower, upper = cuts[j]
        at = np.array([c for c in (lower, upper) if c is not None], dtype=np.uint64).reshape(-1, 2)
        found = _native.counts_below(run, at)
        start = int(found[0]) if lower is not None else 0
        stop = int(found[-1]) if upper is not None else len(run)
        pieces.append((np.ascontiguousarray(run[start:stop]), below + start))
    return pieces


def _row_chunk(pieces, start, size, threads):
    runs = [run for run, _ in pieces]
    below = sum(count for _, count in pieces)
    row = _native.run_ranks(runs, start - below, size, threads) if start >= below else ()
    if len(row) != size:
        raise HostError(f"the row's ranks {start} to {start + size - 1} are not all among the "
                        "candidates taken for them: the weights may have changed during the call")
    return row


def _redo_of_sketches(stages, k):
    stages = list(stages)
    return None if _refusing(stages, k) else _redo_of(stages, k, _held_in_sketches)


def in_chunks(parts, k, n, length, row_chunk, seed, threads, token, scales=SCALES,
              drawing=Drawing()):
    """The row of `length` elements as a Dask array of chunks of `row_chunk` elements in rank
    order."""
    stride = _stride_of(row_chunk, len(parts))

    def redo_of(first):
        return dask.delayed(_redo_of_sketches, pure=True)(
            first, k, dask_key_name=f"lotpick-redo-keys-{token}")

    run = _passes(parts, k, n, seed, threads, token, stride, scales, redo_of)
    brackets = dask.delayed(_brackets, pure=True)(
        run.first, run.redone, k, length, row_chunk, drawing, n,
        dask_key_name=f"lotpick-brackets-{token}")
    starts = _starts_of(length, row_chunk)
    name, piece = f"lotpick-row-{token}", f"lotpick-piece-{token}"
    layer, dependencies = {}, [brackets]
    for band, begin in enumerate(range(0, len(starts), _per_band(row_chunk))):
        end = min(begin + _per_band(row_chunk), len(starts))
        band_tasks = [dask.delayed(_band_pieces, pure=True)(
            read, inputs, brackets, band, seed, threads,
            dask_key_name=(f"lotpick-band-{band}-{token}", i))
            for i, (read, inputs) in enumerate(parts)]
        dependencies += band_tasks
        for j in range(begin, end):
            # A task of its own for each piece, where its band's task ran: a row chunk fetches
            # its own pieces, not the band's.
            for i, task in enumerate(band_tasks):
                layer[(piece, j, i)] = (operator.getitem, task.key, j - begin)
            size = min(row_chunk, length - starts[j])
            layer[(name, j)] = (_row_chunk, [(piece, j, i) for i in range(len(parts))],
                                starts[j], size, threads)
    sizes = tuple(min(row_chunk, length - start) for start in starts)
    graph = HighLevelGraph.from_collections(name, layer, dependencies=dependencies)
    return da.Array(graph, name, chunks=(sizes,), dtype=np.int64,
                    meta=np.empty((0,), dtype=np.int64))


def joined(parts, k, n, length, seed, threads, token, scales=SCALES, drawing=Drawing()):
    """The row of `length` elements as a one-chunk Dask array, drawn in row chunks that one task
    (named as the row) joins."""
    chunks = in_chunks(parts, k, n, length, _JOINED_CHUNK, seed, threads, token, scales, drawing)
    name = f"lotpick-sample-{token}"
    layer = {(name, 0): (np.concatenate, [(chunks.name, j) for j in range(chunks.numblocks[0])])}
    graph = HighLevelGraph.from_collections(name, layer, dependencies=[chunks])
    return da.Array(graph, name, chunks=((length,),), dtype=np.int64,
                    meta=np.empty((0,), dtype=np.int64))
