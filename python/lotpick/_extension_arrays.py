"""Weights held in pandas' extension arrays (the nullable Float64 and Int64, for instance).

numpy turns such an array into an object array, which the module refuses as no real vector; the
numbers it holds convert to float64 instead, as numpy's choice(p=...) takes them. Missing values
(pd.NA) have no weight to give, and are refused. pandas is never imported: an object is taken
for one by what it offers (a dtype that is not numpy's, to_numpy and isna).
"""

import numpy as np


def float64_of_extension_array(weights):
    """The weights as float64 if they are a pandas extension array or Series of one, else None.

    Raises ValueError naming the first missing value; an array of non-numbers (strings,
    categories) is left to numpy and the module, which refuse it as they refuse any.
    """
    dtype = getattr(weights, "dtype", None)
    if dtype is None or isinstance(dtype, np.dtype) or not hasattr(weights, "to_numpy") \
            or not hasattr(weights, "isna"):
        return None
    if getattr(dtype, "kind", None) not in ("b", "i", "u", "f"):
        return None
    missing = np.asarray(weights.isna(), dtype=bool).ravel()
    if missing.any():
        at = int(np.flatnonzero(missing)[0])
        raise ValueError(f"the weights hold a missing value at position {at} (of "
                         f"{missing.size}); drop the missing rows or fill them (fillna(0) makes "
                         "them never drawn)")
    return weights.to_numpy(dtype=np.float64)
