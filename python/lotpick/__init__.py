"""lotpick: weighted sampling without replacement, the lotpick plug-in called as a host calls it.

>>> import numpy as np, lotpick
>>> w = np.array([0.1, 0.0, 2.5, 1.0, 0.4])
>>> lotpick.sample(w, 3, seed=7)          # 0-based indices in the order drawn
>>> s = lotpick.Stream(7)                  # a stream advances across calls
>>> lotpick.sample(w, 2, stream=s)

Every failure is a lotpick.Error; the module's own errors are named for their identifiers
(lotpick.KTooLarge has identifier "lotpick:KTooLarge") and derive from ValueError (InputKType and
InputWType from TypeError too).
"""

import os as _os

from . import _fork, _layout, _native
from ._errors import (MODULE_ERRORS as _MODULE_ERRORS, Error, HostError, OutOfMemory,
                      ReplayExhausted, StandardError, StreamGone)
from ._choice import choice
from ._rows import sample_rows
from ._sample import default_seed, release_memory, reseed, sample
from ._stream import Stream
from ._version import VERSION as __version__

# One class per error kind of the module, named for it (lotpick.KTooLarge).
globals().update({_cls.__name__: _cls for _cls in _MODULE_ERRORS})

__all__ = [
    "sample", "choice", "sample_rows", "Stream", "default_seed", "reseed", "release_memory", "Error",
    *(_cls.__name__ for _cls in _MODULE_ERRORS),
    "StreamGone", "HostError", "OutOfMemory", "ReplayExhausted", "StandardError",
]

#: The plug-in that the package calls, found relative to the package so that the prefix can move.
plugin_path = _os.path.normpath(
    _os.path.join(_os.path.dirname(__file__), _layout.PLUGIN_FROM_PACKAGE))
_native.load(plugin_path)
reseed()
_fork.register()
