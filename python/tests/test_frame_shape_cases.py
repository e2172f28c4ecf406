"""pandas' runner of the table of call shapes: every case of calls rows and groups for front
pandas, run as lotpick.sample_rows(frame, n, "w", by="g") and as the accessor's
frame.lotpick.sample(n=..., weights="w", by="g"), which must agree."""

import re

import numpy as np
import pytest

import lotpick
import shape_cases

pd = pytest.importorskip("pandas")
import lotpick.pandas  # noqa: E402,F401  (registers the accessor)

CASES = shape_cases.cases("pandas", calls=("rows", "groups"))

def _label(i):
    """The frame's label of row i: text, so that a row's label is never taken for a position."""
    return f"r{i}"


def _column(kind, values):
    """A frame's column of the table's TYPE:VALUES, or None for a TYPE pandas has no form for."""
    if kind == "na":
        return pd.array([pd.NA if v == "NA" else float(v) for v in values], dtype="Float64")
    if kind == "category":
        data, order = values
        return pd.Categorical(data, categories=order)
    if kind == "masked":
        return None
    return values


def _size(case):
    """The size as (keyword, value): n or frac; (None, None) for none given."""
    if case.size_name == "-":
        return None, None
    form, _, text = case.size.rpartition(":")
    if case.size_name == "frac":
        return "frac", float(text)
    number = int(text) if re.fullmatch(r"-?\d+", text) else float(text)
    forms = {"": lambda v: v, "text": str, "array0d": np.array, "array1": lambda v: np.array([v]),
             "timedelta": np.timedelta64, "masked": lambda v: np.ma.masked_array(v, mask=True)}
    if form not in forms:
        pytest.skip(f"pandas has no size of the form {case.size_name}={case.size}")
    return "n", forms[form](number)


def _rows(case):
    if case.weights is not None:
        return len(case.weights)
    return len(case.labels[0] if case.labels_type == "category" else case.labels)


def _frame(case):
    n = _rows(case)
    columns = {}
    if case.weights is not None:
        columns["w"] = _column(case.weights_type, case.weights)
    if case.labels is not None:
        columns["g"] = _column(case.labels_type, case.labels)
    if any(column is None for column in columns.values()):
        pytest.skip("pandas has no column of this type")
    return pd.DataFrame(columns, index=pd.Index([_label(i) for i in range(n)], dtype=object))


def _calls(case, frame):
    """The case's call as sample_rows and as the accessor: [(name, call)]."""
    options = dict(case.options)
    seed = int(options.pop("seed")) if "seed" in options else None
    method = options.pop("method", None)
    threads = int(options.pop("threads")) if "threads" in options else None
    replace = options.pop("replace", "false") == "true"
    by = None
    if case.call == "groups":
        by = ["g"] if options.pop("by", "g") == "[g]" else "g"
    assert not options, f"options this runner does not know: {options}"
    weights = "w" if case.weights is not None else None
    keyword, size = _size(case)
    sizes = {keyword: size} if keyword else {}
    accessor = lambda: frame.lotpick.sample(  # noqa: E731
        **sizes, replace=replace, weights=weights, random_state=seed, by=by, method=method,
        threads=threads)
    if replace:
        return [("accessor", accessor)]
    # sample_rows takes n by position, as its users type it; the accessor by name.
    fraction = {name: value for name, value in sizes.items() if name != "n"}
    return [("sample_rows", lambda: lotpick.sample_rows(
                frame, sizes.get("n"), weights, **fraction, seed=seed, by=by, method=method,
                threads=threads)),
            ("accessor", accessor)]


def _detail(case):
    """The case's detail text as pandas names it: @I a row's label, @G<label> a group's."""
    labels_of = {"int": int, "float": float}.get(case.labels_type, str)
    text = re.sub(r"@G(\S+)", lambda m: f"group {labels_of(m.group(1))!r}", case.detail)
    return re.sub(r"@(\d+)", lambda m: f"row {_label(int(m.group(1)))!r}", text)


def _error_class(name):
    return {"TypeError": TypeError, "ValueError": ValueError}.get(name) or getattr(lotpick, name)


def _check_row(case, frame, drawn):
    positions = frame.index.get_indexer(drawn.index).tolist()
    assert len(set(positions)) == len(positions) and -1 not in positions, positions
    if case.row == "*":
        return
    if case.row == "inf*":
        infinite = set(np.flatnonzero(np.isinf(frame["w"].to_numpy())).tolist())
        first = positions[:len(infinite)]
        assert set(first) <= infinite and len(first) == min(len(infinite), len(positions))
        return
    # The groups' rows come one group after another, so the row is their concatenation.
    assert positions == [p for part in case.groups_of_row() for p in part]


@pytest.mark.parametrize("case", CASES, ids=[case.name for case in CASES])
def test_case(case):
    outcome = case.outcome("pandas")
    frame = _frame(case)
    for name, call in _calls(case, frame):
        if outcome == "row":
            _check_row(case, frame, call())
            continue
        with pytest.raises(_error_class(outcome)) as raised:
            call()
        if case.detail != "-":
            assert _detail(case) in str(raised.value), (name, str(raised.value))


def test_the_table_has_cases_for_pandas():
    assert {case.call for case in CASES} == {"rows", "groups"}
