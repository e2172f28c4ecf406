"""Calls from threads: one at a time through the package's lock, with the GIL released."""

import threading
import time
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import lotpick
from native_calls import NativeCallWatch, inside_native_call


# A ceiling against a hang alone: the calls repeat until the counter is seen running during one.
HANG_CEILING_SECONDS = 120


@pytest.mark.parametrize("method", ["tree", "keys"])
def test_another_thread_runs_while_a_large_call_draws(method):
    # Holding the GIL, the call would let no other thread run bytecode while it is inside the
    # extension: the counter runs only while the main thread is in Python code, where the watch
    # says it is not inside. Released, the counter runs during the call, however short it is;
    # the main thread repeats the call until the counter has been seen doing so.
    w = np.random.default_rng(6).random(10**6)
    watch = NativeCallWatch()
    main = threading.get_ident()
    seen_inside = threading.Event()
    done = threading.Event()

    def count():
        while not done.is_set():
            if inside_native_call(watch, main):
                seen_inside.set()

    counter = threading.Thread(target=count)
    counter.start()
    calls = 0
    deadline = time.monotonic() + HANG_CEILING_SECONDS
    watch.install()
    try:
        while not seen_inside.is_set() and time.monotonic() < deadline:
            row = lotpick.sample(w, w.size, seed=1, method=method,
                                 threads=1 if method == "keys" else None)
            calls += 1
            assert row.size == w.size
    finally:
        watch.remove()
        done.set()
        counter.join()
    assert seen_inside.is_set(), f"no other thread ran during {calls} calls"


def test_calls_from_many_threads_give_the_rows_of_calls_one_after_another():
    rng = np.random.default_rng(7)
    jobs = [(rng.random(int(n)), int(n) // 2, seed)
            for seed, n in enumerate(rng.integers(2, 200_000, size=24))]
    expected = [lotpick.sample(w, k, seed=seed).tolist() for w, k, seed in jobs]
    streams = [lotpick.Stream(seed) for _, _, seed in jobs]

    def run(job):
        (w, k, _), stream = job
        # The threads also make and close streams while others draw.
        with lotpick.Stream(99) as scratch:
            lotpick.sample(w[:10], 2, stream=scratch)
        return lotpick.sample(w, k, stream=stream).tolist()

    with ThreadPoolExecutor(max_workers=6) as pool:
        got = list(pool.map(run, zip(jobs, streams)))
    assert got == expected
