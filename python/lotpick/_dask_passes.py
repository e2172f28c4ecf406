"""The keys of a Dask collection's parts in passes whose reports are small, whatever k and the
number of parts.

1. Each part (``lotpick-report``) reports its weights' facts and its smallest candidates (key,
   element number: 16 bytes each), as many as its share of k (k times its share of the n
   weights) raised by four times the square root of that, in order: the in-memory keys call on
   the part. The last of them is the part's bound: it reported every candidate it has up to it.
2. One task (``lotpick-check``) takes the k-th smallest candidate reported. Where every part's
   bound reaches it, every candidate of any part up to it was reported, so the k smallest
   reported are the k smallest of all: it draws the row (or, where the weights are refused,
   raises the refusal), and the redo does nothing. That is nearly every call: a part's count of
   keys below the k-th of all varies about k times its share by about its root. Else (weights
   whose heavy part lies in a few parts, or a part that fell short) each part whose bound lies
   below that candidate reports once more (``lotpick-redo``) its candidates above its bound and
   up to that candidate, at most as many as make its k smallest: then every part has reported
   each of its candidates up to a candidate that at least k lie below, and one redo always
   completes the row. Where the parts reported fewer than k in all (a test's first reports too
   small), each reports up to its k smallest.

The row is then the k smallest candidates of all the reports, whatever the shares: equal to the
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

# A part's first report as a multiple of its share of k: below 1, for a test, the parts report
# too few and the redo runs.
SCALE = 1.0
# The bound of a part that reported none of its candidates, below every candidate, and the
# candidate above every other.
_NONE = (-1, -1)
_EVERY = (2**64 - 1, 2**64 - 1)
# Candidates a band of row chunks holds at most, over all parts together (16 bytes each).
_BAND_CANDIDATES = 2**26
# The longest row that one task merges from the reports: its candidates and the row, 24 bytes an
# element, 1.6 GB beside a worker's chunks. A longer row comes in row chunks of LONG_ROW_CHUNK,
# which no task joins (the client joins them when it computes the row).
ONE_TASK_ROW = 2**26
LONG_ROW_CHUNK = 2**24

_NO_CANDIDATES = np.empty((0, 2), dtype=np.uint64)


class Stage(NamedTuple):
    """A part's report of one pass: the global position of its first missing value or None; the
    core's report (its facts in the first pass, none in the redo; its candidates, or none where a
    sketch stands for them); the count of its candidates; their sketch (candidates, ranks) or
    None; the rows that a refusal may name, or None; the part's bound in the first pass (the
    last candidate up to which it reported all of its own, _NONE for none, None for all)."""
    missing: object
    report: tuple
    count: int
    sketch: object
    named: object
    bound: object = None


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


def _share(k, length, n, scale):
    """The candidates a part of `length` of the n weights keeps: k * scale times its share of
    them, raised by four times the square root of that. A part's count of keys below the k-th
    key of all varies about k times its share by about that root, so that each part's share
    reaches the k-th key of all in nearly every call."""
    expected = _target(k, scale * length / n) if n else 0
    return expected + int(np.ceil(4 * np.sqrt(expected)))


def _sketch(candidates, stride):
    """Every stride-th candidate and the last, with their ranks."""
    at = np.arange(0, len(candidates), stride, dtype=np.int64)
    if len(candidates) and at[-1] != len(candidates) - 1:
        at = np.append(at, len(candidates) - 1)
    return candidates[at], at.astype(np.uint64)


def _stage_of(report, missing, named, stride, bound=None):
    candidates = report[5]
    if stride is None:
        return Stage(missing, report, len(candidates), None, named, bound)
    return Stage(missing, report[:5] + (_NO_CANDIDATES,), len(candidates),
                 _sketch(candidates, stride), named, bound)


def _candidate(row):
    return int(row[0]), int(row[1])


def _first_report(read, inputs, k, n, scale, seed, threads, stride):
    """The part's facts and its `_share` smallest candidates, with its bound: the last of them,
    up to which (in the candidates' order) it reported every candidate it has; _NONE where it
    reported none of its positive weights, None where it reported them all."""
    weights, first, missing, namer = read(*inputs)
    keep = _share(k, len(weights), n, scale)
    report = _native.chunk_report(weights, first, keep, seed, threads)
    candidates = report[5]
    bound = None
    if len(candidates) < report[4]:
        bound = _candidate(candidates[-1]) if len(candidates) else _NONE
    named = None if namer is None else namer(
        np.array([at for at in (report[1], report[3]) if at is not None], dtype=np.uint64))
    return _stage_of(report, missing, named, stride, bound)


def _between(candidates, low, high):
    """The candidates (in order) above `low` and at most `high`, in the candidates' order."""
    keys, numbers = candidates[:, 0], candidates[:, 1]
    above = np.ones(len(candidates), dtype=bool) if low == _NONE else \
        (keys > np.uint64(low[0])) | ((keys == np.uint64(low[0])) & (numbers > np.uint64(low[1])))
    within = (keys < np.uint64(high[0])) | \
        ((keys == np.uint64(high[0])) & (numbers <= np.uint64(high[1])))
    return np.ascontiguousarray(candidates[above & within])


def _redo_report(read, inputs, first_stage, redo, k, seed, threads, stride):
    """The part's candidates above its bound and at most `redo`, of its k smallest (no others
    can be drawn), or none where its first report reached `redo` or there is no redo."""
    bound = first_stage.bound
    if redo is None or bound is None or bound >= redo:
        return _empty_stage(stride)
    weights, offset, _, _ = read(*inputs)
    low = 0 if bound == _NONE else bound[0]
    report, _ = _native.chunk_between(weights, offset, low, redo[0], seed, threads)
    candidates = _between(report[5], bound, redo)[:max(0, int(k) - first_stage.count)]
    return _stage_of(_no_facts(np.ascontiguousarray(candidates)), None, None, stride)


def _refusing(stages, k):
    """Whether the finish refuses these weights (a missing value, a negative or NaN weight,
    fewer positive weights than k, no valid k): no redo can change that."""
    return not k >= 0 or any(stage.missing is not None or stage.report[1] is not None or
                             stage.report[3] is not None for stage in stages) or \
        sum(stage.report[4] for stage in stages) < k


def _least_bound(stages):
    """The least bound of the parts that hold weights (None: every part reported every
    candidate)."""
    bounds = [stage.bound for stage in stages if stage.report[0] > 0 and stage.bound is not None]
    return min(bounds) if bounds else None


def _redo_of(stages, k, kth):
    """The candidate up to which the parts whose bound lies below it report again, or None
    where every part reported every candidate up to `kth()` (the k-th smallest of those
    reported, or one above it), so that the k smallest reported are the k smallest of all. Every
    candidate where the parts reported fewer than k in all."""
    least = _least_bound(stages)
    if least is None or k == 0:
        return None
    if sum(stage.count for stage in stages) < k:
        return _EVERY
    last = kth()
    return None if least >= last else last


def _candidate_of(stages, number):
    """The reported candidate of element `number`."""
    for stage in stages:
        at = np.flatnonzero(stage.report[5][:, 1] == np.uint64(number))
        if len(at):
            return _candidate(stage.report[5][at[0]])
    raise AssertionError(f"element {number} is in no report")


def _above_kth_in_sketches(stages, k):
    """A sketched candidate that at least k of the parts' candidates lie below (or the largest
    sketched one, which all but none do): at or above the k-th smallest."""
    points, least, _ = _bracket_points(_sketches(stages, [None] * len(stages)))
    q = int(np.searchsorted(least, k, side="left"))
    return _candidate(points[min(q, len(points) - 1)])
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
    """The row of the k smallest reported, where they are the k smallest of all, or the
    refusal; else the redo and the reports merged."""
    stages = list(stages)
    refusing = _refusing(stages, k)
    if not refusing and sum(stage.count for stage in stages) < k:
        redo = _EVERY
    else:
        row = _refused(stages, k, drawing, n, lambda reports, namer: _native.finish_runs(
            reports, k, threads, element_name=namer))
        redo = None if refusing else _redo_of(stages, k, lambda: _candidate_of(stages, row[-1]))
        if redo is None:
            return _Checked(None, row, None)
    return _Checked(redo, None, _combined(stages, float("inf"), threads))


def _finish(checked, redone, k, threads):
    if checked.redo is None:
        return checked.row
    reports = [checked.first.report] + [stage.report for stage in redone]
    return _native.finish_runs(reports, k, threads)


class Passes(NamedTuple):
    """The tasks of a row's passes: the first pass's and the redo's reports of each part."""
    first: list
    redone: list


def _passes(parts, k, n, seed, threads, token, stride, scale, redo_of):
    """The passes over `parts` ((read, inputs) pairs) of n weights (a value or a task), the redo
    decided by `redo_of(first reports)`, a task."""
    first = [dask.delayed(_first_report, pure=True)(
        read, inputs, k, n, scale, seed, threads, stride,
        dask_key_name=(f"lotpick-report-{token}", i)) for i, (read, inputs) in enumerate(parts)]
    redo = redo_of(first)
    redone = [dask.delayed(_redo_report, pure=True)(
        read, inputs, report, redo, k, seed, threads, stride,
        dask_key_name=(f"lotpick-redo-{token}", i))
        for i, ((read, inputs), report) in enumerate(zip(parts, first))]
    return Passes(first, redone)


def one_row(parts, k, n, seed, threads, token, key, split_every=None, scale=SCALE,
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

    run = _passes(parts, k, n, seed, threads, token, None, scale, redo_of)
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
        two = two if two is not None else _empty_stage(1)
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
    return None if _refusing(stages, k) else _redo_of(
        stages, k, functools.partial(_above_kth_in_sketches, stages, k))


def in_chunks(parts, k, n, length, row_chunk, seed, threads, token, scale=SCALE,
              drawing=Drawing()):
    """The row of `length` elements as a Dask array of chunks of `row_chunk` elements in rank
    order."""
    stride = _stride_of(row_chunk, len(parts))

    def redo_of(first):
        return dask.delayed(_redo_of_sketches, pure=True)(
            first, k, dask_key_name=f"lotpick-redo-keys-{token}")

    run = _passes(parts, k, n, seed, threads, token, stride, scale, redo_of)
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

