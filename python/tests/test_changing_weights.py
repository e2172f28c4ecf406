"""Weights that another thread changes during a call: the call gives a valid row or an error,
never an index out of range (the buffer is the caller's, and the call runs with the GIL
released)."""

import json
import subprocess
import sys

import pytest

# The child flips weights between 0 and 1 from a second thread (all of them, or the first quarter)
# while it makes calls of k = n / 2 on the same buffer, and checks each row it gets: k distinct
# indices in [0, n).
CHILD = r"""
import json, sys, threading
import numpy as np, lotpick
method, threads, flipped = sys.argv[1], sys.argv[2], sys.argv[3]
n, calls = int(sys.argv[4]), int(sys.argv[5])
part = slice(None) if flipped == "all" else slice(0, n // 4)
options = {"method": method}
if method == "keys":
    options["threads"] = None if threads == "all" else int(threads)
w = np.ones(n)
stop = threading.Event()

def flip():
    while not stop.is_set():
        w[part] = 0.0
        w[part] = 1.0

flipper = threading.Thread(target=flip)
flipper.start()
outcomes = {"rows": 0, "errors": [], "bad": []}
try:
    for seed in range(calls):
        try:
            row = lotpick.sample(w, n // 2, seed=seed, **options)
        except lotpick.Error as error:
            outcomes["errors"].append(type(error).__name__)
            continue
        outcomes["rows"] += 1
        valid = (row.shape == (n // 2,) and row.min() >= 0 and row.max() < n
                 and np.unique(row).size == row.size)
        if not valid:
            outcomes["bad"].append([int(row.min()), int(row.max()), int(row.size)])
finally:
    stop.set()
    flipper.join()
print(json.dumps(outcomes), flush=True)
"""

N = 2 * 10**6
CALLS = 10


@pytest.mark.parametrize("method, threads", [
    ("keys", "1"), ("keys", "2"), ("keys", "all"), ("tree", "-"),
], ids=["keys-1-thread", "keys-2-threads", "keys-every-core", "tree"])
@pytest.mark.parametrize("flipped", ["all", "quarter"])
def test_a_row_is_valid_or_the_call_fails_with_the_packages_error(method, threads, flipped):
    done = subprocess.run(
        [sys.executable, "-c", CHILD, method, threads, flipped, str(N), str(CALLS)],
        capture_output=True, text=True, timeout=600)
    assert done.returncode == 0, (done.returncode, done.stderr[-2000:])
    outcomes = json.loads(done.stdout)
    assert outcomes["bad"] == [], outcomes
    assert outcomes["rows"] + len(outcomes["errors"]) == CALLS
    if flipped == "all":
        # A moment when fewer than k weights were positive gives PosWeights.
        assert set(outcomes["errors"]) <= {"PosWeights"}, outcomes
    else:
        # At least three quarters of the weights stay positive, k is half of them: every call
        # gives a row, of the weights as they stood while it read them.
        assert outcomes["errors"] == [], outcomes
