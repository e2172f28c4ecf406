"""Running out of memory is a lotpick.Error (and a MemoryError) that says what it was for."""

import json
import os
import subprocess
import sys

import pytest

# The child caps its address space a little above what it uses once the weights exist, then
# makes the call, then a small one.
CHILD = r"""
import resource, sys
import numpy as np, lotpick
n, spare, dtype = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
w = np.ones(n, dtype=dtype)
vm = next(int(l.split()[1]) * 1024 for l in open("/proc/self/status") if l.startswith("VmSize"))
resource.setrlimit(resource.RLIMIT_AS, (vm + spare, resource.RLIM_INFINITY))
try:
    lotpick.sample(w, 1, seed=1)
    print("no error")
except lotpick.Error as e:
    print(type(e).__name__, isinstance(e, MemoryError), e)
print(lotpick.sample([1.0, 2.0], 2, seed=1).tolist())
"""

pytestmark = pytest.mark.skipif(
    "libasan" in os.environ.get("LD_PRELOAD", ""),
    reason="AddressSanitizer reserves more address space than the limit allows")


@pytest.mark.parametrize("n, spare, dtype, text", [
    # The host's copy of the weights does not fit.
    (5 * 10**7, 10**8, "float64", "no memory for a block of "),
    # float32 weights are converted to doubles before the call, and that does not fit.
    (5 * 10**7, 10**8, "float32",
     "no memory for the copy of the weights as doubles (50000000 elements)"),
    # The copy fits, the module's tree does not.
    (2 * 10**7, 2 * 10**8, "float64", "vxCalloc: no memory for a block of "),
], ids=["copy-of-the-weights", "conversion-of-the-weights", "module-scratch"])
def test_out_of_memory_names_what_could_not_be_allocated(n, spare, dtype, text):
    done = subprocess.run([sys.executable, "-c", CHILD, str(n), str(spare), dtype],
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    error, rows = done.stdout.splitlines()
    assert error.startswith(f"OutOfMemory True {text}"), error
    assert rows in ("[0, 1]", "[1, 0]")


# The keys method starts its threads only in the call; with the address space capped a little
# above what the process uses, most of the threads' stacks cannot be had.
THREADS_CHILD = r"""
import json, resource, sys
import numpy as np, lotpick
n, spare = int(sys.argv[1]), int(sys.argv[2])
w = np.random.default_rng(1).random(n)
vm = next(int(l.split()[1]) * 1024 for l in open("/proc/self/status") if l.startswith("VmSize"))
resource.setrlimit(resource.RLIMIT_AS, (vm + spare, resource.RLIM_INFINITY))
try:
    outcome = {"row": lotpick.sample(w, 3, seed=5, method="keys", threads=64).tolist()}
except lotpick.Error as e:
    outcome = {"error": type(e).__name__, "message": str(e)}
resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
outcome["unlimited"] = lotpick.sample(w, 3, seed=5, method="keys", threads=1).tolist()
print(json.dumps(outcome))
"""


# Room for the call on its own thread and for a few threads' stacks, not for all of them; at 48
# and 56 MiB a trial of the stacks alone succeeds, but the workers' heap arenas do not fit.
@pytest.mark.parametrize("spare_mib", [4, 8, 16, 48, 56, 256])
def test_keys_whose_threads_cannot_start_give_the_row_or_a_clear_error(spare_mib):
    env = dict(os.environ, OPENBLAS_NUM_THREADS="1")
    done = subprocess.run(
        [sys.executable, "-c", THREADS_CHILD, str(10**6), str(spare_mib * 2**20)],
        capture_output=True, text=True, timeout=120, env=env)
    assert done.returncode == 0, (done.returncode, done.stderr[-2000:])
    outcome = json.loads(done.stdout)
    if "row" in outcome:
        # The row never depends on the threads that ran it.
        assert outcome["row"] == outcome["unlimited"]
    else:
        assert outcome["error"] in ("OutOfMemory", "HostError") and outcome["message"], outcome
