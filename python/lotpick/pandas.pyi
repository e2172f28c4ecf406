from typing import Any, Hashable, Literal, Optional, Sequence, Union, overload

import numpy.typing as npt
import pandas as pd
from pandas.core.groupby import DataFrameGroupBy, SeriesGroupBy

from . import SeedLike

Weights = Union[str, npt.ArrayLike, pd.Series]
By = Union[Hashable, Sequence[Hashable], npt.ArrayLike, None]

@overload
def sample_rows(
    frame: Union[pd.DataFrame, DataFrameGroupBy],
    n: Optional[Any] = ...,
    weights: Optional[Weights] = ...,
    *,
    frac: Optional[float] = ...,
    random_state: Optional[SeedLike] = ...,
    ignore_index: bool = ...,
    by: By = ...,
    seed: Optional[SeedLike] = ...,
    rng: Optional[SeedLike] = ...,
    method: Optional[Literal["tree", "keys"]] = ...,
    threads: Optional[int] = ...,
    k: Optional[Any] = ...,
) -> pd.DataFrame: ...
# A Series' elements: the same keywords (typed above), a Series back.
@overload
def sample_rows(
    frame: Union[pd.Series, SeriesGroupBy],
    n: Optional[Any] = ...,
    weights: Optional[Weights] = ...,
    **keywords: Any,
) -> pd.Series: ...

class SampleAccessor:
    def __init__(self, obj: Union[pd.DataFrame, pd.Series]) -> None: ...
    def sample(
        self,
        n: Optional[Any] = ...,
        frac: Optional[float] = ...,
        replace: bool = ...,
        weights: Optional[Weights] = ...,
        random_state: Optional[SeedLike] = ...,
        axis: Union[None, int, str] = ...,
        ignore_index: bool = ...,
        *,
        by: By = ...,
        method: Optional[Literal["tree", "keys"]] = ...,
        threads: Optional[int] = ...,
    ) -> Any: ...
