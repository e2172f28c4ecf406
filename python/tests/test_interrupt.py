"""Ctrl-C during a long call: KeyboardInterrupt from inside the call, and the next call works.

The children say when their call has begun and repeat it until they are interrupted; the tests
assert the order of events, never a time: the timeouts are ceilings against a hang alone.
"""

import json
import os
import signal
import subprocess
import sys

import pytest

TESTS = os.path.dirname(os.path.abspath(__file__))

# The child repeats its long call until KeyboardInterrupt reaches it, and a thread of its own
# prints "in call" once it sees a call inside the extension with the GIL released, which the
# call does once it watches SIGINT. On KeyboardInterrupt the child reports whether the call ended
# by 'c_exception' (the interrupt came from inside it: the flag was honoured) or otherwise (the
# call ran to its end and the interrupt came after). The latter happens when the call ends
# between the line and the signal, so the child then goes on with the next call. Once one was
# honoured it reports the next call's row and ends.
CHILD = r"""
import json, sys, threading
sys.path.insert(0, sys.argv[1])
import numpy as np, lotpick
from native_calls import NativeCallWatch, announce_native_calls, say
method, n, threads = sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
w = np.random.default_rng(3).random(n)
options = {"threads": threads} if method == "keys" else {}
watch = NativeCallWatch()
announce_native_calls(watch, threading.get_ident())
while True:
    # No finally: a KeyboardInterrupt raised just after the call, while the watch is removed,
    # must reach the except clause too.
    try:
        watch.install()
        lotpick.sample(w, n, seed=1, method=method, **options)
        watch.remove()
    except KeyboardInterrupt:
        watch.remove()
        inside = watch.ended == "c_exception"
        say(json.dumps({"inside": inside}))
        if inside:
            break
five = [0.1, 0.0, 2.5, 1.0, 0.4]
say(json.dumps({"next": lotpick.sample(five, 3, seed=7, method=method, **options).tolist(),
                "expected": lotpick.sample(five, 3, seed=7, method=method, threads=1).tolist()
                if method == "keys" else [3, 4, 2]}))
"""

# At most this many signals, each after a fresh "in call": one that lands after the call has
# ended is not the fault looked for, but a flag that is ignored fails every one.
SIGNALS = 5
HANG_CEILING_SECONDS = 300


def _start(script, *arguments):
    return subprocess.Popen([sys.executable, "-c", script, TESTS, *map(str, arguments)],
                            stdout=subprocess.PIPE, text=True)


def _next_report(child):
    """The child's next line that is not "in call", as JSON (None at the end of its output)."""
    for line in child.stdout:
        if line.strip() != "in call":
            return json.loads(line)
    return None


def _interrupt_until_honoured(child):
    """Sends SIGINT after each "in call" until a report says it was honoured inside a call;
    returns the reports."""
    reports = []
    for _ in range(SIGNALS):
        if child.stdout.readline().strip() != "in call":
            break
        child.send_signal(signal.SIGINT)
        reports.append(_next_report(child))
        if reports[-1] is None or reports[-1].get("inside"):
            break
    return reports


@pytest.mark.parametrize("method, n, threads", [("tree", 10**6, 0), ("keys", 2 * 10**6, 1),
                                                ("keys", 2 * 10**6, 3)])
def test_sigint_during_a_call_raises_keyboard_interrupt_inside_it_and_the_next_call_works(
        method, n, threads):
    child = _start(CHILD, method, n, threads)
    try:
        reports = _interrupt_until_honoured(child)
        # A child that no signal interrupted inside a call goes on calling: it is killed.
        assert reports and reports[-1] == {"inside": True}, reports
        last = _next_report(child)
        # A signal that killed the child, or one honoured outside every call, shows here.
        assert child.wait(timeout=HANG_CEILING_SECONDS) == 0, reports
    finally:
        child.kill()
        child.wait()
    assert last is not None and last["next"] == last["expected"], last


# A program that ignores SIGINT keeps ignoring it: each call runs to its end and draws every
# element. The child calls until a few of its calls have been announced, and the parent signals
# after each "in call".
IGNORING_CHILD = r"""
import json, signal, sys, threading
sys.path.insert(0, sys.argv[1])
import numpy as np, lotpick
from native_calls import NativeCallWatch, announce_native_calls, say
signal.signal(signal.SIGINT, signal.SIG_IGN)
n, calls = int(sys.argv[2]), int(sys.argv[3])
w = np.random.default_rng(2).random(n)
watch = NativeCallWatch()
announced = announce_native_calls(watch, threading.get_ident())
whole, ends = [], []
while announced() < calls:
    watch.install()
    row = lotpick.sample(w, n, seed=3)
    watch.remove()
    whole.append(bool((np.sort(row) == np.arange(n)).all()))
    ends.append(watch.ended)
say(json.dumps({"whole": whole, "ends": ends}))
"""


def test_a_program_that_ignores_sigint_gets_its_whole_row():
    calls = 3
    child = _start(IGNORING_CHILD, 10**6, calls)
    try:
        for _ in range(calls):
            assert child.stdout.readline().strip() == "in call"
            child.send_signal(signal.SIGINT)
        outcome = _next_report(child)
        assert child.wait(timeout=HANG_CEILING_SECONDS) == 0
    finally:
        child.kill()
        child.wait()
    assert all(outcome["whole"]) and set(outcome["ends"]) == {"c_return"}, outcome


# A call from the main thread that waits for the host's lock behind another thread (here one
# that holds the host as a fork does) ends at Ctrl-C, while the host is still held. Another
# thread sends SIGINT once it sees the main thread inside the extension, where the call has
# released the GIL (and so watches SIGINT): the call may be waiting for the lock already or
# about to. The tree needs the lock for its call; keys without a seed for the default stream's
# seed. The holder lets go at the ceiling, so that a wait that misses the interrupt shows as a
# failure, not a hang.
WAITING_CHILD = r"""
import json, os, signal, sys, threading, time
sys.path.insert(0, sys.argv[1])
import numpy as np, lotpick
from lotpick import _native
from native_calls import NativeCallWatch, inside_native_call
method, ceiling = sys.argv[2], float(sys.argv[3])
held, release, freed = threading.Event(), threading.Event(), threading.Event()

def hold():
    _native.hold_host_for_fork()
    held.set()
    release.wait(ceiling)
    freed.set()
    _native.free_host_after_fork()

watch = NativeCallWatch()
main = threading.get_ident()

def interrupt():
    deadline = time.monotonic() + ceiling
    while not inside_native_call(watch, main) and time.monotonic() < deadline:
        pass
    os.kill(os.getpid(), signal.SIGINT)

holder = threading.Thread(target=hold)
holder.start()
held.wait()
threading.Thread(target=interrupt, daemon=True).start()
seed = 1 if method == "tree" else None
outcome = {}
try:
    watch.install()
    lotpick.sample(np.ones(1000), 10, seed=seed, method=method)
    watch.remove()
    outcome["ended"] = "returned"
except KeyboardInterrupt:
    watch.remove()
    outcome["ended"] = watch.ended
    outcome["held"] = not freed.is_set()
release.set()
holder.join()
outcome["next"] = sorted(lotpick.sample([0.1, 0.0, 2.5, 1.0, 0.4], 3, method=method).tolist())
print(json.dumps(outcome), flush=True)
"""


@pytest.mark.parametrize("method", ["tree", "keys"])
def test_sigint_ends_a_call_waiting_for_another_threads_call(method):
    child = _start(WAITING_CHILD, method, HANG_CEILING_SECONDS)
    try:
        outcome = _next_report(child)
        assert child.wait(timeout=2 * HANG_CEILING_SECONDS) == 0
    finally:
        child.kill()
        child.wait()
    assert outcome["ended"] == "c_exception" and outcome["held"], outcome
    assert len(outcome["next"]) == 3 and set(outcome["next"]) <= {0, 2, 3, 4}, outcome
