"""pandas' own shape: ``df.lotpick.sample(...)`` and ``s.lotpick.sample(...)``.

Importing this module registers the accessor ``lotpick`` on pandas' DataFrame and Series, the
way pandas registers extensions (``pandas.api.extensions``). ``import lotpick`` alone never
imports pandas, so the accessors are there once this module is imported:

>>> import pandas as pd, lotpick.pandas
>>> df = pd.DataFrame({"w": [1.0, 2.0, 3.0], "g": ["a", "b", "b"]})
>>> df.lotpick.sample(n=1, weights="w", random_state=7)          # as df.sample(...)
>>> df.lotpick.sample(n=1, weights="w", random_state=7, by="g")  # one row of each group
"""

import pandas as _pd

from ._rows import sample_rows

__all__ = ["sample_rows", "SampleAccessor"]

# The axis names of a frame's rows, as DataFrame.sample takes them.
_ROWS_AXES = (None, 0, "index", "rows")


class SampleAccessor:
    """``lotpick``'s accessor of a DataFrame or a Series: its rows (elements) drawn without
    replacement, with ``DataFrame.sample``'s argument names and order."""

    def __init__(self, obj):
        self._obj = obj

    def sample(self, n=None, frac=None, replace=False, weights=None, random_state=None, axis=None,
               ignore_index=False, *, by=None, method=None, threads=None):
        """Draw n distinct rows (a Series' elements), each with probability proportional to
        weight: :func:`lotpick.sample_rows` with ``DataFrame.sample``'s names and order.

        Where it differs from DataFrame.sample: it draws without replacement alone
        (``replace=True`` is refused) and only rows (``axis=1`` is refused); a NaN weight is
        refused, where pandas reads it as 0 (``fillna(0)`` makes such rows never drawn); an
        infinite weight is drawn first, where pandas refuses it. `by` draws within groups, as
        ``df.groupby(by).sample(...)`` does; `method` and `threads` are
        :func:`lotpick.sample_rows`'s.
        """
        if replace:
            raise ValueError("lotpick draws without replacement: replace=True is refused "
                             "(DataFrame.sample(replace=True) draws with replacement)")
        if axis not in _ROWS_AXES:
            raise ValueError(f"lotpick draws rows: axis must be 0 ('index'), not {axis!r}")
        return sample_rows(self._obj, n, weights, frac=frac, random_state=random_state,
                           ignore_index=ignore_index, by=by, method=method, threads=threads)


_pd.api.extensions.register_dataframe_accessor("lotpick")(SampleAccessor)
_pd.api.extensions.register_series_accessor("lotpick")(SampleAccessor)
