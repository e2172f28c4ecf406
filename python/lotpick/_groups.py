"""Groups of rows: pandas' labels turned into group numbers, the one converter that the in-memory
and the Dask sample_rows call, and the keys within groups that the Dask path reports.

A row's key is the whole weight vector's key of its position in the frame, so a group's sample is
the k smallest keys among its rows whatever the groups' order or the partitioning. A group's
report (the core's) is carried with its first position, which a group of one row draws.
"""

import numpy as np

from . import _native


def group_numbers(frame_or_labels, by=None, sort=True, dropna=True):
    """Each row's group number and the label of each group number, as pandas' groupby forms the
    groups: its factorisation (mixed labels, a categorical's category order, missing labels
    dropped or kept by `dropna`), the groups numbered in its order (sorted by label, or by first
    appearance without `sort`).

    Parameters
    ----------
    frame_or_labels : DataFrame, Series, a pandas GroupBy or array_like
        A frame or Series grouped by `by`; a groupby of one (its own `sort` and `dropna` hold,
        `by` is None); or, with `by` None, one label per row.
    by : as ``DataFrame.groupby`` takes it
        A column's or an index level's name, a list of them, or an array of one label per row.

    Returns
    -------
    (numpy.ndarray, pandas.Index)
        int64 codes, one per row: its group number, -1 for a row of no group; and the labels,
        the g-th the label of group g (a MultiIndex for several keys). A group has at least one
        row: a category that no row holds is no group.
    """
    # pandas is imported here: the package itself works without it.
    import pandas as pd
    from pandas.core.groupby import DataFrameGroupBy, SeriesGroupBy
    if isinstance(frame_or_labels, (DataFrameGroupBy, SeriesGroupBy)):
        if by is not None:
            raise TypeError("a groupby brings its own groups: give by=None")
        grouped = frame_or_labels
    elif isinstance(frame_or_labels, (pd.DataFrame, pd.Series)):
        if by is None:
            raise TypeError("a frame's groups need by=")
        grouped = frame_or_labels.groupby(by, sort=sort, dropna=dropna, observed=False)
    else:
        if by is not None:
            raise TypeError("labels are the groups themselves: give by=None")
        labels = frame_or_labels
        if not isinstance(labels, (pd.Series, pd.Index, pd.Categorical)):
            labels = np.asarray(labels)
        grouped = pd.DataFrame(index=pd.RangeIndex(len(labels))).groupby(
            labels, sort=sort, dropna=dropna, observed=False)
    # observed=False (pandas' default) numbers a categorical's groups in category order, where
    # pandas 1.5's observed=True numbers them by first appearance; the groups of no row are
    # dropped below. pandas gives the codes with the labels they number through its grouper
    # alone.
    grouper = grouped.grouper
    codes = np.asarray(grouper.group_info[0], dtype=np.int64)
    labels = grouper.result_index
    # A groupby with observed=False numbers every category, also those no row holds; the groups
    # of no row are dropped and the others renumbered in their order.
    held = np.zeros(len(labels) + 1, dtype=bool)
    held[codes] = True  # a row of no group (-1) marks the last slot, which is dropped
    held = held[:-1]
    if not held.all():
        renumbered = np.cumsum(held, dtype=np.int64) - 1
        codes = np.where(codes >= 0, renumbered[codes], np.int64(-1))
        labels = labels[held]
    return codes, labels


def group_reports(weights, offset, labels, k, seed):
    """Each group's (report, first position) over one run of rows starting at `offset`.

    `weights` and `labels` are the run's weights (float64) and group labels; rows whose label is
    missing belong to no group, as pandas' groupby drops them.
    """
    # pandas is imported here: the package itself works without it.
    import pandas as pd
    reports = {}
    indices = pd.Series(np.asarray(labels)).groupby(np.asarray(labels), sort=False).indices
    for label, at in indices.items():
        positions = (at + offset).astype(np.uint64)
        reports[label] = (_native.group_report(weights[at], positions, k, seed), int(positions[0]))
    return reports


def combined(parts, k, threads):
    """Several runs' group reports as one, group by group."""
    gathered = {}
    for part in parts:
        for label, (report, first) in part.items():
            gathered.setdefault(label, []).append((report, first))
    return {label: (_native.combine_reports([r for r, _ in given], k, threads),
                    min(first for _, first in given))
            for label, given in gathered.items()}


def drawn_positions(reports, rows, k, threads):
    """The rows drawn, as positions: the groups in sorted order, each in its draw order. A group
    the keys refuse raises the refusal."""
    drawn = []
    for label in sorted(reports):
        report, first = reports[label]
        drawn.append(_native.finish_group(report, first, rows, k, threads))
    return np.concatenate(drawn) if drawn else np.empty(0, dtype=np.int64)
