"""Watching a thread's calls into the extension, so that a test observes a call under way instead
of guessing from times.

pybind11's functions are builtins, so a profile function sees 'c_call' right before the thread
enters lotpick._native.call and 'c_return' or 'c_exception' right after it leaves: between the
two the thread runs no bytecode but the profile function's own. Used by the tests and, through
sys.path, by the children they start.
"""

import sys
import threading

from lotpick import _native, _sample


class NativeCallWatch:
    """Installed with sys.setprofile on the thread that makes the calls (install() on that
    thread). `inside` is true from 'c_call' to the call's end; `calls` counts the calls begun;
    `ended` is how the last call ended ('c_return' or 'c_exception'; None while one runs)."""

    def __init__(self):
        self.inside = False
        self.calls = 0
        self.ended = None

    def install(self):
        sys.setprofile(self._event)

    @staticmethod
    def remove():
        sys.setprofile(None)

    def _event(self, _frame, event, arg):
        if arg is not _native.call:
            return
        if event == "c_call":
            self.ended = None
            self.calls += 1
            self.inside = True
        elif event in ("c_return", "c_exception"):
            self.inside = False
            self.ended = event


def inside_native_call(watch, thread_id):
    """Whether the thread of `thread_id` is inside the extension's call at this instant, as seen
    from another thread that holds the GIL: its watch says a call has begun and not ended, and
    its innermost frame is lotpick.sample's, the caller's (not a profile function's: it runs no
    bytecode of its own). So the call has released the GIL, which it does once it watches
    SIGINT and has converted its arguments, and has not taken it back."""
    frame = sys._current_frames().get(thread_id)
    return watch.inside and frame is not None and frame.f_code is _sample.sample.__code__


def announce_native_calls(watch, thread_id):
    """Starts a daemon thread that prints "in call" once for each call of the watched thread
    that it sees inside the extension (a call too short to be seen is not announced). Returns a
    function that gives the number of calls announced so far."""
    announced = [0]

    def announce():
        while True:
            calls = watch.calls
            if calls > announced[0] and inside_native_call(watch, thread_id):
                say("in call")
                announced[0] = calls

    threading.Thread(target=announce, daemon=True).start()
    return lambda: announced[0]


def say(line):
    """Writes a line to standard output in one write, so that lines of two threads never mix."""
    sys.stdout.write(line + "\n")
    sys.stdout.flush()
