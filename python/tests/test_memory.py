"""Running out of memory is a lotpick.Error (and a MemoryError) that says what it was for."""

import os
import subprocess
import sys

import pytest

# The child caps its address space a little above what it uses once the weights exist, then
# makes the call, then a small one.
CHILD = r"""
import resource, sys
import numpy as np, lotpick
n, spare = int(sys.argv[1]), int(sys.argv[2])
w = np.ones(n)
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


@pytest.mark.parametrize("n, spare, text", [
    # The host's copy of the weights does not fit.
    (5 * 10**7, 10**8, "no memory for a block of "),
    # The copy fits, the module's tree does not.
    (2 * 10**7, 2 * 10**8, "vxCalloc: no memory for a block of "),
], ids=["copy-of-the-weights", "module-scratch"])
def test_out_of_memory_names_what_could_not_be_allocated(n, spare, text):
    done = subprocess.run([sys.executable, "-c", CHILD, str(n), str(spare)], capture_output=True,
                          text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    error, rows = done.stdout.splitlines()
    assert error.startswith(f"OutOfMemory True {text}"), error
    assert rows in ("[0, 1]", "[1, 0]")
