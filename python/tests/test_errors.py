"""Each failure is an exception of the package that says what went wrong; the next call works."""

import ast
import os

import numpy as np
import pytest

import lotpick
from lotpick import _native

CATALOG = {
    "InvalidHandle": ValueError, "InputWType": TypeError, "InputKType": TypeError,
    "OutputSize": ValueError, "KTooLarge": ValueError, "NegativeWeight": ValueError,
    "PosWeights": ValueError, "BinaryTreeAlgorithmFailed": ValueError,
}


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
    assert isinstance(error, CATALOG[name])
    assert error.identifier == f"lotpick:{name}" == type(error).identifier
    assert str(error) == error.message and len(error.message) > 40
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


@pytest.mark.parametrize("weights, k, line", [
    ([1.0, -0.0, -1e-300, -2.0], 1, "weights[2] is the first negative weight: -1e-300"),
    ([1.0, 2.0, 3.0, 4.0, 5.0], 6, "k is 6 but there are only 5 weights"),
    ([1.0, 0.0, np.nan, 2.0], 3.0, "k is 3 but only 2 of the 4 weights are positive"),
    (np.array([[1], [0], [3]], dtype=np.int32), 3, "k is 3 but only 2 of the 3 weights are"),
], ids=["NegativeWeight", "KTooLarge", "PosWeights", "PosWeights-int32-column"])
def test_a_module_error_is_followed_by_a_line_naming_the_values(weights, k, line):
    with pytest.raises(lotpick.Error) as raised:
        lotpick.sample(weights, k, seed=1)
    catalog, named = raised.value.message.split("\n")
    assert len(catalog) > 40 and named.startswith(line), raised.value.message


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
