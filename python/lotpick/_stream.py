"""Host random streams as Python objects."""

import operator
import secrets

import numpy as np

from . import _native

_SEED_LIMIT = 1 << 64


def fresh_seed():
    """A seed from the operating system's entropy, as numpy's default_rng draws one."""
    return secrets.randbits(64)


def checked_seed(seed):
    """The seed as an int in [0, 2**64), or TypeError / ValueError that says why not."""
    if isinstance(seed, (bool, np.bool_)):
        raise TypeError(f"seed must be an integer, not {type(seed).__name__}")
    try:
        value = operator.index(seed)
    except TypeError:
        raise TypeError(f"seed must be an integer, not {type(seed).__name__}") from None
    if not 0 <= value < _SEED_LIMIT:
        raise ValueError(f"seed must be in [0, 2**64), got {value}")
    return value


def seed_of(seed):
    """The seed for lotpick: an int in [0, 2**64) as it is, or one 64-bit draw of numpy's.

    A numpy ``Generator``, ``BitGenerator`` or legacy ``RandomState`` gives one 64-bit draw, and
    so advances by one draw; a ``SeedSequence`` gives the first 64-bit word of its state, as it
    would to a new generator, and is unchanged. So a row is reproducible from the rng's seed.
    """
    if isinstance(seed, np.random.Generator):
        seed = seed.bit_generator
    if isinstance(seed, np.random.BitGenerator):
        return int(seed.random_raw())
    if isinstance(seed, np.random.SeedSequence):
        return int(seed.generate_state(1, np.uint64)[0])
    if isinstance(seed, np.random.RandomState):
        # The whole 64-bit range is one raw draw, no rejection.
        return int(seed.randint(0, _SEED_LIMIT, dtype=np.uint64))
    return checked_seed(seed)


# The names a call may give its seed by: lotpick's, numpy's newer functions', pandas' and
# scikit-learn's.
_SEED_NAMES = ("seed", "rng", "random_state")


def seed_or_rng(seed, rng, random_state=None):
    """The one seed given as `seed`, `rng` or `random_state`, read by :func:`seed_of`, or None for
    none; two of them are a TypeError. Every call that takes a seed reads it here."""
    given = [name for name, value in zip(_SEED_NAMES, (seed, rng, random_state))
             if value is not None]
    if len(given) > 1:
        raise TypeError(f"give one of seed, rng and random_state, not {' and '.join(given)}")
    if seed is not None:
        return seed_of(seed)
    if rng is not None:
        return seed_of(rng)
    return None if random_state is None else seed_of(random_state)


_NO_COPY = ("a lotpick.Stream cannot be copied or pickled: it is a stream of this process's "
            "host; make another with lotpick.Stream(seed), which starts where this one started")


def _checked_variates(variates):
    """The variates as float64, or ValueError for what no stream delivers, as the command refuses
    it: anything but real numbers (text, bools, objects, a masked array) in [0, 1], one-
    dimensional."""
    if isinstance(variates, np.ma.MaskedArray):
        raise ValueError("variates must be real numbers in [0, 1], not a masked array")
    values = np.asarray(variates)
    if values.dtype.kind not in "iuf":
        raise ValueError(f"variates must be real numbers in [0, 1], not of dtype {values.dtype}")
    if values.ndim != 1:
        raise ValueError(f"variates must be one-dimensional, got shape {values.shape}")
    values = values.astype(np.float64, copy=False)
    outside = ~((values >= 0.0) & (values <= 1.0))  # NaN fails both comparisons
    if outside.any():
        at = int(np.flatnonzero(outside)[0])
        raise ValueError(f"variates[{at}] is {float(values[at])!r}, not a variate in [0, 1]")
    return values


class Stream:
    """A random stream of the host, registered under an id of its own.

    ``Stream(seed)`` makes the host's standard generator seeded with `seed`, so that
    ``lotpick.sample(w, k, stream=Stream(S))`` takes the same variates, and gives the same row,
    as ``lotpick.sample(w, k, seed=S)`` and as the command's ``lotpick --seed S``. Unlike a seed,
    a stream advances: the next call on it continues where the last one stopped.

    Parameters
    ----------
    seed : int or numpy.random.Generator, BitGenerator, SeedSequence, RandomState, optional
        Every form that ``seed=`` of :func:`lotpick.sample` takes, read as it reads them: an int
        in [0, 2**64), or one 64-bit draw of a numpy generator. Without one the seed is drawn
        from fresh entropy. The int used is readable as :attr:`seed`, so that a row can be
        reproduced.

    Notes
    -----
    A stream leaves the host's registry when it is closed (:meth:`close`, or the end of a
    ``with`` block) or collected. A call given a closed stream raises :class:`StreamGone`.
    ``copy.copy``, ``copy.deepcopy`` and ``pickle`` refuse a stream with TypeError: it lives in
    this process's host. A child made by ``os.fork`` (or a fork-started ``multiprocessing``
    worker) inherits every stream at the state it had, as numpy's Generators are inherited.

    Examples
    --------
    >>> s = lotpick.Stream(42)
    >>> first = lotpick.sample([1.0, 2.0, 3.0, 4.0], 2, stream=s)
    >>> second = lotpick.sample([1.0, 2.0, 3.0, 4.0], 2, stream=s)  # the stream moved on
    """

    __slots__ = ("_id", "_seed", "_closed", "__weakref__")

    def __init__(self, seed=None):
        self._seed = fresh_seed() if seed is None else seed_of(seed)
        self._closed = True
        self._id = _native.new_stream(self._seed)
        self._closed = False

    @classmethod
    def replay(cls, variates):
        """A stream that delivers the given variates in order, then fails.

        For exact reproduction and tests: a call on n >= 2 weights that draws k elements takes
        exactly k variates, the i-th choosing the i-th element. Each must be in [0, 1] (0 and 1
        included), as the command's ``--variates`` requires: NaN, infinities and values outside
        raise ValueError naming the first one, and so do variates that are no real numbers
        (text, bools, objects, a masked array). A call that needs more variates than remain raises
        :class:`ReplayExhausted`; the variates it took stay taken.

        Parameters
        ----------
        variates : array_like of float
            One-dimensional, of a float or integer dtype.
        """
        values = _checked_variates(variates)
        stream = cls.__new__(cls)
        stream._seed = None
        stream._closed = True
        stream._id = _native.new_replay_stream(values)
        stream._closed = False
        return stream

    @property
    def seed(self):
        """The seed the stream started from, or None for a replay stream."""
        return self._seed

    @property
    def closed(self):
        """True once the stream has left the host's registry."""
        return self._closed

    def close(self):
        """Removes the stream from the host's registry. Closing twice does nothing."""
        if not self._closed:
            self._closed = True
            _native.remove_stream(self._id)

    # A copy would carry the registry id of this stream, not a stream of its own: it would draw
    # from whichever stream has that id (in another process, any) and close it when collected.
    def __copy__(self):
        raise TypeError(_NO_COPY)

    def __deepcopy__(self, memo):
        raise TypeError(_NO_COPY)

    def __reduce_ex__(self, protocol):
        raise TypeError(_NO_COPY)

    def __enter__(self):
        return self

    def __exit__(self, *exc_info):
        self.close()

    def __del__(self):
        # A stream whose registration failed has no id to remove.
        if getattr(self, "_closed", True) is False:
            self.close()

    def __repr__(self):
        kind = "replay" if self._seed is None else f"seed={self._seed}"
        state = ", closed" if self._closed else ""
        return f"lotpick.Stream({kind}{state})"
