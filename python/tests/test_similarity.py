"""A given similarity of the rows: the cosine given back changes nothing, a
random one gives the definitions of Rao's Q and the mean disparity, the
command line's file gives its values, and what cannot serve raises."""
import subprocess

import numpy as np
import pandas as pd
import pytest

import infodiv


def random_table(rows=14, columns=5, seed=3):
    rng = np.random.default_rng(seed)
    cells = rng.integers(0, 30, size=(rows, columns)).astype(float)
    cells[rng.random((rows, columns)) < 0.3] = 0
    cells[0] = 1  # every column positive somewhere
    return pd.DataFrame(cells, index=[f"cat{r}" for r in range(rows)], columns=[f"unit{c}" for c in range(columns)])


def random_similarity(names, seed=4):
    rng = np.random.default_rng(seed)
    n = len(names)
    s = rng.uniform(-1, 1, size=(n, n))
    s = np.triu(s, 1)
    s = s + s.T + np.eye(n)
    return pd.DataFrame(s, index=names, columns=names)


@pytest.mark.parametrize("fast", [False, True])
def test_the_cosine_given_back_gives_the_same_values(fast):
    table = random_table()
    cosine = infodiv.similarity(table)
    assert list(cosine.index) == list(table.index)
    pd.testing.assert_frame_equal(infodiv.columns(table, similarity=cosine, fast=fast), infodiv.columns(table),
                                  check_exact=True)


def test_a_random_similarity_gives_the_definitions():
    table = random_table()
    s = random_similarity(list(table.index))
    # Rows in another order and a category that the table lacks: matched by name.
    shuffled = s.iloc[::-1, ::-1]
    extra = pd.DataFrame(np.eye(len(s) + 1), index=[*shuffled.index, "other"], columns=[*shuffled.index, "other"])
    extra.iloc[: len(s), : len(s)] = shuffled.to_numpy()
    frame = infodiv.columns(table, similarity=extra)
    d = 1 - s.to_numpy()
    for unit in table.columns:
        p = table[unit].to_numpy() / table[unit].sum()
        rao_q = sum(p[r] * p[q] * d[r, q] for r in range(len(p)) for q in range(len(p)) if r != q)
        present = [(r, q) for r in range(len(p)) for q in range(r + 1, len(p)) if p[r] > 0 and p[q] > 0]
        assert frame.loc[unit, "rao_q"] == pytest.approx(rao_q, rel=1e-13)
        assert frame.loc[unit, "mean_disparity"] == pytest.approx(np.mean([d[r, q] for r, q in present]), rel=1e-13)
        assert frame.loc[unit, "pair_count"] == len(present)


def test_the_command_lines_file_gives_the_command_lines_values(cli, tmp_path):
    table = random_table()
    table.to_csv(tmp_path / "table.csv")
    random_similarity(list(table.index)).to_csv(tmp_path / "s.csv")
    ended = subprocess.run([str(cli), str(tmp_path / "table.csv"), "--header", "--row-names", "--only", "columns",
                            "--format", "tsv", "--similarity", str(tmp_path / "s.csv"), "--out-dir", str(tmp_path),
                            "-q"], capture_output=True, text=True)
    assert ended.returncode == 0, ended.stderr
    frame = infodiv.columns(table, similarity=tmp_path / "s.csv")
    written = pd.read_csv(tmp_path / "columns.tsv", sep="\t", index_col="column", float_precision="round_trip",
                          dtype=frame.dtypes.to_dict())
    pd.testing.assert_frame_equal(frame, written, check_exact=True, check_index_type=False)
    # run() writes the command line's files, and writes the similarity it used.
    infodiv.run(tmp_path / "table.csv", tmp_path, header=True, row_names=True, only="columns",
                similarity=tmp_path / "s.csv", write_similarity=tmp_path / "used.csv")
    assert pd.read_csv(tmp_path / "used.csv", index_col=0).equals(pd.read_csv(tmp_path / "s.csv", index_col=0))


TABLE = random_table(rows=3, columns=3)
NAMES = list(TABLE.index)


def square(values, names=NAMES, columns=None):
    return pd.DataFrame(values, index=names, columns=names if columns is None else columns)


# similarity                                                     kind                  where (a part of it)
BAD = [
    (square([[1, 0.5, 0], [0.5, 1, 0], [0, 0, 1]], ["cat0", "cat1", "x"]), "Missing row", 'row "cat2" of the input'),
    (square([[1, 0.5, 0], [0.4, 1, 0], [0, 0, 1]]), "Invalid similarity", "not symmetric, 0.5 and 0.40000000000000002"),
    (square([[1, 1.5, 0], [1.5, 1, 0], [0, 0, 1]]), "Invalid similarity", "1.5 is outside [-1, 1]"),
    (square([[1, 0, 0], [0, 0.5, 0], [0, 0, 1]]), "Invalid similarity", "on the diagonal, not 1"),
    (square([[1, np.nan, 0], [np.nan, 1, 0], [0, 0, 1]]), "Invalid similarity", "nan is outside"),
    (square(np.eye(3), columns=["cat1", "cat0", "cat2"]), "Invalid similarity", 'header name 1 "cat1"'),
    (pd.DataFrame(np.eye(2), index=["cat0", "cat0"], columns=["cat0", "cat0"]), "Duplicate name", 'row "cat0"'),
]


@pytest.mark.parametrize("similarity, kind, where", BAD, ids=[k + ": " + w for _, k, w in BAD])
def test_a_similarity_that_cannot_serve_raises_a_named_run_error(similarity, kind, where):
    with pytest.raises(infodiv.RunError) as raised:
        infodiv.columns(TABLE, similarity=similarity)
    assert raised.value.kind == kind
    assert raised.value.where.startswith("similarity: ")
    assert where in raised.value.where


def test_a_similarity_of_another_type_is_a_type_error():
    with pytest.raises(TypeError, match="similarity must be a DataFrame or a path"):
        infodiv.columns(TABLE, similarity=np.eye(3))
