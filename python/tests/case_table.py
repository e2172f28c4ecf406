"""The front ends' table of cases (tests/cases/front_end_cases.tsv), read for Python's runners:
each case as the Python call's arguments and its expected outcome. The file's header says what
each column means."""

import os
import re
from pathlib import Path

import numpy as np

import lotpick
from lotpick._error_kinds import KINDS
from lotpick._errors import PYTHON_TERMS

_DEFAULT_TABLE = Path(__file__).resolve().parents[2] / "tests" / "cases" / "front_end_cases.tsv"
TABLE = Path(os.environ.get("LOTPICK_CASE_TABLE", _DEFAULT_TABLE))

_TEXTS = {name: text for name, _, _, _, text in KINDS}
# The Python exception of each misuse the core refuses: options of the wrong kind (and a thread
# count that is no integer) are TypeErrors, a thread count below 1 a ValueError.
_MISUSE_ERRORS = {"KeysTakeNoStream": TypeError, "ThreadsOnlyWithKeys": TypeError,
                  "TooFewThreads": ValueError, "ThreadsNotWhole": TypeError}


def _weights(field):
    if field == "-":
        return []
    values = []
    for token in field.split():
        value, _, count = token.partition("*")
        values += [float(value)] * (int(count) if count else 1)
    return values


def _shaped(values, shape):
    w = np.array(values, dtype=np.float64)
    if shape == "column":
        return w.reshape(-1, 1)
    if shape == "matrix":
        return w.reshape(2, -1)
    return w


def _threads(field):
    if field == "-":
        return None
    try:
        return int(field)
    except ValueError:
        return float(field)


def _outcomes(field):
    """The outcome of each front end: the first for all, then FRONT=OUTCOME for those that
    differ."""
    first, *others = field.split(",")
    outcomes = {"": first}
    for other in others:
        front, _, outcome = other.partition("=")
        outcomes[front] = outcome
    return outcomes


def _sample_size(field):
    try:
        return float(field)
    except ValueError:
        return field  # text, passed as Python's string


class Case:
    """One line of the table."""

    def __init__(self, fields):
        self.name = fields["case"]
        self.method = fields["method"]
        self.values = _weights(fields["weights"])
        self.weights = _shaped(self.values, fields["shape"])
        self.k = _sample_size(fields["k"])
        self.seed = int(fields["seed"])
        self.stream = fields["stream"] == "yes"
        self.threads = _threads(fields["threads"])
        self.outcomes = _outcomes(fields["outcome"])
        self.row = fields["row"]
        self.detail = fields["detail"]
        self.chunkings = ([] if fields["chunks"] == "-" else
                          [tuple(int(size) for size in chunking.split(","))
                           for chunking in fields["chunks"].split("|")])

    def __repr__(self):
        return self.name

    def call(self):
        """The in-memory call of the case."""
        options = {"method": self.method}
        if self.threads is not None:
            options["threads"] = self.threads
        if self.stream:
            with lotpick.Stream(self.seed) as stream:
                return lotpick.sample(self.weights, self.k, stream=stream, **options)
        return lotpick.sample(self.weights, self.k, seed=self.seed, **options)

    def outcome(self, front):
        """The case's outcome for the front end `front` (python, dask)."""
        return self.outcomes.get(front, self.outcomes[""])

    def expected_error(self, front):
        """The exception class and a test of its message for the front end `front`: the whole
        message of an error kind, the start of a misuse's (the core's text); None for a row."""
        outcome = self.outcome(front)
        if outcome == "row":
            return None
        kind, _, misuse = outcome.partition(":")
        if kind == "misuse":
            return _MISUSE_ERRORS[misuse], lambda message: message.startswith(self.detail)
        # "@I is ..." names element I, which Python calls weights[I]. A catalog text that speaks
        # of the host's types is followed by its line in Python's terms.
        detail = "" if self.detail == "-" else re.sub(r"@(\d+)", r"weights[\1]", self.detail)
        lines = (_TEXTS[kind], PYTHON_TERMS.get(f"lotpick:{kind}"), detail)
        whole = "\n".join(line for line in lines if line)
        return getattr(lotpick, kind), lambda message: message == whole

    def check_row(self, row):
        """Asserts that `row` is the case's row."""
        assert row.dtype == np.int64 and row.ndim == 1, row
        got = row.tolist()
        if self.row not in ("*", "inf*"):
            assert got == [int(index) for index in self.row.split()], (self, got)
            return
        # Any valid row: k distinct numbers of positive weights.
        assert len(got) == int(self.k) and len(set(got)) == len(got), (self, got)
        assert all(0 <= index < len(self.values) for index in got), (self, got)
        assert all(self.values[index] > 0 for index in got), (self, got)
        if self.row == "inf*":
            infinite = {i for i, w in enumerate(self.values) if w == float("inf")}
            first = got[:min(len(got), len(infinite))]
            assert first and set(first) <= infinite, (self, got)


def cases():
    """Every case of the table, in its order."""
    lines = [line.rstrip("\n") for line in TABLE.read_text(encoding="utf-8").splitlines()]
    lines = [line for line in lines if line and not line.startswith("#")]
    columns = lines[0].split("\t")
    found = []
    for line in lines[1:]:
        fields = line.split("\t")
        assert len(fields) == len(columns), f"{TABLE}: {line!r} has {len(fields)} fields"
        found.append(Case(dict(zip(columns, fields))))
    return found
