from typing import Any, Hashable, Optional

from . import SeedLike

def sample(
    x: Any,
    k: Any,
    seed: Optional[SeedLike] = ...,
    *,
    threads: Optional[int] = ...,
    split_every: Optional[int] = ...,
) -> Any: ...
def sample_rows(
    ddf: Any,
    k: Any,
    weights: str,
    seed: Optional[SeedLike] = ...,
    by: Optional[Hashable] = ...,
    *,
    threads: Optional[int] = ...,
    split_every: Optional[int] = ...,
) -> Any: ...
