"""What the weights and the sample size may be: numpy's dtypes, shapes and layouts."""

import tracemalloc

import numpy as np
import pytest

import lotpick

W = [3.0, 0.0, 1.0, 2.0, 4.0]
SEED = 21


def reference(k=3):
    return lotpick.sample(np.array(W), k, seed=SEED).tolist()


@pytest.mark.parametrize("weights", [
    W,
    tuple(W),
    np.array(W),
    np.array(W, dtype=">f8"),  # big-endian
    np.array(W, dtype=np.float32),
    np.array(W, dtype=np.float16),
    np.array(W, dtype=np.longdouble),
    np.array(W, dtype=np.int64),
    np.array(W, dtype=np.uint8),
    np.array(W, dtype=">i4"),
    np.array(W).reshape(1, 5),
    np.array(W).reshape(5, 1),
    np.asfortranarray(np.array(W).reshape(5, 1)),
    np.repeat(np.array(W), 3)[::3],  # non-contiguous
    np.array(W)[::-1][::-1],
    np.array([W, W]).T[:, 0],  # a column of a Fortran-ordered view
    np.array(W).reshape(1, 1, 5, 1)[0],  # 3-D with trailing ones: a 1-by-5 row to the host
], ids=["list", "tuple", "float64", "big-endian", "float32", "float16", "longdouble", "int64",
        "uint8", "big-endian-int32", "row", "column", "fortran-column", "strided", "reversed-twice",
        "transposed-view", "trailing-ones"])
def test_real_weights_of_any_dtype_and_layout_give_the_same_row(weights):
    assert lotpick.sample(weights, 3, seed=SEED).tolist() == reference()


def test_more_weights_than_the_module_takes_are_refused_without_a_copy():
    # 2^31 + 1 weights of one broadcast value: 16 GiB if copied.
    with pytest.raises(lotpick.InputWType):
        lotpick.sample(np.broadcast_to(1.0, (2**31 + 1,)), 1, seed=SEED)


def test_bool_weights_convert_to_zero_and_one():
    got = lotpick.sample(np.array([True, False, True, True]), 3, seed=1)
    assert sorted(got.tolist()) == [0, 2, 3]


@pytest.mark.parametrize("weights", [
    np.array(W, dtype=complex),
    np.array(W, dtype=np.complex64),
    np.array(W) + 0j,  # complex with zero imaginary parts is still complex
    np.array([W, W]),  # a true matrix
    np.ones((2, 2, 2)),
    np.array(["1", "2"]),
    np.array([b"1", b"2"]),
    np.array([1.0, None, 2.0], dtype=object),
    np.array([1.0, 2.0], dtype=object),
    [[1.0], [2.0, 3.0]],  # ragged
    "12345",
    None,
    np.array(["2024-01-01"], dtype="datetime64[D]"),
    np.zeros(2, dtype=[("a", "f8")]),
], ids=["complex128", "complex64", "zero-imaginary", "matrix", "3-D", "str", "bytes", "objects",
        "float-objects", "ragged", "a-string", "None", "datetime", "record"])
def test_weights_that_are_no_real_vector_raise_input_w_type(weights):
    with pytest.raises(lotpick.InputWType) as raised:
        lotpick.sample(weights, 1, seed=SEED)
    assert isinstance(raised.value, TypeError)


@pytest.mark.parametrize("k", [
    3, 3.0, np.int64(3), np.int8(3), np.uint64(3), np.float64(3.0), np.float32(3.0),
    np.array(3.0), np.array([3.0]), np.array([[3.0]]), np.array(3.0, dtype=">f8"),
    # No host class holds these, so they arrive as doubles.
    np.array(3.0, dtype=np.float16), np.array(3.0, dtype=np.longdouble),
    # An array of one element of any integer or float dtype is the number it holds, whatever
    # its shape, as numpy's size=[3] is its size=3.
    np.array(3), np.array(3, dtype=np.int8), np.array(3, dtype=np.uint16),
    np.array(3, dtype=np.int32), np.array(3, dtype=np.uint32), np.array(3, dtype=np.uint64),
    np.array([3]), np.array([[3]], dtype=np.int8), np.array([3], dtype=np.uint64),
    np.array(3.0, dtype=np.float32), np.array([3.0], dtype=np.float32), [3], [3.0], (3,),
], ids=["int", "float", "int64", "int8", "uint64", "np-float64", "np-float32", "0-d-float64",
        "1-element-float64", "1-by-1-float64", "big-endian", "float16-array", "longdouble-array",
        "0-d-int64", "0-d-int8", "0-d-uint16", "0-d-int32", "0-d-uint32", "0-d-uint64",
        "1-element-int64", "1-by-1-int8", "1-element-uint64", "0-d-float32", "1-element-float32",
        "list", "float-list", "tuple"])
def test_whole_sample_sizes(k):
    assert lotpick.sample(W, k, seed=SEED).tolist() == reference()


@pytest.mark.parametrize("k, error", [
    (2.5, lotpick.InputKType),
    (-1, lotpick.InputKType),
    (-0.5, lotpick.InputKType),
    (float("nan"), lotpick.InputKType),
    (float("-inf"), lotpick.InputKType),
    (-(10**400), lotpick.InputKType),
    (True, lotpick.InputKType),  # a logical, not a number
    (np.array(-3), lotpick.InputKType),
    (np.array([-3], dtype=np.int8), lotpick.InputKType),
    (np.array(True), lotpick.InputKType),
    (np.array([True]), lotpick.InputKType),
    (np.array([3.0, 1.0]), lotpick.InputKType),
    (np.array([[3]]).repeat(2, axis=0), lotpick.InputKType),
    # A duration or a date is no count of items, though numpy holds it as an integer.
    (np.timedelta64(3), lotpick.InputKType),
    (np.array([3], dtype="timedelta64[s]"), lotpick.InputKType),
    (np.datetime64(3, "D"), lotpick.InputKType),
    (np.ma.masked_array(3.0, mask=False), lotpick.InputKType),
    (np.array([3.0], dtype=object), lotpick.InputKType),
    ("3", lotpick.InputKType),
    (None, lotpick.InputKType),
    (3 + 0j, lotpick.InputKType),
    (np.array([3 + 0j]), lotpick.InputKType),
    (2**31, lotpick.OutputSize),
    (float("inf"), lotpick.OutputSize),
    (10**400, lotpick.OutputSize),  # too large for a double: +inf
    (6, lotpick.KTooLarge),
], ids=["2.5", "-1", "-0.5", "nan", "-inf", "huge-negative", "True", "0-d-negative",
        "1-element-negative", "bool-array", "1-element-bool", "two-values", "two-by-one",
        "timedelta", "timedelta-array", "datetime", "unmasked-masked-array", "1-element-object",
        "str", "None", "complex", "1-element-complex", "2**31", "inf", "huge", "k>n"])
def test_sample_sizes_reach_the_modules_checks_as_given(k, error):
    with pytest.raises(error):
        lotpick.sample(W, k, seed=SEED)


@pytest.mark.parametrize("weights, k, expected", [
    ([], 0, []),
    ([5.0], 1, [0]),
    (W, 0, []),
    (np.zeros(3), 0, []),
    ([0.0, 0.0, 7.0], 1, [2]),
], ids=["empty", "one", "k=0", "all-zero-k=0", "one-positive"])
def test_trivial_cases(weights, k, expected):
    got = lotpick.sample(weights, k, seed=SEED)
    assert got.dtype == np.int64 and got.shape == (len(expected),)
    assert got.tolist() == expected


def test_the_row_owns_the_hosts_buffer_and_is_an_ordinary_array():
    row = lotpick.sample(np.arange(1.0, 101.0), 100, seed=SEED)
    assert row.flags.c_contiguous and row.flags.writeable and row.base is not None
    row[:] = 0  # it is the caller's to change
    assert sorted(lotpick.sample(np.arange(1.0, 101.0), 100, seed=SEED)) == list(range(100))


@pytest.mark.parametrize("weights", [
    np.random.default_rng(1).random(10**6),
    np.random.default_rng(1).random(2 * 10**6)[::2],
    np.random.default_rng(1).random(10**6).astype(np.float32),
    np.random.default_rng(1).random(10**6).astype(">f8"),
], ids=["float64", "strided", "float32", "big-endian"])
def test_weights_are_copied_once_into_the_host_not_into_numpy(weights):
    # numpy reports its allocations to tracemalloc; the host's array is not numpy's, so a call
    # that converts without an intermediate array allocates next to nothing there.
    tracemalloc.start()
    try:
        lotpick.sample(weights, 10, seed=SEED)
        _, peak = tracemalloc.get_traced_memory()
    finally:
        tracemalloc.stop()
    assert peak < weights.size * 8 // 10


# As the docstring says: one positive weight gives index 0 without a variate (the table of cases
# holds the refusals of the others).
@pytest.mark.parametrize("weight", [1e-300, 2.0, float("inf")])
def test_a_single_positive_weight_gives_index_zero_without_a_variate(weight):
    stream = lotpick.Stream.replay([])
    assert lotpick.sample([weight], 1, stream=stream).tolist() == [0]
