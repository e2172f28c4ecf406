"""lotpick.choice: items drawn by lotpick.sample, in numpy.random.Generator.choice's shape."""

import math
import operator

import numpy as np

from ._sample import refusal, sample, weights_array

# numpy's AxisError (a ValueError and an IndexError), under numpy.exceptions from numpy 1.25 on.
_AxisError = getattr(np, "exceptions", np).AxisError


def _population(a, axis):
    """(n, the items or None): the number of items of `a` and, for an array, the array and its
    axis of items, as numpy's choice reads `a`: an int (or a 0-d integer array) gives the indices
    0 .. a-1, any other array its entries along `axis`."""
    if isinstance(a, (bool, np.bool_)):
        raise TypeError("a must be an int or an array, not bool")
    try:
        n = operator.index(a)
    except TypeError:
        items = np.asarray(a)
        if items.ndim == 0:
            raise ValueError("a must be an int or an array of at least one dimension") from None
        axis = operator.index(axis)
        if not -items.ndim <= axis < items.ndim:
            raise _AxisError(axis, items.ndim) from None
        axis %= items.ndim
        return items.shape[axis], (items, axis)
    if n < 0:
        raise ValueError(f"a must be at least 0, got {n}")
    return n, None


def _dimension(size, at):
    """One dimension of a tuple size: a non-negative int, as numpy takes it, or InputKType."""
    if not isinstance(size[at], (bool, np.bool_)):
        try:
            value = operator.index(size[at])
        except TypeError:
            pass
        else:
            if value >= 0:
                return value
    raise refusal("lotpick:InputKType", f"size[{at}] is {size[at]!r}: each dimension of a tuple "
                                        f"size is a non-negative int")


def _shape_of(size):
    """(k, the shape of the indices drawn, None to keep the row's): one index for None; for a
    tuple or a list, the product of its dimensions in that shape; any other size is a k as
    lotpick.sample reads it, whose row keeps its shape (k,)."""
    if size is None:
        return 1, None
    if isinstance(size, (tuple, list)):
        shape = tuple(_dimension(size, at) for at in range(len(size)))
        return math.prod(shape), shape
    return size, None


def _weights_of(p, weights, n):
    """The weights of the n items (p, or weights by its other name), uniform without either."""
    if p is not None and weights is not None:
        raise TypeError("choice() takes p or weights, not both")
    w = p if weights is None else weights
    if w is None:
        return np.ones(n)
    w = weights_array(w)
    if w.ndim != 1 or w.shape[0] != n:
        raise ValueError(f"p must be a 1-D array of one weight per item of a ({n}), not of "
                         f"shape {w.shape}")
    return w


def choice(a, size=None, replace=False, p=None, axis=0, shuffle=True, *, weights=None,
           seed=None, rng=None, random_state=None, method="tree", threads=None):
    """Draw items without replacement (numpy's choice draws with replacement by default).

    The call of ``numpy.random.Generator.choice(a, size, replace=False, p=p, axis=axis)``, with
    its names and order, each draw picking one of the items not yet drawn with probability
    proportional to its weight, by :func:`lotpick.sample`.

    Parameters
    ----------
    a : int or array_like
        An int (or a 0-d integer array) gives indices, 0 <= i < a; an array gives its entries
        along `axis`.
    size : int, tuple of ints or None, optional
        None (the default): one item, returned as numpy returns it (a scalar for an int or a 1-D
        `a`). An int: that many items in a 1-D row; any k that :func:`lotpick.sample` takes will
        do (2.0, ``np.array([2])``). A tuple (or list) of non-negative ints: as many items as
        their product, in that shape. A negative size is refused (InputKType, a ValueError and
        a TypeError, as numpy's refusal is a ValueError).
    replace : False
        lotpick draws without replacement: True is refused with ValueError.
    p : array_like, optional
        The weights of a's items, one per item, 1-D: non-negative, not necessarily summing to 1,
        of any dtype that :func:`lotpick.sample` takes. Without it every item weighs the same.
    axis : int, optional
        The axis of an array `a` along which its entries are items (0 by default); unused for an
        int `a`, as in numpy.
    shuffle : bool, optional
        Taken for numpy's signature: the items come in the order drawn either way, which is a
        random order; numpy promises no order for False either.
    weights : array_like, optional
        Another name for `p`; give one of the two.
    seed, rng, random_state, method, threads
        As for :func:`lotpick.sample` (at most one of `seed`, `rng` and `random_state`).

    Returns
    -------
    numpy.ndarray or scalar
        The items in the order drawn: indices for an int `a`, else ``np.take(a, indices,
        axis)``, of shape ``a.shape[:axis] + size + a.shape[axis + 1:]``; for ``size=None`` the
        one item itself.

    Examples
    --------
    >>> lotpick.choice(5, 3, p=[0.1, 0.0, 2.5, 1.0, 0.4], seed=7)   # the row of sample(p, 3)
    >>> lotpick.choice(["a", "b", "c"], p=[1, 2, 3], seed=7)       # one item: a str
    >>> lotpick.choice(np.arange(12).reshape(3, 4), (2,), axis=1, seed=7)  # two columns
    """
    if isinstance(replace, (bool, np.bool_)):
        if replace:
            raise ValueError("lotpick draws without replacement: replace=True is not supported "
                             "(numpy.random.Generator.choice draws with replacement)")
    else:
        raise TypeError(f"replace must be False, not {type(replace).__name__}: choice's third "
                        f"argument is replace, as numpy's is; give the weights as p=")
    n, items = _population(a, axis)
    w = _weights_of(p, weights, n)
    k, shape = _shape_of(size)
    drawn = sample(w, k, seed=seed, rng=rng, random_state=random_state, method=method,
                   threads=threads)
    if size is None:
        drawn = drawn[0]
    elif shape is not None:
        drawn = drawn.reshape(shape)
    return drawn if items is None else np.take(items[0], drawn, axis=items[1])
