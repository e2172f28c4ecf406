"""The exceptions of lotpick.

Every failure of a call is a :class:`lotpick.Error`. The module's own errors carry the
identifier and the text of the add-on's message catalog; each has a class of its own, named for
its identifier and derived from the built-in exception that fits it.
"""

from ._error_kinds import KINDS

# Every class shows under the package that exports it, in tracebacks and reprs: lotpick.KTooLarge,
# not lotpick._errors.KTooLarge.
_PUBLIC_MODULE = "lotpick"


class Error(Exception):
    """Base of every exception that lotpick raises.

    Attributes
    ----------
    identifier : str or None
        The identifier of the error, such as ``"lotpick:KTooLarge"`` for the module's errors or
        ``"contextmgr:NullResource"`` for a stream that is gone; None for the host's own
        failures.
    message : str
        The text that says what went wrong and what to change.
    """

    #: The identifier that the module reports for this class of error, if any.
    identifier = None

    def __init__(self, message, identifier=None):
        super().__init__(message)
        self.message = message
        if identifier is not None:
            self.identifier = identifier


# The built-in exceptions that each kind's fault makes its class derive from as well. A kind of
# fault "type" refuses weights or a size that numpy refuses now with TypeError (a float size,
# text) and now with ValueError (a negative size, weights of the wrong shape), so its class is
# both, as numpy's AxisError is a ValueError and an IndexError: either clause catches it.
FAULT_BASES = {"type": (TypeError, ValueError), "value": (ValueError,)}


def _module_error(name, identifier, fault, summary):
    # The module's errors are named for their identifiers: "lotpick:" and the class's name.
    return type(name, (Error, *FAULT_BASES[fault]), {"__doc__": summary,
                                                      "__module__": _PUBLIC_MODULE,
                                                      "identifier": identifier})


MODULE_ERRORS = tuple(_module_error(name, identifier, fault, summary)
                      for name, identifier, fault, summary, _ in KINDS)
globals().update({cls.__name__: cls for cls in MODULE_ERRORS})


class StreamGone(Error, ValueError):
    """The stream was closed: it is no longer in the host's registry."""

    identifier = "contextmgr:NullResource"


class HostError(Error, RuntimeError):
    """A failure of the host itself rather than of the arguments."""


class OutOfMemory(HostError, MemoryError):
    """The memory for the call could not be had; the text says what it was for."""


class ReplayExhausted(HostError):
    """A replay stream was asked for more variates than it had left."""


class StandardError(HostError):
    """One of the host's standard errors, raised by number.

    Attributes
    ----------
    number : int
        The host's number of the error.
    """

    def __init__(self, message, number):
        super().__init__(message)
        self.number = number


_BY_IDENTIFIER = {cls.identifier: cls for cls in MODULE_ERRORS}

#: The line that follows the catalog's text where that text speaks of the host's types (a
#: double-precision scalar, a real double vector), saying the same in Python's.
PYTHON_TERMS = {
    "lotpick:InputWType": "In Python: weights must be a 1-D array of real numbers (float, int or "
                          "bool), or a 2-D array of one row or one column; not text, complex, "
                          "datetimes, objects or a masked array.",
    "lotpick:InputKType": "In Python: k must be a non-negative int, or a float or a one-element "
                          "array that holds a whole number; choice's size may also be a tuple of "
                          "non-negative ints.",
}


def module_error(identifier, text, detail=""):
    """The exception for a module error that left a call, on every Python path: the class of its
    identifier; its text, then the line in Python's terms for a text that speaks of the host's
    types, then the line that names the values behind it, each when there is one."""
    lines = (text, PYTHON_TERMS.get(identifier), detail)
    return _BY_IDENTIFIER.get(identifier, Error)("\n".join(line for line in lines if line),
                                                 identifier)


for _class in (Error, StreamGone, HostError, OutOfMemory, ReplayExhausted, StandardError):
    _class.__module__ = _PUBLIC_MODULE
