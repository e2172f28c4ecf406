"""Each failure is an exception of the package that says what went wrong; the next call works."""

import ast
import os

import numpy as np
import pytest

import lotpick
from lotpick import _native
from lotpick._error_kinds import KINDS
from lotpick._errors import PYTHON_TERMS

# Each kind's built-in bases: weights or a size of the wrong type are both, as numpy refuses
# some with TypeError and some (a negative size) with ValueError.
CATALOG = {
    "InvalidHandle": (ValueError,), "InputWType": (TypeError, ValueError),
    "InputKType": (TypeError, ValueError), "OutputSize": (ValueError,),
    "KTooLarge": (ValueError,), "NegativeWeight": (ValueError,), "PosWeights": (ValueError,),
    "BinaryTreeAlgorithmFailed": (ValueError,),
}
TEXTS = {identifier: text for _, identifier, _, _, text in KINDS}


@pytest.mark.parametrize("call, name", [
    (lambda: _native.call(np.array([1.0, 2.0]), 1.0, stream_id=0), "InvalidHandle"),
    (lambda: lotpick.sample([1j], 1, seed=1), "InputWType"),
    (lambda: lotpick.sample([1.0], 0.5, seed=1), "InputKType"),
    (lambda: lotpick.sample([1.0], 2**31, seed=1), "OutputSize"),
    (lambda: lotpick.sample([1.0], 2, seed=1), "KTooLarge"),
    (lambda: lotpick.sample([1.0, -0.0, -1e-300], 1, seed=1), "NegativeWeight"),
    (lambda: lotpick.sample([1.0, 0.0, np.nan], 2, seed=1), "PosWeights"),
    # Variates of 0 descend to the left: the second draw meets only the drawn leaf's weight 0.
    (lambda: lotpick.sample([2.0, 0.0, 3.0], 2, stream=lotpick.Stream.replay([0.0, 0.0])),
     "BinaryTreeAlgorithmFailed"),
], ids=list(CATALOG))
def test_each_module_error_is_a_class_named_for_its_identifier(call, name):
    with pytest.raises(lotpick.Error) as raised:
        call()
    error = raised.value
    assert type(error) is getattr(lotpick, name)
    assert f"{type(error).__module__}.{type(error).__qualname__}" == f"lotpick.{name}"
    assert all(isinstance(error, base) for base in CATALOG[name])
    assert error.identifier == f"lotpick:{name}" == type(error).identifier
    assert str(error) == error.message and len(error.message) > 40
    assert type(error).__bases__ == (lotpick.Error, *CATALOG[name])
    # The interpreter and the host are fine: the next call works.
    assert lotpick.sample([1.0, 2.0], 2, seed=1).shape == (2,)


def test_the_classes_are_distinct_and_only_their_own_kind_catches_them():
    classes = [getattr(lotpick, name) for name in CATALOG]
    assert len(set(classes)) == len(classes)
    with pytest.raises(lotpick.KTooLarge):
        try:
            lotpick.sample([1.0], 2, seed=1)
        except lotpick.PosWeights:
            pytest.fail("PosWeights caught KTooLarge")


def test_the_package_classes_show_under_the_package():
    for cls in (lotpick.Error, lotpick.StreamGone, lotpick.HostError, lotpick.ReplayExhausted,
                lotpick.StandardError):
        assert cls.__module__ == "lotpick", cls


def test_a_closed_stream_is_gone():
    stream = lotpick.Stream(1)
    stream.close()
    stream.close()
    assert stream.closed and repr(stream) == "lotpick.Stream(seed=1, closed)"
    with pytest.raises(lotpick.StreamGone) as raised:
        lotpick.sample([1.0, 2.0], 1, stream=stream)
    assert isinstance(raised.value, ValueError)
    assert raised.value.identifier == "contextmgr:NullResource"
    assert "no longer exists" in str(raised.value)


def test_a_stream_left_by_its_with_block_is_gone():
    with lotpick.Stream(1) as stream:
        lotpick.sample([1.0, 2.0], 1, stream=stream)
    with pytest.raises(lotpick.StreamGone):
        lotpick.sample([1.0, 2.0], 1, stream=stream)


def test_a_replay_stream_that_runs_out_keeps_what_it_took():
    stream = lotpick.Stream.replay([0.5, 0.5, 0.5])
    assert lotpick.sample([1.0, 1.0, 1.0, 1.0], 2, stream=stream).shape == (2,)
    with pytest.raises(lotpick.ReplayExhausted) as raised:
        lotpick.sample([1.0, 1.0, 1.0, 1.0], 2, stream=stream)
    assert isinstance(raised.value, lotpick.HostError) and isinstance(raised.value, RuntimeError)
    assert "ran out" in str(raised.value) and "1 of 3 left" in str(raised.value)
    assert lotpick.sample([1.0, 1.0], 1, stream=stream).tolist() in ([0], [1])


def test_a_standard_error_carries_its_number():
    # The package always asks for one output; the host refuses two with its standard error 3.
    with pytest.raises(lotpick.StandardError) as raised:
        _native.call(np.array([1.0, 2.0]), 1.0, output_count=2)
    assert raised.value.number == 3 and isinstance(raised.value, lotpick.HostError)
    assert "output" in str(raised.value)


@pytest.mark.parametrize("make, error", [
    (lambda: lotpick.Stream(-1), ValueError),
    (lambda: lotpick.Stream(2**64), ValueError),
    (lambda: lotpick.Stream(1.5), TypeError),
    (lambda: lotpick.Stream("1"), TypeError),
    (lambda: lotpick.Stream(True), TypeError),
    (lambda: lotpick.Stream.replay([[0.5]]), ValueError),
    (lambda: lotpick.Stream.replay(["x"]), ValueError),
    (lambda: lotpick.reseed(-1), ValueError),
    (lambda: lotpick.sample([1.0], 1, seed=1, stream=lotpick.Stream(1)), TypeError),
    (lambda: lotpick.sample([1.0], 1, stream=7), TypeError),
    (lambda: lotpick.sample([1.0], 1, seed=2**70), ValueError),
], ids=["negative-seed", "seed-too-large", "float-seed", "str-seed", "bool-seed",
        "2-D-variates", "text-variates", "reseed-negative", "seed-and-stream", "no-stream",
        "seed-range"])
def test_bad_seeds_and_streams_are_refused_before_any_call(make, error):
    with pytest.raises(error):
        make()


def test_a_plugin_that_cannot_load_is_a_host_error(tmp_path):
    # The plug-in is loaded once; a second load with another path keeps it and succeeds, so a
    # missing file is seen only by a fresh interpreter.
    import subprocess
    import sys

    script = ("import sys; sys.modules['lotpick._layout'] = type(sys)('lotpick._layout'); "
              "sys.modules['lotpick._layout'].PLUGIN_FROM_PACKAGE = 'missing.zelmod'\n"
              "try:\n    import lotpick\nexcept Exception as e:\n"
              "    print(type(e).__name__, e)")
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                          check=True)
    assert done.stdout.startswith("HostError") and "missing.zelmod" in done.stdout


def test_a_module_error_of_an_int32_column_is_followed_by_a_line_naming_the_values():
    # The front ends' table gives each kind's detail line for float64 rows.
    with pytest.raises(lotpick.PosWeights) as raised:
        lotpick.sample(np.array([[1], [0], [3]], dtype=np.int32), 3, seed=1)
    catalog, named = raised.value.message.split("\n")
    assert len(catalog) > 40 and named == "k is 3 but only 2 of the 3 weights are positive"


def test_a_wrong_type_is_caught_as_numpy_refusals_are_and_as_a_type_error():
    for clause in (TypeError, ValueError):
        with pytest.raises(clause):
            lotpick.sample([1.0, 2.0], -1, seed=1)
        with pytest.raises(clause):
            lotpick.sample(["1", "2"], 1, seed=1)
    try:
        lotpick.choice(5, -1)
    except ValueError as error:
        assert type(error) is lotpick.InputKType


@pytest.mark.parametrize("name", sorted(CATALOG))
def test_a_catalog_text_in_the_hosts_types_has_a_line_in_pythons(name):
    text = TEXTS[f"lotpick:{name}"]
    line = PYTHON_TERMS.get(f"lotpick:{name}")
    assert ("double" in text) == (line is not None), name
    if line is not None:
        assert line.startswith("In Python: ") and "double" not in line


@pytest.mark.parametrize("call, terms", [
    (lambda: lotpick.sample([1.0, 2.0], 1.5, seed=1), "k must be a non-negative int"),
    (lambda: lotpick.sample([1j, 2.0], 1, seed=1, method="keys"),
     "weights must be a 1-D array of real numbers"),
    (lambda: lotpick.sample(np.ma.masked_array([1.0, 2.0]), 1, seed=1),
     "weights must be a 1-D array of real numbers"),
    (lambda: lotpick.choice(3, (1, -1), seed=1), "k must be a non-negative int"),
], ids=["k-from-the-module", "weights-from-the-core", "masked-weights", "tuple-size"])
def test_the_line_in_pythons_terms_follows_the_text_and_precedes_the_detail(call, terms):
    with pytest.raises(lotpick.Error) as raised:
        call()
    text, line, *detail = raised.value.message.split("\n")
    assert text == TEXTS[raised.value.identifier]
    assert line.startswith(f"In Python: {terms}")
    assert len(detail) <= 1


def test_the_frame_paths_add_the_same_line():
    pd = pytest.importorskip("pandas")
    frame = pd.DataFrame({"w": ["1", "2", "30"]})
    with pytest.raises(lotpick.InputWType) as raised:
        lotpick.sample_rows(frame, 1, "w", seed=1)
    assert raised.value.message.split("\n")[1] == PYTHON_TERMS["lotpick:InputWType"]


def test_the_type_stub_names_each_error_class_with_its_bases():
    stub = os.path.join(os.path.dirname(lotpick.__file__), "__init__.pyi")
    with open(stub, encoding="utf-8") as source:
        tree = ast.parse(source.read())
    stubbed = {node.name: [ast.unparse(base) for base in node.bases]
               for node in tree.body if isinstance(node, ast.ClassDef)}
    for name in lotpick.__all__:
        cls = getattr(lotpick, name)
        if isinstance(cls, type) and issubclass(cls, lotpick.Error):
            assert stubbed.get(name) == [base.__name__ for base in cls.__bases__], name
    assert set(CATALOG) <= set(stubbed)
