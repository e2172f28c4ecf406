"""What os.fork does to the package: the child gets a usable host and a default stream of its own.

The host is held across the fork (a call running in another thread is waited for), so that the
child starts with no call in flight and every lock free; the child's default stream is then
seeded from fresh entropy, as Python's random module does, so that the workers of a
multiprocessing pool do not all draw the same rows. Streams made with lotpick.Stream keep their
state in the child, as numpy's Generators do.
"""

import os

from . import _native, _sample


def _before():
    # In the order reseed takes them: the default stream's lock, then the host's.
    _sample._default_lock.acquire()
    _native.hold_host_for_fork()


def _after_in_parent():
    _native.free_host_after_fork()
    _sample._default_lock.release()


def _after_in_child():
    _native.free_host_after_fork()
    _sample._default_lock.release()
    _sample.reseed()


def register():
    """Installs the hooks; called once, at import."""
    os.register_at_fork(before=_before, after_in_parent=_after_in_parent,
                        after_in_child=_after_in_child)
