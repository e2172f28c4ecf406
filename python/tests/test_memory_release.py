"""lotpick.release_memory gives back what the host keeps between calls."""

import numpy as np

import lotpick


def _resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * 4096


def test_release_memory_gives_back_the_kept_scratch_and_arrays():
    w = np.ones(2 * 10**7)  # 160 MB of weights; the host's copy and the tree take more
    lotpick.sample(w, 1, seed=1)
    kept = _resident_bytes()
    lotpick.release_memory()
    assert kept - _resident_bytes() > 200 * 10**6
    lotpick.release_memory()  # nothing left to free is fine
    assert lotpick.sample(w, 2, seed=1).shape == (2,)
