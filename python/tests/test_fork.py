"""A forked child gets a usable host and a default stream of its own; user streams carry over."""

import multiprocessing
import os
import threading
import time

import numpy as np

import lotpick
from native_calls import NativeCallWatch, inside_native_call

W = np.arange(1.0, 1001.0)
# A ceiling against a hang alone.
HANG_CEILING_SECONDS = 120


def _default_row(_):
    return lotpick.sample(W, 5).tolist()


def _wait(pid, seconds):
    """The child's exit status, or None if it has not ended within `seconds` (it is killed)."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            return os.waitstatus_to_exitcode(status)
        time.sleep(0.01)
    os.kill(pid, 9)
    os.waitpid(pid, 0)
    return None


def test_a_child_forked_while_another_thread_draws_can_call():
    # The drawing thread repeats its call until the fork is done; the fork comes once the thread
    # is seen inside a call, so that the fork's hook waits for that call (or, if it has just
    # ended, for none).
    w = np.random.default_rng(3).random(10**6)
    watch = NativeCallWatch()
    forked = threading.Event()
    ident = []

    def draw():
        ident.append(threading.get_ident())
        watch.install()
        try:
            while not forked.is_set():
                lotpick.sample(w, w.size, seed=1)
        finally:
            watch.remove()

    thread = threading.Thread(target=draw)
    thread.start()
    deadline = time.monotonic() + HANG_CEILING_SECONDS
    while not (ident and inside_native_call(watch, ident[0])):
        assert time.monotonic() < deadline and thread.is_alive()
    pid = os.fork()
    if pid == 0:
        try:
            ok = lotpick.sample([1.0, 2.0, 3.0], 2, seed=4).size == 2
        finally:
            os._exit(0 if ok else 3)
    forked.set()
    thread.join()
    assert _wait(pid, HANG_CEILING_SECONDS) == 0


def test_pool_workers_draw_different_rows_from_the_default_stream():
    with multiprocessing.get_context("fork").Pool(4) as pool:
        rows = pool.map(_default_row, range(4), chunksize=1)
    assert len({tuple(row) for row in rows + [_default_row(0)]}) == 5, rows


def test_a_user_stream_keeps_its_state_in_the_child():
    stream = lotpick.Stream(11)
    lotpick.sample(W, 3, stream=stream)
    reader, writer = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.close(reader)
        os.write(writer, repr(lotpick.sample(W, 3, stream=stream).tolist()).encode())
        os._exit(0)
    os.close(writer)
    with os.fdopen(reader) as pipe:
        in_child = pipe.read()
    assert _wait(pid, HANG_CEILING_SECONDS) == 0
    assert in_child == repr(lotpick.sample(W, 3, stream=stream).tolist())
