"""The front ends' table of call shapes (tests/cases/shape_cases.tsv), read for Python's runners:
each case's fields parsed into Python values. The file's header says what each column means; a
runner turns a case into its own call (numpy's, pandas', Dask's)."""

import os
from pathlib import Path

import numpy as np

_DEFAULT_TABLE = Path(__file__).resolve().parents[2] / "tests" / "cases" / "shape_cases.tsv"
TABLE = Path(os.environ.get("LOTPICK_SHAPE_TABLE", _DEFAULT_TABLE))

ALL_FRONTS = ("python", "pandas", "dask", "r")


def _tokens(text):
    values = []
    for token in text.split():
        value, star, count = token.rpartition("*")
        if star and count.isdigit():
            values += [value] * int(count)
        else:
            values.append(token)
    return values


def typed_values(field):
    """(TYPE, the values as numpy gives that type), or (None, None) for "-"."""
    if field == "-":
        return None, None
    kind, _, text = field.partition(":")
    if kind == "masked":
        data, _, mask = text.partition("|")
        values = np.ma.masked_array([float(v) for v in _tokens(data)],
                                    mask=[v == "1" for v in _tokens(mask)])
        return kind, values
    if kind == "category":
        data, _, order = text.partition("|")
        return kind, (_tokens(data), _tokens(order))
    tokens = _tokens(text)
    convert = {
        "float": lambda v: np.array([float(t) for t in v], dtype=np.float64),
        "int": lambda v: np.array([int(t) for t in v], dtype=np.int64),
        "str": lambda v: np.array(v, dtype=object),
        "complex": lambda v: np.array([complex(t) for t in v]),
        "datetime": lambda v: np.array(v, dtype="datetime64[ns]"),
        "bool": lambda v: np.array([t == "true" for t in v]),
        "na": lambda v: v,  # the runner builds its nullable form; "NA" marks a missing value
        "mixed": lambda v: [int(t) if t.lstrip("-").isdigit() else t for t in v],
    }[kind]
    return kind, convert(tokens)


def _outcomes(field):
    """The outcome of every front end: the first entry for all, then NAME=OUTCOME overrides."""
    first, *overrides = field.split(",")
    result = {front: first for front in ALL_FRONTS + ("core",)}
    for override in overrides:
        front, _, outcome = override.partition("=")
        result[front] = outcome
    return result


class Case:
    """One line of the table."""

    def __init__(self, fields):
        self.name = fields["case"]
        fronts = fields["fronts"].split(",")
        self.fronts = ALL_FRONTS if fronts == ["all"] else tuple(fronts)
        self.call = fields["call"]
        self.weights_type, self.weights = typed_values(fields["weights"])
        self.labels_type, self.labels = typed_values(fields["labels"])
        self.size_name, _, self.size = fields["size"].partition("=")
        self.options = {} if fields["options"] == "-" else dict(
            option.split("=", 1) for option in fields["options"].split())
        self.outcomes = _outcomes(fields["outcome"])
        self.row = fields["row"]
        self.detail = fields["detail"]

    def outcome(self, front):
        return self.outcomes[front]

    def groups_of_row(self):
        """The expected row as a list of lists of positions (one list without groups)."""
        return [[int(p) for p in part.split()] for part in self.row.split("|")]

    def __repr__(self):
        return self.name


def cases(front, calls=None):
    """The table's cases that `front` runs (of the given calls, when named)."""
    lines = [line.rstrip("\n") for line in TABLE.read_text(encoding="utf-8").splitlines()
             if line.strip() and not line.startswith("#")]
    header = lines[0].split("\t")
    every = [Case(dict(zip(header, line.split("\t"), strict=True))) for line in lines[1:]]
    return [case for case in every
            if front in case.fronts and (calls is None or case.call in calls)]
