from typing import Any, Hashable, Literal, Optional, Union

from . import SeedLike

def sample(
    x: Any,
    k: Any,
    *,
    seed: Optional[SeedLike] = ...,
    rng: Optional[SeedLike] = ...,
    random_state: Optional[SeedLike] = ...,
    method: Literal["keys"] = ...,
    threads: Optional[int] = ...,
    split_every: Optional[int] = ...,
    row_chunks: Optional[int] = ...,
) -> Any: ...
def sample_rows(
    ddf: Any,
    n: Any = ...,
    weights: Union[str, Any] = ...,
    *,
    frac: Optional[float] = ...,
    seed: Optional[SeedLike] = ...,
    rng: Optional[SeedLike] = ...,
    random_state: Optional[SeedLike] = ...,
    by: Optional[Hashable] = ...,
    method: Literal["keys"] = ...,
    ignore_index: bool = ...,
    threads: Optional[int] = ...,
    split_every: Optional[int] = ...,
    k: Any = ...,
) -> Any: ...
