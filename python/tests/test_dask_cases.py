"""Every keys case of the front ends' table that names chunkings, through lotpick.dask.sample in
each of them: the in-memory outcome whatever the chunking. Run in the release build only, as
test_dask.py is."""

import numpy as np
import pytest

from case_table import cases

da = pytest.importorskip("dask.array")
lotpick_dask = pytest.importorskip("lotpick.dask")

RUNS = [(case, chunks) for case in cases() if case.method == "keys" for chunks in case.chunkings]


@pytest.mark.parametrize("case, chunks", RUNS,
                         ids=[f"{case.name}-{'+'.join(map(str, chunks))}" for case, chunks in RUNS])
def test_the_case_gives_its_outcome_in_every_chunking(case, chunks):
    assert sum(chunks) == len(case.values), case
    x = da.from_array(np.array(case.values, dtype=np.float64), chunks=(chunks,))
    options = {} if case.threads is None else {"threads": case.threads}

    def sample():
        return lotpick_dask.sample(x, case.k, seed=case.seed,
                                   **options).compute(scheduler="threads")

    expected = case.expected_error("dask")
    if expected is None:
        case.check_row(sample())
        return
    error, message_fits = expected
    with pytest.raises(Exception) as raised:
        sample()
    assert type(raised.value) is error, (case, raised.value)
    assert message_fits(str(raised.value)), (case, str(raised.value))
