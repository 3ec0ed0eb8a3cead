"""infodiv.bootstrap: the command line's --bootstrap tables bit for bit, for
any thread count, and its errors."""
import numpy as np
import pandas as pd
import pytest

import infodiv
from conftest import run_cli


def count_table(seed: int, rows: int = 20, columns: int = 6) -> np.ndarray:
    random = np.random.default_rng(seed)
    cells = random.poisson(3, (rows, columns)) * (random.uniform(0, 1, (rows, columns)) > 0.3)
    cells[:, 0] += 1  # no column of zeros
    return cells.astype(np.float64)


def same_bits(frame: pd.DataFrame, expected: pd.DataFrame) -> None:
    assert list(frame.columns) == list(expected.columns)
    assert len(frame) == len(expected)
    for field in frame.columns:
        got = frame[field].to_numpy()
        if got.dtype == object:
            assert got.tolist() == expected[field].tolist(), field
        else:  # a field of whole numbers reads back as int64, the frame's may be float64
            assert got.tobytes() == expected[field].to_numpy(dtype=got.dtype).tobytes(), field


@pytest.mark.parametrize(
    "resample, selection, cli_selection",
    [
        ("counts", {}, []),
        ("rows", {"top": 5}, ["--top", "5"]),
        ("counts", {"min_abs_interaction": 0.05, "fast": True}, ["--min-abs-interaction", "0.05", "--fast"]),
    ],
)
def test_the_tables_are_the_command_lines_bit_for_bit(cli, tmp_path, resample, selection, cli_selection):
    matrix = count_table(4)
    done = run_cli(cli, matrix, tmp_path, "-j", "1", "--bootstrap", "40", "--seed", "7", "--level", "0.9",
                   "--resample", resample, "--bootstrap-replicates", str(tmp_path / "replicates.tsv"),
                   *cli_selection)
    assert done.returncode == 0, done.stderr
    read = dict(sep="\t", float_precision="round_trip")
    expected = infodiv.Bootstrap(pd.read_csv(tmp_path / "columns_ci.tsv", **read),
                                 pd.read_csv(tmp_path / "triples_ci.tsv", **read),
                                 pd.read_csv(tmp_path / "replicates.tsv", **read))
    assert len(expected.triples) > 0 and expected.columns["lower"].notna().any()
    for threads in (1, 2):
        got = infodiv.bootstrap(matrix, replicates=40, seed=7, level=0.9, resample=resample, threads=threads,
                                **selection)
        for frame, want in zip(got, expected):
            same_bits(frame, want)


def test_named_columns_key_the_frames():
    matrix = count_table(2, columns=4)
    names = ["a", "b", "c", "d"]
    plain = infodiv.bootstrap(matrix, replicates=5)
    named = infodiv.bootstrap(pd.DataFrame(matrix, columns=names), replicates=5)
    for frame, keyed, fields in [(plain.columns, named.columns, ["column"]),
                                 (plain.replicates, named.replicates, ["column"]),
                                 (plain.triples, named.triples, ["column_i", "column_j", "column_k"])]:
        for field in fields:
            assert keyed[field].tolist() == [names[k] for k in frame[field]]
        pd.testing.assert_frame_equal(keyed.drop(columns=fields), frame.drop(columns=fields), check_exact=True)


def test_fewer_than_three_columns_have_no_triples():
    got = infodiv.bootstrap(count_table(1, columns=2), replicates=3)
    assert got.triples.empty and list(got.triples.columns)[:3] == ["column_i", "column_j", "column_k"]
    assert len(got.columns) == 2 * len(infodiv.COLUMN_FIELDS[1:])
    assert len(got.replicates) == 3 * len(got.columns)


@pytest.mark.parametrize(
    "data, arguments, error, message",
    [
        # data                                  arguments                      error     message
        ([[1, 2], [3, 4]], {"replicates": 0}, ValueError, "replicates must be 1 to 4294967295, not 0"),
        ([[1, 2], [3, 4]], {"replicates": 2.0}, TypeError, "replicates must be an int, not float"),
        ([[1, 2], [3, 4]], {"replicates": 2, "seed": -1}, ValueError, "seed must be 0 to"),
        ([[1, 2], [3, 4]], {"replicates": 2, "seed": 2**64}, ValueError, "seed must be 0 to"),
        ([[1, 2], [3, 4]], {"replicates": 2, "level": 1}, ValueError, "level must be between 0 and 1, not 1.0"),
        ([[1, 2], [3, 4]], {"replicates": 2, "level": "0.9"}, TypeError, "level must be a number, not str"),
        ([[1, 2], [3, 4]], {"replicates": 2, "resample": "cells"}, ValueError,
         "resample must be 'counts' or 'rows', not 'cells'"),
        ([[1, 2], [3, 4]], {"replicates": 2, "top": 0}, ValueError, "top must be 1 or more, not 0"),
        ([[1, 2], [3, 4]], {"replicates": 2, "undefined": "zero"}, ValueError, "undefined must be 'stop' or 'nan'"),
        ([[1, 2], [3, 0.5]], {"replicates": 2}, infodiv.RunError, "Not a count at row 1, column 1: 0.5"),
        (pd.DataFrame([[1, 2], [-3, 4]], index=["x", "y"], columns=["p", "q"]), {"replicates": 2},
         infodiv.RunError, 'Not a count at row 1 ("y"), column 0 ("p"): -3'),
    ],
)
def test_errors_are_named(data, arguments, error, message):
    if not isinstance(data, pd.DataFrame):
        data = np.array(data, dtype=float)
    with pytest.raises(error) as raised:
        infodiv.bootstrap(data, **arguments)
    assert message in str(raised.value)


def test_rows_take_any_numbers():
    got = infodiv.bootstrap(np.array([[1, 2.5], [3, 0.5], [2, 1]]), replicates=4, resample="rows")
    assert len(got.replicates) == 4 * len(got.columns)
