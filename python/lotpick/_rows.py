"""lotpick.sample_rows: a frame's rows, drawn by lotpick.sample."""

import numbers
import sys

import numpy as np

from . import _groups, _native
from ._errors import BinaryTreeAlgorithmFailed, Error
from ._sample import checked_threads, sample_size, weights_array
from ._stream import seed_or_rng


def keys_seed(seed):
    """The keys' seed: the one given, or one drawn from the default stream."""
    return _native.seed_from_default_stream() if seed is None else seed


def _rows_source(frame, by):
    """(the DataFrame or Series whose rows are drawn, the frame whose columns `weights` may
    name, the arguments of group_numbers for its groups or None). A frame comes from a pandas
    the caller has loaded, so none is imported here."""
    pd = sys.modules.get("pandas")
    if pd is not None:
        from pandas.core.groupby import DataFrameGroupBy, SeriesGroupBy
        if isinstance(frame, (DataFrameGroupBy, SeriesGroupBy)):
            if by is not None:
                raise TypeError("sample_rows takes a groupby or by=, not both")
            if frame.axis != 0:
                raise ValueError("a groupby of columns (axis=1) groups no rows")
            # pandas names the rows that a groupby's own sample draws (its column selection)
            # only privately; a weights column may be any of the grouped frame's.
            return frame._selected_obj, frame.obj, (frame,)
        if isinstance(frame, (pd.DataFrame, pd.Series)):
            return frame, frame, None if by is None else (frame, by)
    raise TypeError(f"sample_rows draws the rows of a pandas DataFrame, Series or groupby, not "
                    f"of a {type(frame).__name__}: an array's items are lotpick.choice's")


def _frame_weights(rows, columns, weights):
    """The weights of the rows, in their order, for the one converter: none is one each; a
    column's name; a Series aligned by label, a label missing from it weighing 0, as
    DataFrame.sample aligns it; else one per row."""
    import pandas as pd
    if weights is None:
        return np.ones(len(rows))
    if isinstance(weights, str):
        if isinstance(columns, pd.Series):
            raise TypeError("a Series' elements are weighed by an array or a Series, not by a "
                            "column's name")
        if weights not in columns.columns:
            raise KeyError(f"weights names no column of the frame: {weights!r}")
        weights = columns[weights]
    elif isinstance(weights, pd.Series) and not weights.index.equals(rows.index):
        if not weights.index.is_unique:
            raise ValueError("a weights Series is aligned by label: its index must be unique")
        weights = weights.reindex(rows.index, fill_value=0)
    w = weights_array(weights)
    if w.ndim != 1 or w.shape[0] != len(rows):
        raise ValueError(f"weights must have one value per row of the frame ({len(rows)}), not "
                         f"shape {w.shape}")
    return w


def _fraction(frac):
    """frac as a float in [0, 1]: lotpick draws without replacement, so at most every row."""
    if isinstance(frac, (bool, np.bool_)) or not isinstance(frac, numbers.Real):
        raise TypeError(f"frac must be a real number, not {type(frac).__name__}")
    frac = float(frac)
    if not 0.0 <= frac <= 1.0:  # false for NaN too
        raise ValueError(f"frac must be a fraction of the rows, in [0, 1], not {frac!r}: lotpick "
                         "draws without replacement, so at most every row")
    return frac


def _sizes(n, k, frac):
    """(the size for the core, the fraction or None), as DataFrame.sample takes n and frac
    (neither: one row); k is n's other name."""
    if k is not None:
        if n is not None:
            raise TypeError("give n or k (its other name), not both")
        n = k
    if frac is None:
        return sample_size(1 if n is None else n), None
    if n is not None:
        raise ValueError("give n or frac, not both")
    return 0.0, _fraction(frac)


def _label(index, position):
    """The label at `position` of a pandas Index as Python shows it (a tuple for several)."""
    return index[position:position + 1].tolist()[0]


def _row_name(rows, position):
    """How a refusal names a row: by its label."""
    return f"row {_label(rows.index, position)!r}"


def _method(method, grouped):
    """The method drawn by: None is the tree for all the rows and keys for groups, which the
    tree cannot draw."""
    if method is None:
        return "keys" if grouped else "tree"
    if method not in ("tree", "keys"):
        raise ValueError(f"method must be 'tree' or 'keys', not {method!r}")
    if grouped and method == "tree":
        raise ValueError("groups are drawn by keys: the tree draws one sequence over the whole "
                         "weight vector, in which a group's rows would depend on the other "
                         "groups'; give method='keys' or none")
    return method


def _drawn_whole(rows, w, size, seed, method, threads):
    """The positions drawn from all the rows, as lotpick.sample draws them."""
    return _native.call(w, size, method=method, seed=seed, stream_id=None, threads=threads,
                        element_name=lambda p: _row_name(rows, p))


def _drawn_in_groups(rows, w, grouping, k, fraction, seed, threads):
    """The positions drawn within each group (the groups in the groupby's order, each in its
    draw order), drawn by the core."""
    codes, labels = _groups.group_numbers(*grouping)
    try:
        positions, _ = _native.sample_groups(
            w, codes, len(labels), k, fraction=fraction, rounding="half_even", small="refuse",
            seed=keys_seed(seed), threads=threads,
            group_name=lambda g: f"group {_label(labels, g)!r}",
            row_name=lambda p: _row_name(rows, p))
    except Error as error:
        # The core names the group that failed by its number; the caller knows it by label.
        if getattr(error, "group", None) is not None:
            error.group = _label(labels, error.group)
        raise
    return positions


# The line that follows a refusal of NaN weights, in pandas' terms.
_NAN_IN_PANDAS = ("In pandas: weights.fillna(0) makes the rows of NaN weight never drawn "
                  "(DataFrame.sample reads NaN as 0; lotpick refuses it).")


def _say_in_pandas(error, w):
    """Adds pandas' way on to the refusal when the weights hold a NaN."""
    if w.dtype.kind == "f" and np.isnan(w).any():
        error.message = f"{error.message}\n{_NAN_IN_PANDAS}"
        error.args = (error.message,)


def sample_rows(frame, n=None, weights=None, *, frac=None, random_state=None, ignore_index=False,
                by=None, seed=None, rng=None, method=None, threads=None, k=None):
    """Draw n distinct rows of a pandas DataFrame (or elements of a Series), each with
    probability proportional to weight, as ``DataFrame.sample(n, frac, weights=...)`` and
    ``DataFrameGroupBy.sample`` read their arguments.

    Parameters
    ----------
    frame : pandas.DataFrame, pandas.Series or a groupby of one
        The rows drawn; a Series draws its elements; a groupby (``df.groupby("g")``, with its
        own sort and dropna) draws within its groups, as `by` does.
    n : int, optional
        The sample size, as :func:`lotpick.sample` takes k; with groups, per group. Without n
        and frac, one row, as DataFrame.sample gives. `k` is another name for it.
    weights : str, array_like or pandas.Series, optional
        A column's name, one weight per row in the frame's order, or a Series aligned by label
        as ``DataFrame.sample`` aligns it (rows it does not name weigh 0). Without weights,
        every row weighs the same. Read as :func:`lotpick.sample` reads weights: strings,
        complex numbers, datetimes and objects are refused (InputWType).
    frac : float, optional
        Instead of n, a fraction in [0, 1] of the rows (of each group's rows, with groups),
        rounded as pandas rounds it: ``round(frac * rows)``, ties to even.
    random_state, seed, rng
        The seed, by any of these names (give one): as :func:`lotpick.sample` takes `seed`.
    ignore_index : bool
        Label the rows drawn 0, 1, ..., as DataFrame.sample does.
    by : as ``DataFrame.groupby`` takes it, optional
        Draw n rows (or frac of the rows) within each group: a column's or an index level's
        name, a list of them, or an array of one label per row. The groups are pandas'
        groupby's (``sort=True, dropna=True``: mixed labels, a categorical's category order,
        rows of a missing label in no group; a category that no row holds is no group); give
        a groupby as `frame` for other options. A group's rows are the n smallest keys among
        its rows, each row's key counted by its position in the frame, so the result depends
        neither on the groups' order nor on the row order within them.
    method : {None, "tree", "keys"}
        As for :func:`lotpick.sample`; None is "tree" without groups. Groups are drawn by keys
        (None or "keys"): the tree draws one sequence over the whole weight vector, in which a
        group's rows would depend on every other group's, so "tree" is refused with groups.
    threads
        As for :func:`lotpick.sample`.

    Returns
    -------
    pandas.DataFrame or pandas.Series
        The drawn rows with their labels, in the order drawn; with groups, the groups in the
        groupby's order, each in its draw order.

    Raises
    ------
    KTooLarge
        n is larger than the rows, or than a group's rows; the text names the group by its
        label, as does the error's attribute ``group`` (pandas refuses a group smaller than n
        too).
    NegativeWeight, PosWeights, BinaryTreeAlgorithmFailed
        As for :func:`lotpick.sample`, of the whole frame; with groups, a negative weight in any
        group's rows first (as pandas refuses it before it looks at a group), else the refusal
        of the first group, in the groupby's order, whose rows fail (its text names the group).
        The detail line names the row by its label. A NaN weight is refused, where pandas reads
        it as 0: a line after the detail says so; ``weights.fillna(0)`` makes such rows never
        drawn.
    InputWType
        The weights are text, complex numbers, datetimes or objects (pandas parses text as
        numbers and drops the imaginary part of complex ones).
    ValueError
        A missing value (``pd.NA``) among the weights, named by position; frac outside [0, 1];
        n and frac both given.

    Notes
    -----
    Where lotpick's rules differ from pandas': a NaN weight is refused (pandas: weight 0); an
    infinite weight is drawn first (pandas refuses it); text and complex weights are refused;
    n may be a float holding a whole number; ``replace=True`` is not offered (lotpick draws
    without replacement).

    Every group's weights are checked whole, as a call's: a group of one row of negative,
    NaN or (with n = 1) zero weight is refused.
    """
    rows, columns, grouping = _rows_source(frame, by)
    size, fraction = _sizes(n, k, frac)
    seed = seed_or_rng(seed, rng, random_state)
    w = _frame_weights(rows, columns, weights)
    method = _method(method, grouping is not None)
    threads = checked_threads(threads)
    try:
        if grouping is not None:
            positions = _drawn_in_groups(rows, w, grouping, size, fraction, seed, threads)
        else:
            if fraction is not None:
                # pandas' round(frac * rows), ties to even, as the core rounds a group's.
                size = float(_native.rows_of_fraction(fraction, len(rows), "half_even"))
            positions = _drawn_whole(rows, w, size, seed, method, threads)
    except BinaryTreeAlgorithmFailed as error:
        _say_in_pandas(error, w)
        raise
    drawn = rows.iloc[positions]
    return drawn.reset_index(drop=True) if ignore_index else drawn
