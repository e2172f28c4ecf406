"""The keys of a Dask collection's parts in passes whose reports are small, whatever k and the
number of parts.

1. Each part samples its keys (``lotpick-keys-sample``): about one element in `every`, 8 bytes a
   sampled key, so that the samples of all parts hold about _SAMPLED_KEYS keys.
2. One task (``lotpick-bound``) turns the samples into key bounds: the first, below which at
   least k keys of all parts most likely lie and not many more (the samples' quantile at k,
   raised by four standard errors); a larger one for a first that the samples misled; then every
   key.
3. Each part reports its weights' facts and its candidates (key, element number: 16 bytes) of
   key at most the first bound, in order (``lotpick-report``): about its share of k.
4. Where the reports hold fewer than k candidates in all and the weights are not refused, each part
   reports those between the first bound and the next (``lotpick-redo-1``), and again up to every
   key (``lotpick-redo-2``), as the in-memory call starts again without a bound. A redo task whose
   pass is not needed returns at once with nothing.

The row is then the k smallest candidates of all the reports, whatever the bounds: equal to the
in-memory call's on every chunking. Either one task merges the reports' sorted runs into the row
(after merges of `split_every` reports each, keeping the k smallest), or, for a row in chunks of
c elements, each report gives a sketch of its candidates (every s-th with its rank), one task
brackets each row chunk's first and last ranks between two sketched candidates, and each part
takes again, band after band of row chunks, its candidates between the band's brackets and cuts
them by row chunk; row chunk j merges its pieces of every part and keeps its exact ranks. No task
then holds more than a row chunk's candidates and the brackets' slack, nor a part more than a
band's.

A part's weights are read by a `read` function and its inputs, which give (weights, the number of
the part's first element, the global position of its first missing value or None, a function
that names the rows at given positions for a refusal, or None). A part that is not persisted is
held by Dask from the first pass to the last, as every pass depends on it.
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

# Keys sampled over all parts when their lengths are known: the bound task sorts them, and the
# first bound's excess over k shrinks as their number grows.
_SAMPLED_KEYS = 2**19
# Elements per sampled key where the parts' lengths are unknown until they are computed.
_UNKNOWN_EVERY = 512
# The passes' bounds as multiples of k: the first, and the larger one of the first redo; the last
# redo takes every key.
TARGETS = (1.0, 16.0)
# The key above every other (no weight's key reaches it): a bound that keeps every key.
_EVERY_KEY = 2**64 - 1
# Candidates a band of row chunks holds at most, over all parts together (16 bytes each).
_BAND_CANDIDATES = 2**26


class Stage(NamedTuple):
    """A part's report of one pass: the first missing value's position or None; the core's
    report (its facts in the first pass, none in a redo; its candidates, or none where a sketch
    stands for them); the count of its candidates; the sketch (candidates, their ranks) or None;
    the rows a refusal may name, or None."""
    missing: object
    report: tuple
    count: int
    sketch: object
    named: object


_NO_CANDIDATES = np.empty((0, 2), dtype=np.uint64)


def _no_facts(candidates):
    return (0, None, 0.0, None, 0, candidates)


def every_of(n):
    """Elements per sampled key for n weights in all, or None when n is unknown."""
    return _UNKNOWN_EVERY if n is None else max(1, -(-n // _SAMPLED_KEYS))


def _target(k, scale):
    """k times scale as a count of keys: 0 where k is no valid count (the finish refuses it)."""
    if not (k >= 0) or k != k or k == float("inf"):
        return 0
    return int(np.ceil(float(k) * scale)) if k != 0 else 0


def _keys_sample(read, inputs, seed, every):
    weights, first, _, _ = read(*inputs)
    return _native.sample_keys(weights, first, seed, every)


def _bounds(samples, k, targets):
    """The bound of each pass, increasing: those of the targets, then every key."""
    found = [_native.bound_of_samples(list(samples), _target(k, scale)) for scale in targets]
    return list(np.maximum.accumulate(np.array(found + [_EVERY_KEY], dtype=np.uint64)).tolist())


def _stage_range(bounds, k, stage, *earlier):
    """The keys [low, high] that pass `stage` reports, or None where it is not needed: the
    earlier passes' candidates number k or more, or the weights are refused (a missing value, a
    negative or NaN weight, fewer positive weights than k), or no larger bound is left."""
    if stage == 0:
        return 0, bounds[0]
    counts = [part for parts in earlier for part in parts]
    if any(missing is not None or refused for _, missing, refused, _ in counts):
        return None
    positives = sum(positive for _, _, _, positive in counts)
    candidates = sum(count for count, _, _, _ in counts)
    if candidates >= k or positives < k or bounds[stage - 1] == _EVERY_KEY:
        return None
    return bounds[stage - 1] + 1, bounds[stage]


def _count_of(stage):
    """What the next pass's decision needs of a part's report: its candidates, whether it holds
    a missing value or a refused weight, its positive weights."""
    report = stage.report
    return stage.count, stage.missing, report[1] is not None or report[3] is not None, report[4]


def _sketch(candidates, stride):
    at = np.arange(0, len(candidates), stride, dtype=np.uint64)
    return candidates[at.astype(np.int64)], at


def _stage_report(read, inputs, span, stage, seed, threads, stride):
    """The part's report of a pass over the keys `span` ([low, high], or None for a pass not
    needed). With a stride, its candidates give way to their sketch."""
    if span is None:
        return Stage(None, _no_facts(_NO_CANDIDATES), 0, None if stride is None else
                     (_NO_CANDIDATES, np.empty(0, dtype=np.uint64)), None)
    weights, first, missing, namer = read(*inputs)
    low, high = span
    report, _ = _native.chunk_between(weights, first, low, high, seed, threads)
    candidates = report[5]
    named = None
    if stage == 0:
        named = None if namer is None else namer(
            np.array([at for at in (report[1], report[3]) if at is not None], dtype=np.uint64))
    else:
        report = _no_facts(candidates)  # the first pass gave the part's facts
    sketch = None
    if stride is not None:
        sketch = _sketch(candidates, stride)
        report = report[:5] + (_NO_CANDIDATES,)
    return Stage(missing, report, len(candidates), sketch, named)


def _join_named(named):
    """Several parts' named rows (positions, rows) as one, or None where no part names any."""
    named = [rows for rows in named if rows is not None]
    if not named:
        return None
    import pandas as pd
    return (np.concatenate([at for at, _ in named]), pd.concat([rows for _, rows in named]))


def _combined(stages, k, threads):
    """Several reports as one, with the k smallest of their candidates."""
    missing = [stage.missing for stage in stages if stage.missing is not None]
    report = _native.merge_runs([stage.report for stage in stages], k, threads)
    return Stage(min(missing) if missing else None, report, len(report[5]), None,
                 _join_named([stage.named for stage in stages]))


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


class Passes(NamedTuple):
    """The reports of every pass of a graph's parts: `stages[s][i]` is part i's of pass s, over
    the keys `spans[s]` (a task: [low, high], or None for a pass not needed)."""
    stages: list
    spans: list
    token: str


def passes(parts, k, seed, threads, every, token, stride=None, targets=TARGETS):
    """The passes' tasks over `parts`, each a (read, inputs) pair."""
    samples = [dask.delayed(_keys_sample, pure=True)(
        read, inputs, seed, every, dask_key_name=(f"lotpick-keys-sample-{token}", i))
        for i, (read, inputs) in enumerate(parts)]
    bounds = dask.delayed(_bounds, pure=True)(samples, k, tuple(targets),
                                              dask_key_name=f"lotpick-bound-{token}")
    stages, spans, counts = [], [], []
    for stage in range(len(targets) + 1):
        name = "lotpick-report" if stage == 0 else f"lotpick-redo-{stage}"
        span = dask.delayed(_stage_range, pure=True)(
            bounds, k, stage, *counts, dask_key_name=f"lotpick-range-{stage}-{token}")
        reports = [dask.delayed(_stage_report, pure=True)(
            read, inputs, span, stage, seed, threads, stride,
            dask_key_name=(f"{name}-{token}", i)) for i, (read, inputs) in enumerate(parts)]
        counts.append([dask.delayed(_count_of, pure=True)(
            report, dask_key_name=(f"lotpick-count-{stage}-{token}", i))
            for i, report in enumerate(reports)])
        stages.append(reports)
        spans.append(span)
    return Passes(stages, spans, token)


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


def _refusal_first(stages, k, n, name_row):
    """Raises the refusal of the weights (a missing value, then the core's) before any row is
    drawn; the stages' merged named rows."""
    missing = [stage.missing for stage in stages if stage.missing is not None]
    if missing:
        raise missing_refusal(min(missing), n if n is not None else
                               sum(stage.report[0] for stage in stages))
    return _join_named([stage.named for stage in stages])


def _called(draw):
    return draw()


def _finish(items, k, threads, n, name_row, wrap):
    """The row of the merged reports, or the refusal that the in-memory call gives."""
    wrap = wrap or _called
    named = _refusal_first(items, k, n, name_row)
    reports = [item.report for item in items]
    return wrap(lambda: _native.finish_runs(reports, k, threads,
                                            element_name=_namer_of(named, name_row)))


def finished(run, k, threads, split_every, n=None, name_row=None, wrap=None, key=None):
    """The task of the row, one piece: the reports merged in steps, then finished. `n` is the
    count of weights for a missing value's text (None: the reports' sum); `wrap` calls the draw,
    adding to its refusal what the caller's terms need; `key` names the task."""
    items = [report for reports in run.stages for report in reports]
    combine = functools.partial(_combined, k=k, threads=threads)
    last = merged(items, combine, f"lotpick-combine-{run.token}", split_every)
    return dask.delayed(_finish, pure=True)(
        last, k, threads, n, name_row, wrap, dask_key_name=key or f"lotpick-finish-{run.token}")


def as_array(task, length):
    """The one-chunk Dask array of int64 whose one block is `task` (keyed (name, 0))."""
    name = task.key[0]
    graph = HighLevelGraph.from_collections(name, {}, dependencies=[task])
    return da.Array(graph, name, chunks=((length,),), dtype=np.int64,
                    meta=np.empty((0,), dtype=np.int64))


# The row in chunks.


def stride_of(row_chunk, parts):
    """Candidates between two sketched ones: the brackets' slack is at most a quarter of a row
    chunk on either side, summed over the parts."""
    return max(1, row_chunk // (4 * max(parts, 1)))


def _bracket_points(sketches):
    """For every sketched candidate, in increasing order: the candidate, and the least and most
    that the parts' candidates below it can number in all. Part i's sketch holds its candidates
    of ranks r_0 < r_1 < ...; below a sketched candidate y, part i has at least r + 1 of its
    candidates for the last sketched r below y (0 if none), and at most r' for the first sketched
    r' at or above y (its count if none)."""
    points = np.concatenate([entries for entries, _, _ in sketches])
    if len(points) == 0:
        return points, np.empty(0, np.int64), np.empty(0, np.int64)
    order = np.lexsort((points[:, 1], points[:, 0]))
    part = np.concatenate([np.full(len(e), i) for i, (e, _, _) in enumerate(sketches)]
                          ).astype(np.int64)[order]
    rank = np.concatenate([r for _, r, _ in sketches]).astype(np.int64)[order]
    counts = np.array([count for _, _, count in sketches], dtype=np.int64)
    # The next and the previous sketched rank of the same part, in the sorted order.
    next_rank = np.empty_like(rank)
    previous = np.full_like(rank, -1)
    last_seen = {}
    for q in range(len(rank)):
        i = part[q]
        if i in last_seen:
            p = last_seen[i]
            next_rank[p] = rank[q]
            previous[q] = rank[p]
        last_seen[i] = q
    for i, q in last_seen.items():
        next_rank[q] = counts[i]
    # Passing sketched candidate q moves its part's most from rank[q] to next_rank[q], and its
    # least from previous[q] + 1 to rank[q] + 1.
    first_rank = np.zeros(len(counts), dtype=np.int64)
    for i, (_, r, _) in enumerate(sketches):
        first_rank[i] = r[0] if len(r) else counts[i]
    most = first_rank.sum() + np.concatenate([[0], np.cumsum(next_rank - rank)[:-1]])
    least = np.concatenate([[0], np.cumsum(rank - previous)[:-1]])
    return points[order], least, most


def _brackets(stages, ranges, k, length, row_chunk, threads, n, name_row, wrap):
    """Each row chunk's candidates as [low, high) (None: from the first, to the last), the bands
    of row chunks with the keys they take, after the refusal of the weights if any."""
    stages, wrap = list(stages), wrap or _called
    named = _refusal_first(stages, k, n, name_row)
    reports = [stage.report for stage in stages]
    wrap(lambda: _native.refuse_reports(reports, k, element_name=_namer_of(named, name_row)))
    parts = len(stages) // len(ranges)
    per_part = [[stages[s * parts + i] for s in range(len(ranges))] for i in range(parts)]
    sketches = []
    for own in per_part:
        offset, entries, ranks = 0, [], []
        for stage in own:
            entries.append(stage.sketch[0])
            ranks.append(stage.sketch[1].astype(np.int64) + offset)
            offset += stage.count
        sketches.append((np.concatenate(entries), np.concatenate(ranks), offset))
    total = sum(count for _, _, count in sketches)
    if total < length:
        raise HostError(f"the weights' reports hold {total} candidates for a sample of {length}: "
                        "the weights may have changed during the call")
    points, least, most = _bracket_points(sketches)
    starts = _starts_of(length, row_chunk)

    def low_of(rank):
        # The last sketched candidate below which at most `rank` candidates lie.
        q = int(np.searchsorted(most, rank, side="right")) - 1
        return None if q < 0 else tuple(int(v) for v in points[q])

    def high_of(rank):
        # The first sketched candidate below which at least `rank` candidates lie.
        q = int(np.searchsorted(least, rank, side="left"))
        return None if q >= len(points) or rank == 0 else tuple(int(v) for v in points[q])

    cuts = [(low_of(start), high_of(min(start + row_chunk, length))) for start in starts]
    high_key = max(span[1] for span in ranges if span is not None)
    per_band = max(1, _BAND_CANDIDATES // max(row_chunk, 1))
    bands = []
    for first in range(0, len(cuts), per_band):
        last = min(first + per_band, len(cuts))
        low, high = cuts[first][0], cuts[last - 1][1]
        bands.append((first, last, 0 if low is None else low[0],
                      high_key if high is None else high[0]))
    return cuts, bands


def _band_pieces(read, inputs, brackets, band, seed, threads):
    """The part's pieces of each row chunk of the band: (candidates, the part's candidates below
    the row chunk's first)."""
    cuts, bands = brackets
    first, last, low, high = bands[band]
    weights, offset, _, _ = read(*inputs)
    report, below = _native.chunk_between(weights, offset, low, high, seed, threads)
    run = report[5]
    pieces = []
    for j in range(first, last):
        begin, end = cuts[j]
        at = [point for point in (begin, end) if point is not None]
        found = _native.counts_below(run, np.array(at, dtype=np.uint64).reshape(-1, 2)) \
            if at else []
        start = int(found[0]) if begin is not None else 0
        stop = int(found[-1]) if end is not None else len(run)
        pieces.append((np.ascontiguousarray(run[start:stop]), below + start))
    return pieces


def _row_chunk(pieces, start, size, threads):
    runs = [run for run, _ in pieces]
    below = sum(count for _, count in pieces)
    row = _native.run_ranks(runs, start - below, size, threads)
    if start < below or len(row) != size:
        raise HostError(f"the row's ranks {start} to {start + size - 1} are not all among the "
                        "candidates taken for them: the weights may have changed during the call")
    return row


def _starts_of(length, row_chunk):
    """The ranks at which the row's chunks start: one chunk, empty, for an empty row."""
    return list(range(0, length, row_chunk)) or [0]


def in_chunks(run, parts, k, length, row_chunk, seed, threads, n=None, name_row=None,
              wrap=None):
    """The row of `length` elements as a Dask array of chunks of `row_chunk` elements in rank
    order, from passes made with a stride (stride_of)."""
    token = run.token
    stages = [report for reports in run.stages for report in reports]
    brackets = dask.delayed(_brackets, pure=True)(
        stages, run.spans, k, length, row_chunk, threads, n, name_row, wrap,
        dask_key_name=f"lotpick-brackets-{token}")
    starts = _starts_of(length, row_chunk)
    per_band = max(1, _BAND_CANDIDATES // max(row_chunk, 1))
    name = f"lotpick-row-{token}"
    layer, dependencies = {}, [brackets]
    for band, first in enumerate(range(0, len(starts), per_band)):
        last = min(first + per_band, len(starts))
        band_tasks = [dask.delayed(_band_pieces, pure=True)(
            read, inputs, brackets, band, seed, threads,
            dask_key_name=(f"lotpick-band-{band}-{token}", i))
            for i, (read, inputs) in enumerate(parts)]
        dependencies += band_tasks
        for j in range(first, last):
            size = min(row_chunk, length - starts[j])
            pieces = [(operator.getitem, task.key, j - first) for task in band_tasks]
            layer[(name, j)] = (_row_chunk, pieces, starts[j], size, threads)
    sizes = tuple(min(row_chunk, length - start) for start in starts)
    graph = HighLevelGraph.from_collections(name, layer, dependencies=dependencies)
    return da.Array(graph, name, chunks=(sizes,), dtype=np.int64,
                    meta=np.empty((0,), dtype=np.int64))
