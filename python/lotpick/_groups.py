"""Keys within groups of rows: the part that the in-memory and the Dask sample_rows share.

A row's key is the whole weight vector's key of its position in the frame, so a group's sample is
the k smallest keys among its rows whatever the groups' order or the partitioning. A group's
report (the core's) is carried with its first position, which a group of one row draws.
"""

import numpy as np

from . import _native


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
