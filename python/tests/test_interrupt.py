"""Ctrl-C during a long call: KeyboardInterrupt soon after SIGINT, and the next call works."""

import json
import signal
import subprocess
import sys
import time

import pytest

# The child times a call of k = 1 (almost all of it the build of the tree, which runs to its end)
# so that the parent can send SIGINT once the draws of the long call have begun, then makes the
# long call (k = n: seconds of draws), and reports when KeyboardInterrupt reached it.
CHILD = r"""
import json, sys, time
import numpy as np, lotpick
n = int(sys.argv[1])
w = np.ones(n)
start = time.monotonic()
lotpick.sample(w, 1, seed=1)
print(json.dumps({"build": time.monotonic() - start}), flush=True)
start = time.monotonic()
try:
    lotpick.sample(w, n, seed=1)
    outcome = {"completed": time.monotonic() - start}
except KeyboardInterrupt:
    outcome = {"interrupted_at": time.monotonic()}
outcome["next"] = lotpick.sample([0.1, 0.0, 2.5, 1.0, 0.4], 3, seed=7).tolist()
print(json.dumps(outcome), flush=True)
"""

N = 10**7


def _interrupted_child(script, n, delay, *arguments):
    """Runs the script on n (and the arguments), sends it SIGINT `delay(first line)` seconds after
    its first line, and returns the time the signal was sent and the second line, once the child
    has exited with 0."""
    child = subprocess.Popen([sys.executable, "-c", script, str(n), *map(str, arguments)],
                             stdout=subprocess.PIPE, text=True)
    try:
        time.sleep(delay(json.loads(child.stdout.readline())))
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        outcome = json.loads(child.stdout.readline())
        assert child.wait(timeout=120) == 0
    finally:
        child.kill()
        child.wait()
    return sent, outcome


def test_sigint_during_the_draws_raises_keyboard_interrupt_soon_and_the_next_call_works():
    # The long call starts right after the first line, and its build takes at most about as long
    # again (its memory is warm by then, so often less): the signal lands early in the seconds of
    # draws. Waiting for twice the build let a fast second build run its draws to their end.
    sent, outcome = _interrupted_child(CHILD, N, lambda first: first["build"] + 0.2)
    assert "completed" not in outcome, f"the call of {outcome['completed']:.2f} s ran to its end"
    # The goal is well under 0.1 s; the bound leaves room for a loaded machine.
    assert outcome["interrupted_at"] - sent < 2.0
    assert outcome["next"] == [3, 4, 2]


# A program that ignores SIGINT keeps ignoring it: the call runs to its end and draws every
# element.
IGNORING_CHILD = r"""
import json, signal, sys
import numpy as np, lotpick
signal.signal(signal.SIGINT, signal.SIG_IGN)
n = int(sys.argv[1])
w = np.random.default_rng(2).random(n)
print(json.dumps({"ready": True}), flush=True)
row = lotpick.sample(w, n, seed=3)
print(json.dumps({"whole": bool((np.sort(row) == np.arange(n)).all())}), flush=True)
"""


def test_a_program_that_ignores_sigint_gets_its_whole_row():
    _, outcome = _interrupted_child(IGNORING_CHILD, 10**6, lambda first: 0.1)
    assert outcome == {"whole": True}


# The keys method's child times a call on a tenth of the weights, then makes the long call on all
# of them, so that the parent can send SIGINT a fifth of the way into it. Both take every element
# (k = n), so that the sort, whose time grows with n alone, dominates both, and the long call
# lasts about ten times the first however fast the keys are made.
KEYS_CHILD = r"""
import json, sys, time
import numpy as np, lotpick
n, threads = int(sys.argv[1]), int(sys.argv[2])
w = np.random.default_rng(3).random(n)
start = time.monotonic()
lotpick.sample(w[: n // 10], n // 10, seed=1, method="keys", threads=threads)
print(json.dumps({"tenth": time.monotonic() - start}), flush=True)
start = time.monotonic()
try:
    lotpick.sample(w, n, seed=1, method="keys", threads=threads)
    outcome = {"completed": time.monotonic() - start}
except KeyboardInterrupt:
    outcome = {"interrupted_at": time.monotonic()}
outcome["next"] = lotpick.sample([0.1, 0.0, 2.5, 1.0, 0.4], 3, seed=7, method="keys").tolist()
outcome["expected"] = lotpick.sample([0.1, 0.0, 2.5, 1.0, 0.4], 3, seed=7, method="keys",
                                     threads=1).tolist()
print(json.dumps(outcome), flush=True)
"""


@pytest.mark.parametrize("threads", [1, 3])
def test_sigint_during_a_keys_call_raises_keyboard_interrupt_and_the_next_call_works(threads):
    tenth = None

    def delay(first):
        nonlocal tenth
        tenth = first["tenth"]
        return 2 * tenth

    sent, outcome = _interrupted_child(KEYS_CHILD, 2 * N, delay, threads)
    assert "completed" not in outcome, f"the call of {outcome['completed']:.2f} s ran to its end"
    # A pending KeyboardInterrupt also arrives when a call that ignored the signal has returned:
    # eight tenths of the call later. One that ends the call comes within a few blocks of keys.
    assert outcome["interrupted_at"] - sent < 3 * tenth, (outcome, tenth)
    assert outcome["next"] == outcome["expected"]
