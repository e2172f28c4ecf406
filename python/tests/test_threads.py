"""Calls from threads: one at a time through the package's lock, with the GIL released."""

import threading
import time
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import lotpick


@pytest.mark.parametrize("method", ["tree", "keys"])
def test_another_thread_runs_while_a_large_call_draws(method):
    w = np.random.default_rng(6).random(2 * 10**6)
    ticks = 0
    running = threading.Event()
    done = threading.Event()

    def count():
        nonlocal ticks
        running.set()
        while not done.is_set():
            ticks += 1

    counter = threading.Thread(target=count)
    counter.start()
    running.wait()
    try:
        # Holding the GIL, the call would let the counter run only between bytecodes of its
        # Python part: a few hundred ticks at most, whatever the call's length.
        start_ticks, start = ticks, time.perf_counter()
        row = lotpick.sample(w, w.size, seed=1, method=method,
                             threads=1 if method == "keys" else None)
        during, seconds = ticks - start_ticks, time.perf_counter() - start
    finally:
        done.set()
        counter.join()
    assert row.size == w.size
    assert seconds > 0.05 and during > 10_000, (seconds, during)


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
