"""Groups of rows: pandas' labels turned into group numbers, the one converter that the in-memory
and the Dask sample_rows call. The core draws the groups from the numbers.
"""

import numpy as np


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
