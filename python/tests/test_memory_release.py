"""lotpick.release_memory gives back what the host and the keys method keep between calls."""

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


def test_release_memory_gives_back_the_keys_buffers():
    # At k = n the keys keep two buffers of 16 bytes a weight, 128 MB here. The row (32 MB) stays
    # alive across the counts (as the sanitizer build's allocator keeps it even once freed), so
    # what the call added beside it is what it kept.
    n = 4 * 10**6
    w = np.ones(n)
    lotpick.release_memory()  # what earlier calls kept is not counted
    before = _resident_bytes()
    row = lotpick.sample(w, n, seed=1, method="keys")
    after = _resident_bytes()
    kept = after - before - row.nbytes
    lotpick.release_memory()
    given_back = after - _resident_bytes()
    assert kept > 64 * 10**6
    assert given_back > 0.75 * kept, (kept, given_back)
    assert lotpick.sample(w, 3, seed=1, method="keys").shape == (3,)
