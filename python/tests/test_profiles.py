"""infodiv.profiles: the command line's --profile bit for bit, its identities
with infodiv.columns, a given similarity as a frame or a file, and its
errors."""
import math

import numpy as np
import pandas as pd
import pytest

import infodiv
from conftest import REPOSITORY, run_cli

ORDERS = [0, 0.5, 1, 2, math.inf]


def seeded_table(seed: int, rows: int = 30, columns: int = 8) -> pd.DataFrame:
    random = np.random.default_rng(seed)
    cells = random.uniform(0, 10, (rows, columns)) * (random.uniform(0, 1, (rows, columns)) > 0.3)
    cells[:, 0] += 1  # no column of zeros
    return pd.DataFrame(cells, index=[f"site {r}" for r in range(rows)], columns=[f"taxon {c}" for c in range(columns)])


def test_profiles_are_the_command_lines_bit_for_bit(cli, tmp_path):
    table = seeded_table(5)
    done = run_cli(cli, table.to_numpy(), tmp_path, "--only", "columns", "--format", "tsv",
                   "--profile", "0,0.5,1,2,inf")
    assert done.returncode == 0, done.stderr
    expected = pd.read_csv(tmp_path / "profiles.tsv", sep="\t", float_precision="round_trip")
    frame = infodiv.profiles(table.to_numpy(), orders=ORDERS, threads=2)
    assert list(frame.columns) == list(infodiv.PROFILE_FIELDS) == ["column", "q", "hill", "hill_similarity"]
    assert (frame["column"].to_numpy() == expected["column"].to_numpy()).all()
    for field in ("q", "hill", "hill_similarity"):
        assert frame[field].to_numpy().tobytes() == expected[field].to_numpy(dtype=np.float64).tobytes(), field


@pytest.mark.parametrize("seed", [1, 2])
def test_identities_with_the_column_measures(seed):
    table = seeded_table(seed)
    random = np.random.default_rng(seed + 100)
    upper = np.triu(random.uniform(0, 1, (len(table), len(table))), 1)
    given = pd.DataFrame(upper + upper.T + np.eye(len(table)), index=table.index, columns=table.index)
    proportions = table / table.sum()
    for similarity, z in ((None, None), (given, given.to_numpy())):
        frame = infodiv.profiles(table, orders=ORDERS, similarity=similarity).set_index(["column", "q"])
        columns = infodiv.columns(table)
        for name in table.columns:
            hill = frame.loc[name, "hill"]
            similar = frame.loc[name, "hill_similarity"]
            assert hill[0.0] == columns.loc[name, "positive_count"]
            assert hill[1.0] == pytest.approx(2 ** columns.loc[name, "entropy"], rel=1e-13)
            if z is None:
                assert similar[2.0] == pytest.approx(columns.loc[name, "rao_q_equivalent"], rel=1e-13)
            else:  # independently: 1 / sum_r p_r (Zp)_r
                p = proportions[name].to_numpy()
                assert similar[2.0] == pytest.approx(1 / (p @ z @ p), rel=1e-13)
            assert (np.diff(hill.to_numpy()) <= 1e-13 * hill.to_numpy()[1:]).all()
            assert (np.diff(similar.to_numpy()) <= 1e-13 * similar.to_numpy()[1:]).all()
            assert (similar.to_numpy() <= hill.to_numpy() * (1 + 1e-13)).all()


def test_similarity_as_a_frame_or_a_file_is_the_same(tmp_path):
    table = seeded_table(3, rows=6, columns=4)
    names = list(table.index)
    # A map of more categories than the table has rows, in another order.
    everything = names[::-1] + ["elsewhere"]
    random = np.random.default_rng(9)
    upper = np.triu(random.uniform(0, 1, (7, 7)), 1)
    given = pd.DataFrame(upper + upper.T + np.eye(7), index=everything, columns=everything)
    given.to_csv(tmp_path / "map.tsv", sep="\t")
    from_frame = infodiv.profiles(table, orders=[1, 2], similarity=given)
    from_file = infodiv.profiles(table, orders=[1, 2], similarity=tmp_path / "map.tsv")
    pd.testing.assert_frame_equal(from_frame, from_file, check_exact=True)
    identity = pd.DataFrame(np.eye(6), index=names, columns=names)
    plain = infodiv.profiles(table, orders=[2], similarity=identity)
    assert plain["hill_similarity"].to_numpy() == pytest.approx(plain["hill"].to_numpy(), rel=1e-15)


@pytest.mark.parametrize(
    "data, arguments, error, message",
    [
        # data                          arguments                      error                  message
        ([[1, 5], [1, -5]], {}, infodiv.RunError, "Negative cell at column 1, row 1 (-5)"),
        ([[1, 0], [2, 0]], {}, infodiv.RunError, "Column total not positive at column 1"),
        ([[1, 2], [3, 4]], {"orders": [1, -1]}, ValueError, "order 2 of the profile (-1) is not a number >= 0 or inf"),
        ([[1, 2], [3, 4]], {"orders": [2, 2.0]}, ValueError, "order 2 of the profile is order 1 again"),
        ([[1, 2], [3, 4]], {"orders": []}, ValueError, "orders must name at least one order"),
        ([[1, 2], [3, 4]], {"orders": "1,2"}, TypeError, "orders must be a sequence of numbers, not str"),
        ([[1, 2], [3, 4]], {"orders": [True]}, TypeError, "orders must be numbers, not bool"),
        ([[1, 2], [3, 4]], {"undefined": "zero"}, ValueError, "undefined must be 'stop' or 'nan', not 'zero'"),
        (
            [[1, 2], [3, 4]],
            {"similarity": pd.DataFrame([[1, -0.5], [-0.5, 1]], index=["0", "1"], columns=["0", "1"])},
            infodiv.RunError,
            "Negative similarity at rows 0 and 1 (-0.5)",
        ),
    ],
)
def test_errors_are_named(data, arguments, error, message):
    with pytest.raises(error) as raised:
        infodiv.profiles(np.array(data, dtype=float), **arguments)
    assert message in str(raised.value)


def test_a_zero_column_is_nan_when_asked():
    frame = infodiv.profiles(np.array([[1.0, 0.0], [2.0, 0.0]]), orders=[0, 2], undefined="nan")
    assert frame["hill"].tolist()[:2] == [2.0, 1 / (1 / 9 + 4 / 9)]
    assert frame.iloc[2:][["hill", "hill_similarity"]].isna().all().all()
