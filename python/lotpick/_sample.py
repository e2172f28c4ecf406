"""lotpick.sample and the package's default stream."""

import math
import numbers
import operator
import threading

import numpy as np

from . import _native
from ._error_kinds import KINDS
from ._errors import module_error
from ._extension_arrays import float64_of_extension_array
from ._stream import Stream, checked_seed, fresh_seed, seed_or_rng

# The default stream is the host's own (the call without a stream object, as the command makes
# it without --stream), seeded from fresh entropy at import as numpy's default_rng is; the seed
# stays readable so that any row can be reproduced.
_default = {"seed": None}
_default_lock = threading.Lock()


def reseed(seed=None):
    """Seeds the default stream anew and returns its seed.

    Parameters
    ----------
    seed : int, optional
        In [0, 2**64). Without one, a seed is drawn from fresh entropy.

    Returns
    -------
    int
        The seed now in use, as :func:`default_seed` reports it.
    """
    value = fresh_seed() if seed is None else checked_seed(seed)
    with _default_lock:
        _native.reseed_default_stream(value)
        _default["seed"] = value
    return value


def default_seed():
    """The seed that the default stream started from at import or at the last :func:`reseed`.

    ``lotpick.sample(w, k, seed=lotpick.default_seed())`` repeats the first row that the default
    stream gave after it was seeded.
    """
    return _default["seed"]


def release_memory():
    """Gives back the memory that the package keeps between calls.

    So that repeated calls reuse warm memory, the host keeps the scratch blocks of the last tree
    call (the module's tree over the weights) for the next call and the storage of the last
    large arrays freed (the copy of the weights, a row: the two most recent of 2 MiB or more, up
    to 512 MiB in all) for the next arrays, and the keys method keeps the buffers of its large
    calls (up to a quarter of the machine's memory; at k = n some 32 bytes a weight). After a
    large call that will not be repeated, this unmaps all of them, so the process's resident
    size falls by as much; the next call maps fresh memory. It waits for a tree call running on
    another thread; a keys call running meanwhile keeps its buffers until a later release.
    """
    _native.release_memory()


def refusal(identifier, detail):
    """The module's error of `identifier` in the catalog's text, with a detail line."""
    text = next(message for _, ident, _, _, message in KINDS if ident == identifier)
    return module_error(identifier, text, detail)


def weights_array(weights):
    """The weights as a numpy array for the native converter, which every path hands them to
    uncast: it alone decides which dtypes are real numbers. A pandas extension array comes as
    float64; a masked array is refused, since numpy would read its masked elements' values."""
    if isinstance(weights, np.ma.MaskedArray):
        raise refusal("lotpick:InputWType",
                       "the weights are a masked array, whose masked elements would be read at "
                       "their values: pass weights.filled(0) to make them never drawn")
    extension = float64_of_extension_array(weights)
    if extension is not None:
        return extension
    try:
        return np.asarray(weights)
    except ValueError:
        # A ragged nesting is no vector; as an object array it reaches the module, which says so.
        return np.asarray(weights, dtype=object)


def dtype_probe(dtype):
    """An empty array of the weights' dtype, for the refusals that the dtype decides before a
    weight is read. A pandas extension dtype reaches the converter as float64 when it holds
    numbers; one that does not is refused when its values are read."""
    return np.empty(0, dtype=dtype if isinstance(dtype, np.dtype) else np.float64)


def sample_size(k):
    """k as the front-end core takes it: a float, NaN when it is not one real number.

    One real number is an int or a float, Python's or numpy's, or what numpy reads as an array
    of one element of an integer or float dtype, whatever its shape: ``np.array(2)``,
    ``np.array([2])``, ``[2.0]`` and the host's 1-by-1 scalar ``np.array([[2.0]])`` alike, as
    numpy's ``size=[2]`` is its ``size=2``. Refused: bools (logicals), timedeltas and datetimes
    (no count of items), masked arrays whatever their mask (the value may be a masked one),
    text, complex, objects, and arrays of more than one element. Every number travels as a
    double, exactly as k itself for every size the module accepts; an integer too large for a
    double becomes an infinity, which the module refuses as it refuses the integer.
    """
    if isinstance(k, (bool, np.bool_, np.timedelta64, np.datetime64, np.ma.MaskedArray)):
        return math.nan
    if isinstance(k, numbers.Integral):
        try:
            return float(k)
        except OverflowError:
            return math.inf if k > 0 else -math.inf
    if isinstance(k, numbers.Real):
        return float(k)
    try:
        array = np.asarray(k)
    except ValueError:
        return math.nan
    if array.size != 1 or array.dtype.kind not in "iuf":
        return math.nan
    return float(array.reshape(()).item())


def checked_threads(threads):
    """The thread count as an int (or None), or TypeError: the core judges its value."""
    if threads is None:
        return None
    if not isinstance(threads, (bool, np.bool_)):
        try:
            return operator.index(threads)
        except TypeError:
            pass
    _native.refuse_threads(type(threads).__name__)  # a TypeError in the core's words


def sample(weights, k, *, seed=None, stream=None, method="tree", threads=None, rng=None,
           random_state=None):
    """Draw k distinct indices with probability proportional to weight, without replacement.

    The i-th draw picks one of the elements not yet drawn, each with probability proportional
    to its weight among them. The weights need not sum to 1; +inf weights are drawn first. A
    zero (or -0.0) is never drawn. The weights are checked whatever n and k: a single weight
    (n = 1) gives ``array([0])`` for k = 1 only when it is positive (a negative one is
    NegativeWeight, a zero or NaN one PosWeights), and k = 0 gives an empty row only when no
    weight is negative or NaN. Neither takes a variate.

    Parameters
    ----------
    weights : array_like
        The n non-negative weights: a 1-D array, or a 2-D array of one row or one column.
        float64 data is used bit for bit; other real dtypes (integers, float32, bool) convert
        by numpy's rules, and so do pandas' nullable dtypes (Float64, Int64, ...) without
        missing values. Any layout works (non-contiguous, big-endian). A numpy masked array is
        refused (InputWType): pass ``weights.filled(0)`` to give its masked elements weight 0.
    k : int
        The sample size, 0 <= k <= n, with at least k positive weights when n >= 2. One real
        number: an int or a float holding a whole number (Python's or numpy's), or an array of
        one element of an integer or float dtype, whatever its shape (``np.array(2)``,
        ``np.array([2])``, the 1-by-1 ``np.array([[2.0]])``), as numpy reads ``size=[2]`` as
        ``size=2``. Bools, timedeltas, datetimes, masked arrays, text and complex numbers are
        refused (InputKType), and so is a negative k, as numpy refuses a negative size with
        ValueError.
    seed : int or numpy.random.Generator, BitGenerator, SeedSequence, RandomState, optional
        An int in [0, 2**64): draw from a new stream seeded with `seed`. The same seed gives the
        same row on every machine, and the same row as the command's ``lotpick --seed seed``.
        A numpy generator gives one 64-bit draw as the seed (it advances by one draw), so the
        row is reproducible from the generator's own seed; a SeedSequence gives the first
        64-bit word of its state.
    rng, random_state : the same as `seed`, optional
        The same, by the names that numpy's newer functions and pandas and scikit-learn use;
        give at most one of `seed`, `rng` and `random_state` (two are a TypeError).
    stream : lotpick.Stream, optional
        Draw from this stream, which advances by k variates (tree only).
    method : {"tree", "keys"}
        "tree" (the default): the module's exact sequential draw from a stream. "keys": the
        k smallest exponential keys E_i / w_i, whose E_i come from a counter-based generator
        keyed by the seed and counted by i, on several threads: the row depends on the weights,
        k and the seed alone (not on `threads`), and more than 2**31 weights are fine. Without
        a seed, the keys' seed is drawn from the default stream, so :func:`reseed` repeats it.
    threads : int, optional
        The keys method's threads: a whole number of at least 1 (more than 4096 count as 4096),
        by default every core the process may use.

    With neither `seed` nor `stream`, the default stream is used: seeded from fresh entropy at
    import (see :func:`default_seed` and :func:`reseed`), it advances with each call.

    Returns
    -------
    numpy.ndarray
        Shape (k,), dtype int64: the 0-based indices in the order drawn.

    Raises
    ------
    InputWType
        (a TypeError and a ValueError) The weights are complex, text, objects, datetimes, timedeltas, a true
        matrix or a masked array; every other path (sample_rows, lotpick.dask) refuses them
        alike.
    InputKType
        (a TypeError and a ValueError, so that ``except ValueError`` catches ``k=-1`` as it
        catches numpy's refusal) k is negative, not whole, NaN, not one real number, or a masked
        array.
    OutputSize, KTooLarge, NegativeWeight, PosWeights, BinaryTreeAlgorithmFailed
        (ValueErrors) k > 2147483647; k > n; a negative weight; fewer than k positive
        weights; sums that overflow or vanish (NaN weights, for instance).
    StreamGone
        (a ValueError) The stream was closed.
    ReplayExhausted
        (a RuntimeError) A replay stream ran out of variates.
    OutOfMemory
        (a RuntimeError and a MemoryError) No memory for the copy of the weights or the tree.
    KeyboardInterrupt
        Ctrl-C (SIGINT) during a call from the main thread: a tree call ends at its first
        draws once its tree is built (at the first fill of variates), a keys call within a
        block of keys, and a call waiting for another thread's call at once.
    ValueError
        The weights are a pandas array with missing values.

    See Also
    --------
    lotpick.choice : the same draw in ``numpy.random.Generator.choice``'s shape.
    numpy.random.Generator.choice : ``choice(n, size=k, replace=False, p=w / w.sum())``.

    Notes
    -----
    The draws run on a sum tree over the weights: O(n) to build, O(log n) per draw. The
    weights are copied once, into the host's array; the row is handed back without a copy.
    Calls from several threads are made one at a time; while one draws, the GIL is released.

    Examples
    --------
    >>> import lotpick
    >>> lotpick.sample([0.1, 0.0, 2.5, 1.0, 0.4], 3, seed=7)
    array([...])
    """
    seed = seed_or_rng(seed, rng, random_state)
    if seed is not None and stream is not None:
        raise TypeError("sample() takes a seed (seed, rng or random_state) or a stream, "
                        "not both")
    if method not in ("tree", "keys"):
        raise ValueError(f"method must be 'tree' or 'keys', not {method!r}")
    if stream is not None and not isinstance(stream, Stream):
        raise TypeError(f"stream must be a lotpick.Stream, not {type(stream).__name__}")
    return _native.call(weights_array(weights), sample_size(k), method=method,
                        seed=seed,
                        stream_id=None if stream is None else stream._id,
                        threads=checked_threads(threads))
