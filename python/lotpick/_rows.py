"""lotpick.sample_rows: a frame's rows, drawn by lotpick.sample."""

from . import _groups, _native
from ._sample import checked_threads, dtype_probe, sample, sample_size, weights_array
from ._stream import seed_or_rng


def _frame_weights(frame, weights):
    """The weights of the frame's rows, in its row order, as float64; a Series is aligned by
    label, a label missing from it weighing 0, as DataFrame.sample aligns it."""
    import pandas as pd
    if isinstance(weights, str):
        if weights not in frame.columns:
            raise KeyError(f"weights names no column of the frame: {weights!r}")
        weights = frame[weights]
    elif isinstance(weights, pd.Series):
        if not weights.index.is_unique:
            raise ValueError("a weights Series is aligned by label: its index must be unique")
        weights = weights.reindex(frame.index, fill_value=0)
    w = weights_array(weights)
    if w.ndim != 1 or w.shape[0] != len(frame):
        raise ValueError(f"weights must have one value per row of the frame ({len(frame)}), not "
                         f"shape {w.shape}")
    return w


def keys_seed(seed):
    """The keys' seed: the one given, or one drawn from the default stream."""
    return _native.seed_from_default_stream() if seed is None else seed


def sample_rows(frame, k, weights, *, seed=None, method="tree", by=None, threads=None, rng=None):
    """Draw k distinct rows of a pandas DataFrame, each with probability proportional to weight.

    Parameters
    ----------
    frame : pandas.DataFrame
    k : int
        The sample size, as :func:`lotpick.sample` takes it; with `by`, per group.
    weights : str, array_like or pandas.Series
        A column's name, one weight per row in the frame's order, or a Series aligned by label
        as ``DataFrame.sample`` aligns it (rows it does not name weigh 0).
    seed, rng, method, threads
        As for :func:`lotpick.sample`.
    by : column name, optional
        Draw k rows within each group of this column (``method="keys"`` alone): a group's rows
        are the k smallest keys among its rows, each row's key counted by its position in the
        frame, so the result depends neither on the groups' order nor on the row order within
        them. Rows with a missing label belong to no group, as in ``groupby``.

    Returns
    -------
    pandas.DataFrame
        The drawn rows with their labels, in the order drawn (with `by`: the groups in sorted
        order, each in its draw order).
    """
    seed = seed_or_rng(seed, rng)
    w = _frame_weights(frame, weights)
    if by is None:
        positions = sample(w, k, seed=seed, method=method, threads=threads)
        return frame.iloc[positions]
    if method != "keys":
        raise ValueError("sample_rows(by=...) draws by keys: give method='keys'")
    size_k = sample_size(k)
    threads = checked_threads(threads)
    # The refusals that the weights' dtype and k decide, raised whatever the groups are.
    _native.chunked_sample_size(dtype_probe(w.dtype), size_k, 2**63, threads)
    reports = _groups.group_reports(w, 0, frame[by].to_numpy(), size_k, keys_seed(seed))
    return frame.iloc[_groups.drawn_positions(reports, len(frame), size_k,
                                                            threads)]
