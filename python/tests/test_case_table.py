"""Every case of the front ends' table (tests/cases/front_end_cases.tsv) through lotpick.sample:
the row, or the exception of the case's kind with the catalog's text and the detail line, and
nothing on standard error either way."""

import pytest

from case_table import cases

CASES = cases()


@pytest.mark.parametrize("case", CASES, ids=[case.name for case in CASES])
def test_the_case_gives_its_outcome(case, capfd):
    expected = case.expected_error("python")
    if expected is None:
        case.check_row(case.call())
    else:
        error, message_fits = expected
        with pytest.raises(Exception) as raised:
            case.call()
        assert type(raised.value) is error, (case, raised.value)
        assert message_fits(str(raised.value)), (case, str(raised.value))
    assert capfd.readouterr().err == ""
