"""Bad arguments fail before any work with TypeError or ValueError; an
analysis that stops raises RunError with the command line's message."""
import pickle
import subprocess

import numpy as np
import pandas as pd
import pytest

import infodiv
from conftest import run_cli

GOOD = np.arange(1.0, 13.0).reshape(4, 3)


def with_cell(value, row=2, column=1, names=None):
    matrix = GOOD.copy()
    matrix[row, column] = value
    return matrix if names is None else pd.DataFrame(matrix, columns=names)


# call                                                            error       message (a part of it)
BAD_CALLS = [
    (lambda: infodiv.triples(with_cell(np.nan)), ValueError, "cell at row 2, column 1 is nan"),
    (lambda: infodiv.columns(with_cell(-np.inf, 3, 0)), ValueError, "cell at row 3, column 0 is -inf"),
    (lambda: infodiv.triples(with_cell(np.inf, 1, 2, ["a", "b", "c"])), ValueError, "row 1, column 'c' is inf"),
    (lambda: infodiv.triples(pd.DataFrame({"a": [1, None], "b": [1, 2], "c": [1, 2]}, dtype="Int64")),
     ValueError, "row 1, column 'a' is nan"),
    (lambda: infodiv.triples(np.arange(4.0)), ValueError, "two dimensions"),
    (lambda: infodiv.triples(np.ones((2, 2, 2))), ValueError, "two dimensions"),
    (lambda: infodiv.columns(np.ones((0, 3))), ValueError, "no rows"),
    (lambda: infodiv.triples([["1", "x"]]), TypeError, "matrix of numbers"),
    (lambda: infodiv.triples("1,2,3"), TypeError, "matrix of numbers"),
    (lambda: infodiv.triples(GOOD + 1j), TypeError, "complex"),
    (lambda: infodiv.columns(pd.DataFrame({"a": [1, 2], "b": ["x", "y"]})), TypeError, "column 'b'"),
    (lambda: infodiv.columns(pd.DataFrame(GOOD, columns=["a", "b", "a"])), ValueError, "'a' appears more"),
    (lambda: infodiv.triples(GOOD, fast="yes"), TypeError, "fast must be True or False"),
    (lambda: infodiv.triples(GOOD, threads=-1), ValueError, "threads"),
    (lambda: infodiv.columns(GOOD, threads=2.0), TypeError, "threads must be an int"),
    (lambda: infodiv.triples(GOOD, top=0), ValueError, "top must be 1 or more"),
    (lambda: infodiv.triples(GOOD, top=True), TypeError, "top must be an int"),
    (lambda: infodiv.triples(GOOD, min_abs_interaction=-0.5), ValueError, "finite number >= 0"),
    (lambda: infodiv.triples(GOOD, min_abs_interaction=float("nan")), ValueError, "finite number >= 0"),
    (lambda: infodiv.triples(GOOD, min_abs_interaction="1"), TypeError, "must be a number"),
    (lambda: infodiv.triples(GOOD, 1), TypeError, "positional"),
    (lambda: infodiv.columns(GOOD, undefined="zero"), ValueError, "undefined must be 'stop' or 'nan'"),
    (lambda: infodiv.run("in.csv", ".", only="both"), ValueError, "only must be"),
    (lambda: infodiv.run("in.csv", ".", sep="ab"), ValueError, "'ab' names no separator"),
    (lambda: infodiv.run("in.csv", ".", decimal_comma=True), ValueError, "decimal comma"),
    (lambda: infodiv.run("in.csv", ".", max_input_bytes=0), ValueError, "max_input_bytes must be 1 or more"),
    (lambda: infodiv.run("in.csv", ".", header=1), TypeError, "header must be True or False"),
]


@pytest.mark.parametrize("call, error, message", BAD_CALLS, ids=[m for _, _, m in BAD_CALLS])
def test_bad_arguments_raise_before_any_work(call, error, message):
    with pytest.raises(error) as raised:
        call()
    assert message in str(raised.value)
    assert not isinstance(raised.value, infodiv.RunError)


def zero_column(rng):
    matrix = rng.integers(1, 9, (6, 4)).astype(float)
    matrix[:, 2] = 0
    return matrix


def negative_total(rng):
    matrix = rng.integers(1, 9, (6, 4)).astype(float)
    matrix[:, 3] = -matrix[:, 3]
    return matrix


# matrix           phase: the frame that stops, as the command line stops
STOPS = [
    (zero_column, "triples", []),
    (zero_column, "columns", ["--only", "columns"]),
    (negative_total, "columns", ["--only", "columns"]),
]


@pytest.mark.parametrize("fast", [False, True], ids=["exact", "fast"])
@pytest.mark.parametrize("make, phase, arguments", STOPS, ids=["zero column", "zero column, columns", "negative total"])
def test_a_stopped_analysis_raises_the_command_lines_error(cli, tmp_path, make, phase, arguments, fast):
    matrix = make(np.random.default_rng(7))
    done = run_cli(cli, matrix, tmp_path, *arguments, *(["--fast"] if fast else []))
    assert done.returncode == 1
    # The error line, after the notice of a measure without a value, if any.
    message = done.stderr.strip().splitlines()[-1].removeprefix("infodiv: error: ")

    with pytest.raises(infodiv.RunError) as raised:
        getattr(infodiv, phase)(matrix, fast=fast)

    error = raised.value
    assert isinstance(error, ValueError)
    assert str(error) == message
    assert f"{error.kind} at {error.where}" == message
    assert (pickle.loads(pickle.dumps(error)).kind, pickle.loads(pickle.dumps(error)).where) == (error.kind, error.where)


def test_run_names_a_missing_input(tmp_path):
    with pytest.raises(infodiv.RunError) as raised:
        infodiv.run(tmp_path / "missing.csv", tmp_path)
    assert raised.value.kind == "File not found"
    assert raised.value.where.endswith("missing.csv")


# Four sites: Caenis is seen at one site alone (no pair for its mean
# disparity), Gammarus at none (a total of 0).
RARE_SPECIES = pd.DataFrame(
    {"Baetis": [1.0, 2, 0, 5], "Hydra": [2.0, 1, 4, 1], "Caenis": [0.0, 3, 0, 0], "Gammarus": [0.0, 0, 0, 0]},
    index=pd.Index(["s1", "s2", "s3", "s4"], name="site"),
)


@pytest.mark.parametrize("fast", [False, True])
def test_undefined_measures_are_nan_as_the_command_line_writes_them(cli, tmp_path, fast):
    with pytest.raises(infodiv.RunError) as raised:
        infodiv.columns(RARE_SPECIES, fast=fast)
    assert str(raised.value) == "Division by zero at column 2"

    frame = infodiv.columns(RARE_SPECIES, fast=fast, undefined="nan")
    RARE_SPECIES.to_csv(tmp_path / "rare.csv")
    options = ["--header", "--row-names", "--only", "columns", "--format", "tsv", "--undefined", "nan"]
    ended = subprocess.run([str(cli), str(tmp_path / "rare.csv"), "--out-dir", str(tmp_path), "--quiet", *options]
                           + (["--fast"] if fast else []), capture_output=True, text=True)
    assert ended.returncode == 0, ended.stderr
    written = pd.read_csv(tmp_path / "columns.tsv", sep="\t", index_col="column", float_precision="round_trip",
                          dtype=frame.dtypes.to_dict())
    pd.testing.assert_frame_equal(frame, written, check_exact=True, check_index_type=False)
    assert frame.loc["Caenis"].isna().tolist() == [f in ("scaled_combined", "combined", "mean_disparity")
                                                   for f in frame.columns]
    assert frame.loc["Gammarus", ["positive_share", "total", "positive_count", "pair_count"]].tolist() == [0, 0, 0, 0]
