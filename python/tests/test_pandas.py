"""pandas: weights in its nullable dtypes, groups as its groupby forms them, sample_rows and the
lotpick accessor in DataFrame.sample's shape."""

import ast
import inspect
import os
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

import lotpick
from lotpick import _groups

pd = pytest.importorskip("pandas")
import lotpick.pandas  # noqa: E402  (registers the accessor)


@pytest.mark.parametrize("make", [
    lambda v: pd.Series(v, dtype="Float64"),
    lambda v: pd.Series(v, dtype="Int64"),
    lambda v: pd.array(v, dtype="Float32"),
    lambda v: pd.array(v, dtype="UInt8"),
    lambda v: pd.Series(v, dtype="float64"),
    lambda v: pd.Series(v, dtype=pd.SparseDtype("float64", 0.0)),
], ids=["Series-Float64", "Series-Int64", "array-Float32", "array-UInt8", "Series-float64",
        "Series-Sparse"])
def test_nullable_and_extension_dtypes_give_the_rows_of_float64(make):
    values = [1, 0, 25, 3, 0, 7]
    expected = lotpick.sample(np.array(values, dtype=np.float64), 3, seed=5).tolist()
    assert lotpick.sample(make(values), 3, seed=5).tolist() == expected


@pytest.mark.parametrize("weights, position", [
    (pd.Series([1.0, None, 2.0], dtype="Float64"), 1),
    (pd.array([pd.NA, 1, 2], dtype="Int64"), 0),
    (pd.Series([1, 2, 3, None], dtype="Int64"), 3),
])
def test_missing_values_are_refused_by_position(weights, position):
    with pytest.raises(ValueError, match=rf"missing value at position {position} "):
        lotpick.sample(weights, 1, seed=1)


def test_extension_arrays_of_no_numbers_reach_the_module_as_before():
    with pytest.raises(lotpick.InputWType):
        lotpick.sample(pd.Series(["a", "b"], dtype="string"), 1, seed=1)
    with pytest.raises(lotpick.InputWType):
        lotpick.sample(pd.Series(["a", "b"], dtype="category"), 1, seed=1)


_LABELLED = {
    "cat": pd.Categorical(["a", "b", "a", None, "b"], categories=["c", "b", "a"]),
    "mixed": [1, "x", 1, 2, np.nan],
}


@pytest.mark.parametrize("grouping, codes, labels", [
    # A categorical's groups follow its categories' order; one that no row holds is no group.
    (lambda f: (f, "cat"), [1, 0, 1, -1, 0], ["b", "a"]),
    (lambda f: (f.groupby("cat"),), [1, 0, 1, -1, 0], ["b", "a"]),
    # Mixed labels sort as pandas sorts them; a missing label is no group unless dropna=False.
    (lambda f: (f, "mixed"), [0, 2, 0, 1, -1], [1, 2, "x"]),
    (lambda f: (f, "mixed", True, False), [0, 2, 0, 1, 3], [1, 2, "x", np.nan]),
    (lambda f: (f.groupby("mixed", dropna=False, sort=False),), [0, 1, 0, 2, 3],
     [1, "x", 2, np.nan]),
    (lambda f: (f, ["cat", "mixed"], False), [0, 1, 0, -1, -1], [("a", 1), ("b", "x")]),
    (lambda f: (f, ["cat", "mixed"]), [1, 0, 1, -1, -1], [("b", "x"), ("a", 1)]),
    (lambda f: (f.set_index("mixed"), "mixed"), [0, 2, 0, 1, -1], [1, 2, "x"]),
    (lambda f: (f["mixed"].to_numpy(),), [0, 2, 0, 1, -1], [1, 2, "x"]),
    (lambda f: (f, np.array(["q", "p", "q", "p", "q"])), [1, 0, 1, 0, 1], ["p", "q"]),
], ids=["categories", "groupby-categories", "mixed", "mixed-dropna-False",
        "groupby-unsorted-dropna-False", "two-columns-unsorted", "two-columns", "index-level",
        "labels",
        "array-by"])
def test_group_numbers_are_pandas_groupby_groups(grouping, codes, labels):
    got_codes, got_labels = _groups.group_numbers(*grouping(pd.DataFrame(_LABELLED)))
    assert got_codes.dtype == np.int64 and got_codes.tolist() == codes
    got = got_labels.tolist()
    assert len(got) == len(labels)
    # NaN, the label of missing ones, is equal to no value: it matches where both are NaN.
    assert all(a == b or (a != a and b != b) for a, b in zip(got, labels)), got


@pytest.fixture
def frame():
    rng = np.random.default_rng(2)
    n = 40
    frame = pd.DataFrame({"w": rng.lognormal(0, 1, n), "g": rng.integers(0, 4, n),
                          "s": rng.choice(["x", "yy", "a"], n), "x": np.arange(n)},
                         index=[f"r{i}" for i in rng.permutation(n)])
    frame.loc[frame.index[[3, 17]], "w"] = 0.0
    return frame


def _positions(frame, rows):
    return frame.index.get_indexer(rows.index).tolist()


# The rows that these calls gave before n=, frac= and the core's groups: they hold.
@pytest.mark.parametrize("call, row", [
    (lambda f: lotpick.sample_rows(f, 7, "w", seed=21, method="tree"), [10, 26, 16, 15, 21, 18, 2]),
    (lambda f: lotpick.sample_rows(f, 7, "w", seed=21, method="keys"), [14, 26, 22, 2, 4, 15, 20]),
    (lambda f: lotpick.sample_rows(f, 1, "w", seed=9, method="keys", by="g"), [4, 16, 22, 32]),
    (lambda f: lotpick.sample_rows(f, 3, "w", seed=9, method="keys", by="g"),
     [4, 39, 34, 16, 37, 26, 22, 21, 10, 32, 35, 5]),
    (lambda f: lotpick.sample_rows(f, 1, "w", seed=9, method="keys", by="s"), [4, 26, 32]),
    (lambda f: lotpick.sample_rows(f, 3, "w", seed=9, method="keys", by="s"),
     [4, 10, 37, 26, 35, 7, 32, 39, 22]),
    (lambda f: lotpick.sample_rows(f, k=3, weights="w", seed=9, by="s"),
     [4, 10, 37, 26, 35, 7, 32, 39, 22]),
], ids=["tree", "keys", "by-int-1", "by-int-3", "by-str-1", "by-str-3", "k-by-name"])
def test_rows_of_calls_that_worked_before_hold(frame, call, row):
    assert _positions(frame, call(frame)) == row


@pytest.mark.parametrize("grouped, by", [
    (lambda f: f.groupby("s"), None),
    (lambda f: f, ["s"]),
    (lambda f: f.set_index("s", append=True), "s"),
    (lambda f: f, lambda f: f["s"].to_numpy()),
], ids=["groupby", "list", "index-level", "array"])
def test_every_form_of_the_groups_gives_the_rows_of_by_column(frame, grouped, by):
    expected = _positions(frame, lotpick.sample_rows(frame, 2, "w", seed=4, by="s"))
    rows = lotpick.sample_rows(grouped(frame), 2, "w", seed=4, by=by(frame) if callable(by) else by)
    assert rows["x"].tolist() == expected  # x is the row's position in the frame


def test_two_columns_group_as_their_groupby(frame):
    rows = lotpick.sample_rows(frame, 1, "w", seed=4, by=["s", "g"])
    keys = list(zip(rows["s"], rows["g"]))
    assert keys == list(frame.groupby(["s", "g"]).groups)
    for key, position in zip(keys, _positions(frame, rows)):
        # Each row is its group's row of the keys: the whole vector's with the others' at 0.
        inside = (frame["s"] == key[0]) & (frame["g"] == key[1])
        assert position == lotpick.sample(np.where(inside, frame["w"], 0.0), 1, seed=4,
                                          method="keys")[0]


def test_a_groupby_keeps_its_own_order_selection_and_dropna(frame):
    frame = frame.assign(s=frame["s"].where(frame["x"] % 7 != 0))  # some labels missing
    rows = lotpick.sample_rows(frame.groupby("s", sort=False, dropna=False), 1, "w", seed=4)
    assert rows["s"].tolist() == frame["s"].unique().tolist()
    # The groupby's column selection is what is drawn; weights may name any of its frame's.
    rows = lotpick.sample_rows(frame.groupby("s")[["x"]], 1, "w", seed=4)
    assert list(rows.columns) == ["x"]
    assert rows.index.tolist() == lotpick.sample_rows(frame, 1, "w", seed=4, by="s").index.tolist()


def test_the_accessor_and_a_series_draw_as_sample_rows(frame):
    expected = lotpick.sample_rows(frame, 3, "w", seed=5, by="g")
    pd.testing.assert_frame_equal(
        frame.lotpick.sample(3, None, False, "w", 5, 0, by="g"), expected)
    series = frame["x"]
    drawn = series.lotpick.sample(n=3, weights=frame["w"], random_state=5, ignore_index=True)
    positions = lotpick.sample(frame["w"].to_numpy(), 3, seed=5)
    pd.testing.assert_series_equal(drawn, series.iloc[positions].reset_index(drop=True))
    pd.testing.assert_series_equal(lotpick.sample_rows(series, 3, frame["w"], seed=5),
                                   series.iloc[positions])


@pytest.mark.parametrize("call, error, words", [
    (lambda f: f.lotpick.sample(1, replace=True), ValueError, "without replacement"),
    (lambda f: f.lotpick.sample(1, axis="columns"), ValueError, "axis"),
    (lambda f: lotpick.sample_rows(f, 1, frac=0.5), ValueError, "n or frac"),
    (lambda f: lotpick.sample_rows(f, 1, k=1), TypeError, "n or k"),
    (lambda f: lotpick.sample_rows(f, frac=1.5), ValueError, "without replacement"),
    (lambda f: lotpick.sample_rows(f, frac="0.5"), TypeError, "frac"),
    (lambda f: lotpick.sample_rows(f, 1, seed=1, random_state=1), TypeError, "one of"),
    (lambda f: lotpick.sample_rows(f, 1, by="g", method="tree"), ValueError, "keys"),
    (lambda f: lotpick.sample_rows(f.groupby("g"), 1, by="g"), TypeError, "not both"),
    (lambda f: lotpick.sample_rows(f["w"], 1, "w"), TypeError, "column's name"),
    (lambda f: lotpick.sample_rows(f["w"].to_numpy(), 1), TypeError, "lotpick.choice"),
    (lambda f: lotpick.sample_rows(f, 2, "nope", seed=1), KeyError, "nope"),
], ids=["replace", "axis", "n-and-frac", "n-and-k", "frac-above-1", "frac-text",
        "seed-and-random_state", "tree-by", "groupby-and-by", "series-column", "array",
        "no-column"])
def test_refusals_say_what_to_change(frame, call, error, words):
    with pytest.raises(error, match=words):
        call(frame)


def test_sizes_as_pandas_reads_them(frame):
    # No size is one row; frac is round(frac * rows), ties to even, as DataFrame.sample.
    assert len(lotpick.sample_rows(frame, weights="w", seed=1)) == 1
    assert len(lotpick.sample_rows(frame.iloc[:5], frac=0.5, seed=1)) == 2
    assert len(lotpick.sample_rows(frame.iloc[:7], frac=0.5, seed=1)) == 4
    rows = lotpick.sample_rows(frame, frac=0.5, weights="w", by="s", seed=1)
    assert rows.groupby("s").size().to_dict() == \
        {s: round(0.5 * size) for s, size in frame.groupby("s").size().items()}
    # Without weights every row weighs the same: the rows of weights of one each.
    pd.testing.assert_frame_equal(lotpick.sample_rows(frame, 5, seed=3, ignore_index=True),
                                  lotpick.sample_rows(frame, 5, np.ones(40), seed=3)
                                  .reset_index(drop=True))


def test_a_missing_weight_in_a_frame_keeps_its_helpful_message(frame):
    weights = frame["w"].astype("Float64")
    weights.iloc[6] = pd.NA
    for by in (None, "g"):
        with pytest.raises(ValueError, match=r"missing value at position 6 .*fillna\(0\)"):
            lotpick.sample_rows(frame, 1, weights, seed=1, by=by)


def test_import_lotpick_leaves_pandas_unimported():
    code = ("import sys, lotpick; assert 'pandas' not in sys.modules; "
            "import lotpick.pandas; assert 'pandas' in sys.modules; "
            "import pandas as pd; print(pd.DataFrame({'w': [1.0]}).lotpick.sample(1).index[0])")
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          check=False, env=os.environ)
    assert done.returncode == 0 and done.stdout.strip() == "0", done.stderr


def _stub_signatures(path):
    """Each function's stubs as (positional names, keyword-only names, takes **keywords)."""
    tree = ast.parse(Path(path).read_text(encoding="utf-8"))
    found = {}
    for node in ast.walk(tree):
        if isinstance(node, ast.FunctionDef):
            args = node.args
            found.setdefault(node.name, []).append(
                ([a.arg for a in args.posonlyargs + args.args], [a.arg for a in args.kwonlyargs],
                 args.kwarg is not None))
    return found


def test_the_stub_of_lotpick_pandas_has_the_signatures_it_types():
    stubs = _stub_signatures(Path(lotpick.pandas.__file__).with_suffix(".pyi"))
    for name, function in [("sample_rows", lotpick.pandas.sample_rows),
                           ("sample", lotpick.pandas.SampleAccessor.sample)]:
        parameters = inspect.signature(function).parameters.values()
        positional = [p.name for p in parameters if p.kind == p.POSITIONAL_OR_KEYWORD]
        keywords = [p.name for p in parameters if p.kind == p.KEYWORD_ONLY]
        # Every stub has the positionals; one types every keyword, the others may take them as
        # **keywords.
        assert all(stub[0][:len(positional)] == positional[:len(stub[0])] for stub in stubs[name])
        assert (positional, keywords, False) in stubs[name], name


def test_a_group_refused_is_named_by_its_label():
    frame = pd.DataFrame({"w": [1.0, 2.0, 3.0], "g": [("x", 1), ("y", 2), ("y", 2)]},
                         index=["p", "q", "r"])
    with pytest.raises(lotpick.KTooLarge, match=r"group \('x', 1\)") as raised:
        lotpick.sample_rows(frame, 2, "w", by="g")
    assert raised.value.group == ("x", 1)
    with pytest.raises(lotpick.NegativeWeight, match=r"row 'q'") as raised:
        lotpick.sample_rows(frame.assign(w=[1.0, -2.0, 3.0]), 1, "w", by="g")
    assert raised.value.group == ("y", 2)
