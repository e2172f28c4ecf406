"""Dask's runner of the front ends' table of call shapes (tests/cases/shape_cases.tsv): every case
for front dask, through lotpick.dask.sample on a Dask array and a Dask Series of its weights and
lotpick.dask.sample_rows on a Dask DataFrame, each in several chunkings, with the table's outcome
in every one. One synchronous scheduler runs them all. Release build only, as the other Dask
tests."""

import re

import numpy as np
import pytest

import lotpick
import lotpick.dask
from shape_cases import cases

pd = pytest.importorskip("pandas")
dask = pytest.importorskip("dask")
da = pytest.importorskip("dask.array")
dd = pytest.importorskip("dask.dataframe")

CALLS = ("sample", "rows", "groups")


@pytest.fixture(autouse=True)
def _synchronous():
    with dask.config.set(scheduler="synchronous"):
        yield


def _number(text):
    """A size or an option's number as the table writes it: an int unless it is written as a
    float (2.0, nan, 3e9)."""
    return int(text) if re.fullmatch(r"-?\d+", text) else float(text)


def _option(name, value):
    if name in ("method", "by"):
        return value
    return {"true": True, "false": False}.get(value) if value in ("true", "false") \
        else _number(value)


def _chunkings(n):
    """One chunk, chunks of one element, and an uneven split, for n elements."""
    return [(n,)] + ([(1,) * n, (1, n - 1)] if n >= 2 else [])


def _column(case):
    """The weights as a frame's column: a nullable Float64 column for "na"."""
    if case.weights_type == "na":
        return pd.array([pd.NA if v == "NA" else float(v) for v in case.weights], dtype="Float64")
    return case.weights


def _labels(case):
    if case.labels_type == "category":
        values, order = case.labels
        return pd.Categorical(values, categories=order)
    return case.labels


def _keywords(case):
    """The call's keywords, and the arguments it is given by position after the size."""
    options = dict(case.options)
    positional = [_number(options.pop("positional"))] if "positional" in options else []
    if "by" in options:
        options["by"] = ["g"] if options.pop("by") == "[g]" else "g"
    keywords = {name: _option(name, value) for name, value in options.items()}
    if case.size_name == "-":
        return None, positional, keywords
    size = _number(case.size)
    if case.size_name == "frac":
        keywords["frac"] = size
        return None, positional, keywords
    return size, positional, keywords


def _sample_forms(case):
    """(name, Dask collection of the weights) for each chunking of each form that holds them."""
    n = len(case.weights)
    forms = []
    if case.weights_type == "masked":
        w = case.weights
        forms += [(f"array{len(c)}", da.ma.masked_array(w.data, mask=w.mask, chunks=(c,)))
                  for c in _chunkings(n)]
        return forms  # a Series holds no mask
    if case.weights_type != "na":
        forms += [(f"array{len(c)}", da.from_array(case.weights, chunks=(c,)))
                  for c in _chunkings(n)]
    series = pd.Series(_column(case))
    forms += [(f"series{p}", dd.from_pandas(series, npartitions=p)) for p in sorted({1, 2, n})]
    return forms


def _frame_forms(case):
    """(name, Dask frame, its weights) for each partitioning and each form of the weights: the
    column's name, the Dask Series of the column and the pandas Series aligned by label; none
    given, None."""
    if case.weights_type == "masked":
        return []  # a frame's column holds no mask
    columns = {}
    if case.weights is not None:
        columns["w"] = _column(case)
    if case.labels is not None:
        columns["g"] = _labels(case)
    frame = pd.DataFrame(columns)
    forms = []
    for p in sorted({1, 2, max(len(frame), 1)}):
        ddf = dd.from_pandas(frame, npartitions=p, sort=False)
        if case.weights is None:
            forms.append((f"frame{p}-unweighted", ddf, None))
            continue
        forms += [(f"frame{p}-column", ddf, "w"), (f"frame{p}-dask-series", ddf, ddf["w"]),
                  (f"frame{p}-pandas-series", ddf, frame["w"])]
    return forms


# Merges of two reports at a time: with a partition or chunk an element, every merge of the tree
# of merges is taken.
_SPLIT = {"split_every": 2}


def _runs(case):
    """(form, a call that gives the drawn positions) for each form the case's call takes."""
    size, positional, keywords = _keywords(case)
    if case.call == "sample":
        return [(name, lambda x=x: lotpick.dask.sample(x, size, *positional, **keywords, **_SPLIT)
                 .compute()) for name, x in _sample_forms(case)]
    if case.call == "groups":
        keywords.setdefault("by", "g")

    def rows(ddf, weights):
        return lotpick.dask.sample_rows(ddf, size, weights, *positional, **keywords, **_SPLIT) \
            .compute().index.to_numpy()

    return [(name, lambda ddf=ddf, w=w: rows(ddf, w)) for name, ddf, w in _frame_forms(case)]


def _check_refusal(outcome, error):
    """An error kind's class exactly; a language's own refusal (TypeError, ValueError) as no
    error of lotpick's kinds."""
    if outcome in ("TypeError", "ValueError"):
        assert isinstance(error, {"TypeError": TypeError, "ValueError": ValueError}[outcome])
        assert not isinstance(error, lotpick.Error), error
    else:
        assert type(error) is getattr(lotpick, outcome), error


def _group(case, label):
    """A group as the Dask calls name it, by its label as pandas holds it."""
    kind = {"int": int, "float": float}.get(case.labels_type, str)
    if case.labels_type == "mixed" and re.fullmatch(r"-?\d+", label):
        kind = int
    return re.escape(f"group {kind(label)!r}")


def _place(match):
    # A position as the Dask calls name it: the core's weights[I], the converter's "position I"
    # for a missing value, or a frame's row by its label (the table's frames are labelled 0, 1,
    # ...).
    i = match.group(1)
    return rf"(?:weights\[{i}\]|position {i}\b|row {i}\b)"


def _detail_pattern(case):
    parts = re.split(r"(@G\S+|@\d+)", case.detail)
    return "".join(_group(case, part[2:]) if part.startswith("@G")
                   else _place(re.match(r"@(\d+)", part)) if part.startswith("@")
                   else re.escape(part) for part in parts)


def _check_row(case, drawn):
    drawn = [int(p) for p in drawn]
    assert len(set(drawn)) == len(drawn), drawn
    if case.row in ("*", "inf*"):
        w = np.asarray(_column(case), dtype=float) if case.weights is not None \
            else np.ones(len(drawn))
        assert all(0 <= p < len(w) and w[p] > 0 for p in drawn), drawn
        if case.row == "inf*":
            infinite = int(np.isinf(w).sum())
            assert all(np.isinf(w[p]) for p in drawn[:infinite]), drawn
        return
    expected = [p for group in case.groups_of_row() for p in group]
    assert drawn == expected


RUNS = [(case, name, run) for case in cases("dask", CALLS) for name, run in _runs(case)]


@pytest.mark.parametrize("case, form, run", RUNS,
                         ids=[f"{case.name}-{form}" for case, form, _ in RUNS])
def test_the_case_gives_its_outcome(case, form, run):
    outcome = case.outcome("dask")
    if outcome == "row":
        _check_row(case, run())
        return
    with pytest.raises(Exception) as raised:
        run()
    _check_refusal(outcome, raised.value)
    if case.detail != "-":
        assert re.search(_detail_pattern(case), str(raised.value)), str(raised.value)
