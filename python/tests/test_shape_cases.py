"""Every numpy case of the front ends' table of call shapes (tests/cases/shape_cases.tsv): the
calls sample (lotpick.sample(w, k)) and items (lotpick.choice(n, size, p=w)), each with its
weights in the numpy type that the case names, and the row or the refusal that it expects."""

import re

import numpy as np
import pytest

import lotpick
from shape_cases import cases

CASES = cases("python", calls=("sample", "items"))


def _number(text):
    """A number as the table writes it: an int when it is one, else a float (2.0, nan, 3e9)."""
    try:
        return int(text)
    except ValueError:
        return float(text)


def _size(case):
    """The size as the numpy call takes it, by the form that the case names."""
    form, _, value = case.size.rpartition(":")
    if case.size_name == "size":
        if form == "tuple":
            return tuple(_number(v) for v in value.split(",") if v)
        assert case.size == "none", case
        return None
    assert case.size_name == "k", case
    makers = {
        "": _number,
        "text": str,
        "array0d": lambda v: np.array(_number(v)),
        "array1": lambda v: np.array([_number(v)]),
        "timedelta": lambda v: np.timedelta64(int(v)),
        "masked": lambda v: np.ma.masked_array(_number(v), mask=True),
    }
    return makers[form](value)


def _options(case):
    """The call's keywords: seeds as ints, replace as a bool (passed by position)."""
    options = dict(case.options)
    for name in ("seed", "rng", "random_state", "threads"):
        if name in options:
            options[name] = int(options[name])
    if "replace" in options:
        options["replace"] = options["replace"] == "true"
    return options


def _call(case):
    size, options = _size(case), _options(case)
    if case.call == "sample":
        return lotpick.sample(case.weights, size, **options)
    n = len(case.weights)
    if "replace" in options:
        # numpy's positional shape: choice(a, size, replace, p=p)
        return lotpick.choice(n, size, options.pop("replace"), p=case.weights, **options)
    return lotpick.choice(n, size=size, p=case.weights, **options)


def _check_row(case, got):
    """Asserts that `got` is the case's row, in the shape that its size gives."""
    size = _size(case)
    if case.call == "items" and size is None:
        assert np.ndim(got) == 0 and isinstance(got, np.integer), (case, got)
    elif case.call == "items" and isinstance(size, tuple):
        assert got.shape == size, (case, got)
    else:
        assert got.ndim == 1, (case, got)
    drawn = np.asarray(got).ravel().tolist()
    values = np.asarray(case.weights, dtype=np.float64)
    if not case.row.endswith("*"):
        assert drawn == [int(p) for p in case.row.split()], (case, drawn)
        return
    # Any valid row: distinct positions of positive weights (of any weight for n = 1), the
    # infinite ones first for inf*.
    assert len(set(drawn)) == len(drawn) and all(0 <= p < len(values) for p in drawn), (case,
                                                                                        drawn)
    if len(values) > 1:
        assert all(values[p] > 0 for p in drawn), (case, drawn)
    if case.row == "inf*":
        infinite = np.flatnonzero(np.isinf(values)).tolist()
        assert sorted(drawn[:len(infinite)]) == infinite, (case, drawn)


def _check_refusal(case, outcome, error):
    if outcome in ("TypeError", "ValueError"):
        # The language's own refusal of an argument, not one of the module's kinds.
        assert isinstance(error, {"TypeError": TypeError, "ValueError": ValueError}[outcome])
        assert not isinstance(error, lotpick.Error), (case, error)
    else:
        assert type(error) is getattr(lotpick, outcome), (case, error)
    if case.detail != "-":
        detail = re.sub(r"@(\d+)", r"weights[\1]", case.detail)
        assert detail in str(error), (case, str(error))


@pytest.mark.parametrize("case", CASES, ids=[case.name for case in CASES])
def test_the_case_gives_its_outcome(case):
    if case.weights_type in (None, "na"):
        pytest.skip("numpy has no form of this case's weights")
    outcome = case.outcome("python")
    if outcome == "row":
        _check_row(case, _call(case))
        return
    with pytest.raises(Exception) as raised:
        _call(case)
    _check_refusal(case, outcome, raised.value)

