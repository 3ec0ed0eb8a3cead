"""Entropies of column triples and diversity measures of columns, for numpy
arrays and pandas DataFrames.

infodiv runs the engine of the infodiv command line on a matrix in memory
(rows x columns: samples x taxa, say) and returns pandas DataFrames:

    >>> import pandas as pd, infodiv
    >>> table = pd.read_csv("abundances.csv", index_col=0)    # taxa as columns
    >>> triples = infodiv.triples(table)     # one row per column triple i < j < k
    >>> columns = infodiv.columns(table)     # one row per column, indexed by name
    >>> triples.nlargest(10, "interaction_information")

Functions:
    triples(data, *, fast=False, threads=0, top=None, min_abs_interaction=None)
        the interaction information and the seven base-2 entropies of every
        triple of columns;
    columns(data, *, fast=False, threads=0, undefined="stop", similarity=None)
        the distribution and pairwise diversity measures of every column;
    similarity(data)
        the rows' cosine similarity that columns() uses, as a DataFrame;
    profiles(data, *, orders=(0, 0.5, 1, 2, inf), similarity=None, threads=0, undefined="stop")
        every column's Hill numbers over the orders, naive and
        similarity-sensitive;
    bootstrap(data, *, replicates, seed=1, level=0.95, resample="counts", ...)
        percentile intervals of every column measure and of the triples'
        interaction information from seeded bootstrap replicates;
    run(input_path, out_dir, *, fast=False, threads=0, only=None, header=False, ...)
        the command line's run on files: results.txt and results2.txt.

Every value is bit for bit the command line's for the same matrix, in the
exact mode and with ``fast=True`` alike. The computation runs on every core
(``threads=0``) with the GIL released; Ctrl-C stops it within a second with
KeyboardInterrupt. An error of the data stops it with :class:`RunError` (a
ValueError) naming the error and where, as the command line does.

The field names are those of the command line's tidy tables:
``TRIPLE_FIELDS`` and ``COLUMN_FIELDS``.
"""
from __future__ import annotations

import io
import math
import numbers
import os
from pathlib import Path
from collections.abc import Iterable
from typing import NamedTuple, Optional, Sequence, Tuple, Union

import numpy as np
import pandas as pd
from numpy.typing import ArrayLike

from . import _infodiv
from ._errors import RunError

__all__ = ["triples", "columns", "profiles", "similarity", "bootstrap", "Bootstrap", "run", "RunError", "TRIPLE_FIELDS", "COLUMN_FIELDS",
           "PROFILE_FIELDS"]
__version__ = "0.1.0"

#: The fields of a triple row, in order: the three columns' keys, the
#: interaction information, then the entropies of i, j, k alone, of the pooled
#: pairs ij, ik, jk and of the pooled triple ijk.
TRIPLE_FIELDS: Tuple[str, ...] = tuple(_infodiv.TRIPLE_FIELDS)
#: The fields of a column row, in order: the column's key (the index of the
#: frame that columns() returns), then its measures.
COLUMN_FIELDS: Tuple[str, ...] = tuple(_infodiv.COLUMN_FIELDS)
#: The fields of a profile row, in order: the column's key, the order q, the
#: Hill number and the similarity-sensitive Hill number.
PROFILE_FIELDS: Tuple[str, ...] = tuple(_infodiv.PROFILE_FIELDS)

PathLike = Union[str, "os.PathLike[str]"]


def _frame(keys, fields, integer_fields, values, counts, index):
    """The frame of ``keys`` (a frame, or None) and the value ``fields`` in
    order, from the engine's float64 ``values`` and int64 ``counts`` arrays,
    whose rows hold the other fields and ``integer_fields`` in order."""
    value_fields = [field for field in fields if field not in integer_fields]
    frames = [] if keys is None else [keys]
    frames.append(pd.DataFrame(values.T, index=index, columns=value_fields, copy=False))
    if len(counts) > 0:
        frames.append(pd.DataFrame(counts.T, index=index, columns=list(integer_fields), copy=False))
    # Side by side, without copying the arrays that the engine filled ...
    frame = pd.concat(frames, axis=1, copy=False)
    order = list(frame.columns[: len(frame.columns) - len(fields)]) + list(fields)
    # ... unless a count stands between the other fields.
    return frame if list(frame.columns) == order else frame[order]

def triples(
    data: ArrayLike,
    *,
    fast: bool = False,
    threads: int = 0,
    top: Optional[int] = None,
    min_abs_interaction: Optional[float] = None,
) -> pd.DataFrame:
    """The interaction information and base-2 entropies of every column triple.

    Args:
        data: a 2-D matrix, rows x columns: a numpy array, a pandas DataFrame
            (its column names are kept, its row index is ignored), or anything
            that ``numpy.asarray`` accepts. Every cell must be a finite number.
            A Fortran-ordered float64 array is read in place, and so is a
            DataFrame of float64 columns that pandas holds column after column
            (as ``read_csv`` makes it); anything else is converted once.
        fast: closed forms instead of the exact order of operations: far
            faster on wide or long matrices, values equal to the exact ones up
            to rounding (the command line's ``--fast``).
        threads: worker threads; 0 uses every core. The values do not depend
            on it.
        top: keep only the ``top`` triples of largest absolute interaction
            information (of equal strength, the earlier one in the walk).
        min_abs_interaction: keep only the triples whose absolute interaction
            information is at least this.

    Returns:
        A DataFrame with one row per triple i < j < k in the walk's order
        (i, then j, then k ascending) and the columns of ``TRIPLE_FIELDS``:
        ``column_i``, ``column_j``, ``column_k`` (the columns' names as a
        categorical when ``data`` names its columns, else their positions from
        0), ``interaction_information``, ``entropy_i``, ``entropy_j``,
        ``entropy_k``, ``entropy_ij``, ``entropy_ik``, ``entropy_jk``,
        ``entropy_ijk``. Empty for fewer than three columns.

    Raises:
        TypeError, ValueError: for a bad argument, before any work; ValueError
            names the row and column of a NaN or infinite cell.
        RunError: when the analysis stops on an error of the data, e.g. a
            column whose total is zero ("Division by zero at triple (0, 0, 3)").
        KeyboardInterrupt: on Ctrl-C.
    """
    fast = _flag("fast", fast)
    threads = _threads(threads)
    top, min_abs_interaction = _selection(top, min_abs_interaction)
    matrix, names = _matrix(data)
    if top is not None and top >= math.comb(matrix.shape[1], 3):
        top = None  # every triple: no need to hold them while the walk lasts
    keys, values, counts = _infodiv.triples(matrix, fast, threads, top, min_abs_interaction)
    key_fields = TRIPLE_FIELDS[: len(keys)]
    if names is None:
        key_frame = pd.DataFrame(keys.T, columns=key_fields, copy=False)
    else:
        key_frame = pd.DataFrame(
            {field: pd.Categorical.from_codes(codes, categories=names) for field, codes in zip(key_fields, keys)}
        )
    return _frame(key_frame, TRIPLE_FIELDS[len(keys) :], _infodiv.TRIPLE_INTEGER_FIELDS, values, counts, None)


def columns(
    data: ArrayLike,
    *,
    fast: bool = False,
    threads: int = 0,
    undefined: str = "stop",
    similarity: Union[pd.DataFrame, PathLike, None] = None,
) -> pd.DataFrame:
    """The distribution and pairwise diversity measures of every column.

    The diversity measures weight each column's proportions by the
    dissimilarity of the rows, 1 - S: S their cosine similarity, or the one
    given as ``similarity``.

    Args:
        data: a 2-D matrix, rows x columns, as :func:`triples` takes it.
        fast: closed forms instead of the exact order of operations (the
            command line's ``--fast``).
        threads: worker threads; 0 uses every core. The values do not depend
            on it.
        undefined: ``"stop"`` raises RunError at a column measure without a
            value (a column whose total is 0, a column positive in one row
            alone, which has no pair for its mean disparity); ``"nan"`` makes
            such a measure NaN and goes on (the command line's
            ``--undefined nan``; docs/conventions.md says which fields).
        similarity: the rows' similarity S instead of their cosine (the
            command line's ``--similarity``): a DataFrame with the same names
            on both axes in the same order, or the path of a file as the
            command line reads it. It is matched to ``data``'s rows by name:
            a DataFrame's index labels as text (``str``), else "0", "1", ...
            by position. Names that ``data`` lacks are ignored; a row of
            ``data`` that S lacks raises RunError ("Missing row"), as do
            values outside [-1, 1], an asymmetric pair or a diagonal that is
            not 1 ("Invalid similarity"). ``columns(data,
            similarity=similarity(data))`` gives ``columns(data)`` bit for
            bit. With ``fast=True`` the diversity measures are then the exact
            ones (a given S is no Gram product of the rows).

    Returns:
        A DataFrame indexed by column (the names of ``data``'s columns, else
        their positions from 0; the index is named ``column``) with the other
        fields of ``COLUMN_FIELDS``: ``scaled_combined``, ``combined``,
        ``rao_q_equivalent``, ``rao_q``, ``simpson``, ``entropy``,
        ``positive_share``, ``mean_disparity``, ``gini``, ``corrected_gini``,
        ``total`` (float64) and ``positive_count``, ``pair_count`` (int64).

    Raises:
        TypeError, ValueError: for a bad argument, before any work; ValueError
            names the row and column of a NaN or infinite cell.
        RunError: when the analysis stops on an error of the data, e.g. a
            column whose total is not positive.
        KeyboardInterrupt: on Ctrl-C.
    """
    fast = _flag("fast", fast)
    threads = _threads(threads)
    if undefined not in ("stop", "nan"):
        raise ValueError(f"undefined must be 'stop' or 'nan', not {undefined!r}")
    matrix, names = _matrix(data)
    given, row_names = None, []
    if similarity is not None:
        given, row_names = _given_similarity(similarity), _row_names(data)
    values, counts = _infodiv.columns(matrix, fast, threads, undefined == "nan", row_names, given)
    if names is None:
        index = pd.RangeIndex(matrix.shape[1], name=COLUMN_FIELDS[0])
    else:
        index = names.copy()
        index.name = COLUMN_FIELDS[0]
    return _frame(None, COLUMN_FIELDS[1:], _infodiv.COLUMN_INTEGER_FIELDS, values, counts, index)


def similarity(data: ArrayLike) -> pd.DataFrame:
    """The rows' cosine similarity that :func:`columns` uses.

    Args:
        data: a 2-D matrix, rows x columns, as :func:`triples` takes it.

    Returns:
        A square float64 DataFrame, rows x rows, with the rows' names on both
        axes (a DataFrame's index labels as text, else "0", "1", ...): what
        the command line's ``--write-similarity`` writes. Given back as
        ``columns(data, similarity=...)`` it gives the same values bit for
        bit.

    Raises:
        RunError: when a similarity cannot be computed (a Gram cell beyond
            the double range).
    """
    matrix, _ = _matrix(data)
    names = _row_names(data) or [str(r) for r in range(matrix.shape[0])]
    index = pd.Index(names, dtype=object)
    return pd.DataFrame(_infodiv.similarity(matrix), index=index, columns=index.copy())


def profiles(
    data: ArrayLike,
    *,
    orders: Sequence[float] = (0, 0.5, 1, 2, math.inf),
    similarity: Union[None, pd.DataFrame, PathLike] = None,
    threads: int = 0,
    undefined: str = "stop",
) -> pd.DataFrame:
    """Every column's diversity profile: its Hill numbers over ``orders``.

    For each column and order q, ``hill`` is the Hill number of the column's
    proportions over the rows and ``hill_similarity`` Leinster and Cobbold's
    similarity-sensitive form, with Z the rows' cosine similarity or the
    given ``similarity`` (docs/conventions.md, "Diversity profiles"). The
    values are bit for bit the command line's ``--profile``.

    Args:
        data: a 2-D matrix, rows x columns, as :func:`triples` takes it,
            without negative cells.
        orders: the orders q, each a number >= 0 or ``math.inf``, none twice.
        similarity: None for the rows' cosine; a square DataFrame with the
            rows' names on both axes (matched to ``data``'s index, or to
            "0", "1", ... for an array); or the path of a similarity file as
            the command line's ``--similarity`` reads it. Values within
            [0, 1], symmetric, 1 on the diagonal.
        threads: worker threads; 0 uses every core.
        undefined: ``"stop"`` raises RunError at a column whose total is 0;
            ``"nan"`` makes its numbers NaN and goes on.

    Returns:
        A DataFrame with the fields of ``PROFILE_FIELDS``: ``column`` (the
        column's name, or its position), ``q``, ``hill`` and
        ``hill_similarity``, one row per column and order, column by column.

    Raises:
        TypeError, ValueError: for a bad argument, before any work.
        RunError: a negative cell or similarity, a similarity that does not
            fit the rows, or a column whose total is not positive.
        KeyboardInterrupt: on Ctrl-C.
    """
    threads = _threads(threads)
    if undefined not in ("stop", "nan"):
        raise ValueError(f"undefined must be 'stop' or 'nan', not {undefined!r}")
    if isinstance(orders, (str, bytes)) or not isinstance(orders, Iterable):
        raise TypeError(f"orders must be a sequence of numbers, not {type(orders).__name__}")
    order_list = []
    for q in orders:
        if isinstance(q, bool) or not isinstance(q, numbers.Real):
            raise TypeError(f"orders must be numbers, not {type(q).__name__}")
        order_list.append(float(q))
    if not order_list:
        raise ValueError("orders must name at least one order")
    matrix, names = _matrix(data)
    given, row_names = None, []
    if similarity is not None:
        given, row_names = _given_similarity(similarity), _row_names(data)
    keys, values = _infodiv.profiles(matrix, order_list, threads, undefined == "nan", row_names, given)
    column = pd.Series(keys if names is None else names[keys], name=PROFILE_FIELDS[0])
    frame = pd.DataFrame(values.T, columns=list(PROFILE_FIELDS[1:]), copy=False)
    frame.insert(0, PROFILE_FIELDS[0], column)
    return frame


class Bootstrap(NamedTuple):
    """What :func:`bootstrap` returns: three DataFrames, the command line's
    columns_ci, triples_ci and replicates tables."""

    columns: pd.DataFrame
    triples: pd.DataFrame
    replicates: pd.DataFrame


def bootstrap(
    data: ArrayLike,
    *,
    replicates: int,
    seed: int = _infodiv.DEFAULT_BOOTSTRAP_SEED,
    level: float = 0.95,
    resample: str = "counts",
    fast: bool = False,
    threads: int = 0,
    undefined: str = "stop",
    similarity: Union[pd.DataFrame, PathLike, None] = None,
    top: Optional[int] = None,
    min_abs_interaction: Optional[float] = None,
) -> Bootstrap:
    """Bootstrap percentile intervals of every column measure and of the
    interaction information of the triples: the command line's
    ``--bootstrap`` (docs/bootstrap.md), bit for bit.

    Runs the triple walk and the column phase as :func:`triples` and
    :func:`columns` do for the estimates, then draws ``replicates`` tables,
    each keyed by (seed, replicate, column), so that the values do not depend
    on ``threads``.

    Args:
        data: a 2-D matrix, rows x columns, as :func:`triples` takes it.
        replicates: B, the number of replicate tables, 1 to 2**32 - 1.
        seed: the generator's seed, 0 to 2**64 - 1 (``--seed``).
        level: the intervals' nominal coverage, strictly between 0 and 1.
        resample: ``"counts"`` redraws each column's cells as a multinomial of
            its total (every cell a non-negative integer below 2**53, the
            similarity the observed one); ``"rows"`` draws the rows with
            replacement (any numbers; the similarity that of the drawn rows).
        fast, threads, undefined, similarity: as :func:`columns` takes them;
            ``fast`` applies to the triples' estimates as well.
        top, min_abs_interaction: the triples that get intervals, as
            :func:`triples` selects them (every triple by default).

    Returns:
        ``Bootstrap(columns, triples, replicates)``, three DataFrames with
        the fields of the command line's tables: ``columns``: ``column``,
        ``measure``, ``estimate``, ``lower``, ``upper``, ``defined`` (one row
        per column and measure); ``triples``: ``column_i``, ``column_j``,
        ``column_k``, ``interaction_information``, ``lower``, ``upper``,
        ``negative_share`` (one row per selected triple, in walk order; empty
        for fewer than three columns); ``replicates``: ``replicate``,
        ``column``, ``measure``, ``value``. Columns are keyed as
        :func:`triples` keys them: names (categorical in ``triples``) when
        ``data`` names its columns, else positions from 0. A measure without
        a value in a replicate, or an interval without one, is NaN.

    Raises:
        TypeError, ValueError: for a bad argument, before any work.
        RunError: when the analysis stops on an error of the data, e.g. a
            cell that is not a count under ``resample="counts"`` ("Not a
            count at row 1, column 2: 0.5 ...").
        KeyboardInterrupt: on Ctrl-C.
    """
    replicates = _whole("replicates", replicates)
    if not 1 <= replicates < 2**32:
        raise ValueError(f"replicates must be 1 to 4294967295, not {replicates}")
    seed = _whole("seed", seed)
    if not 0 <= seed < 2**64:
        raise ValueError(f"seed must be 0 to 18446744073709551615, not {seed}")
    if isinstance(level, (bool, np.bool_)) or not isinstance(level, numbers.Real):
        raise TypeError(f"level must be a number, not {type(level).__name__}")
    level = float(level)
    if not 0 < level < 1:
        raise ValueError(f"level must be between 0 and 1, not {level}")
    if resample not in ("counts", "rows"):
        raise ValueError(f"resample must be 'counts' or 'rows', not {resample!r}")
    fast = _flag("fast", fast)
    threads = _threads(threads)
    if undefined not in ("stop", "nan"):
        raise ValueError(f"undefined must be 'stop' or 'nan', not {undefined!r}")
    top, min_abs_interaction = _selection(top, min_abs_interaction)
    matrix, names = _matrix(data)
    given = None if similarity is None else _given_similarity(similarity)
    column_names = [] if names is None else [str(name) for name in names]
    if top is not None and top >= math.comb(matrix.shape[1], 3):
        top = None
    # Rows named "0", "1", ... are positions, which the messages give anyway.
    row_names = [] if isinstance(data, pd.DataFrame) and _positions(data.index) else _row_names(data)
    tables = _infodiv.bootstrap(matrix, replicates, seed, level, resample, fast, threads, undefined == "nan",
                                row_names, column_names, given, top, min_abs_interaction)
    columns_ci, triples_ci, replicate_rows = (
        pd.read_csv(io.BytesIO(text), sep="\t", float_precision="round_trip", keep_default_na=False,
                    na_values=["NaN"], dtype=dtypes)
        for text, dtypes in zip(tables, _BOOTSTRAP_DTYPES)
    )
    if names is not None:
        for frame, fields in [(columns_ci, ["column"]), (replicate_rows, ["column"]),
                              (triples_ci, list(TRIPLE_FIELDS[:3]))]:
            for field in fields:
                frame[field] = pd.Categorical.from_codes(frame[field].to_numpy(), categories=names)
    return Bootstrap(columns_ci, triples_ci, replicate_rows)


# The types of the fields of bootstrap()'s three tables, keys as positions.
_BOOTSTRAP_DTYPES = (
    {"column": np.int64, "measure": object, "estimate": np.float64, "lower": np.float64, "upper": np.float64,
     "defined": np.int64},
    {"column_i": np.int64, "column_j": np.int64, "column_k": np.int64, "interaction_information": np.float64,
     "lower": np.float64, "upper": np.float64, "negative_share": np.float64},
    {"replicate": np.int64, "column": np.int64, "measure": object, "value": np.float64},
)


def run(
    input_path: PathLike,
    out_dir: PathLike,
    *,
    fast: bool = False,
    threads: int = 0,
    only: Optional[str] = None,
    header: bool = False,
    row_names: bool = False,
    sep: str = ",",
    decimal_comma: bool = False,
    transpose: bool = False,
    strict: bool = False,
    max_input_bytes: int = _infodiv.DEFAULT_MAX_INPUT_BYTES,
    similarity: Optional[PathLike] = None,
    write_similarity: Optional[PathLike] = None,
) -> Tuple[Path, Path]:
    """The command line's run on files: ``infodiv INPUT --out-dir OUT_DIR``.

    Reads the table ``input_path`` and writes ``out_dir/results.txt`` (one
    record per column triple) and ``out_dir/results2.txt`` (one record per
    column), byte for byte as the command line does with the same options.
    The result files of an earlier run are deleted first.

    Args:
        input_path: the input: without the reading options below, a
            comma-separated numeric matrix, one row per line, no header;
            gzip, zstd and UTF-16 are read as well.
        out_dir: an existing folder for the two result files.
        fast: closed forms instead of the exact order (``--fast``).
        threads: worker threads; 0 uses every core (``-j``).
        only: ``"triples"`` writes results.txt alone, ``"columns"``
            results2.txt alone; the other file is neither deleted nor created
            (``--only``).
        header, row_names, sep, decimal_comma, transpose, strict,
            max_input_bytes: how to read the input, as the command line's
            ``--header``, ``--row-names``, ``--sep`` (one character, ``"tab"``,
            ``"space"`` or ``"auto"``), ``--decimal-comma``, ``--transpose``,
            ``--strict`` and ``--max-input-bytes`` read it.
        similarity: a file of the rows' similarity to use instead of their
            cosine (``--similarity``).
        write_similarity: also write the rows' similarity that the run uses
            to this file (``--write-similarity``).

    Returns:
        The paths of results.txt and results2.txt.

    Raises:
        TypeError, ValueError: for a bad argument, before any work.
        RunError: when the run stops on an error ("File not found at PATH",
            "Division by zero at triple (0, 0, 3)", ...); every record
            written before it stays complete in its file.
        KeyboardInterrupt: on Ctrl-C, after the records finished so far are
            written.

    Warns:
        UserWarning: with each notice that the command line writes on stderr
            (the separator that ``sep="auto"`` picked, text where numbers
            are expected, ...).
    """
    fast = _flag("fast", fast)
    threads = _threads(threads)
    if only not in (None, "triples", "columns"):
        raise ValueError(f"only must be None, 'triples' or 'columns', not {only!r}")
    reading = _infodiv.InputArguments()
    for name, value in [("header", header), ("row_names", row_names), ("decimal_comma", decimal_comma),
                        ("transpose", transpose), ("strict", strict)]:
        setattr(reading, name, _flag(name, value))
    if not isinstance(sep, str):
        raise TypeError(f"sep must be a str, not {type(sep).__name__}")
    reading.sep = sep
    max_input_bytes = _whole("max_input_bytes", max_input_bytes)
    if not 1 <= max_input_bytes < 2**64:
        raise ValueError(f"max_input_bytes must be 1 or more, not {max_input_bytes}")
    reading.max_input_bytes = max_input_bytes
    input_path, out_dir = os.fspath(input_path), os.fspath(out_dir)
    similarity = "" if similarity is None else os.fspath(similarity)
    write_similarity = "" if write_similarity is None else os.fspath(write_similarity)
    _infodiv.run(input_path, out_dir, fast, threads, only or "", reading, similarity, write_similarity)
    folder = Path(os.fsdecode(out_dir))
    return folder / "results.txt", folder / "results2.txt"


def _selection(top: object, min_abs_interaction: object) -> Tuple[Optional[int], Optional[float]]:
    """``top`` and ``min_abs_interaction`` checked, as triples() takes them."""
    if top is not None:
        top = _whole("top", top)
        if top < 1:
            raise ValueError(f"top must be 1 or more, not {top}")
    if min_abs_interaction is not None:
        if isinstance(min_abs_interaction, (bool, np.bool_)) or not isinstance(min_abs_interaction, numbers.Real):
            raise TypeError(f"min_abs_interaction must be a number, not {type(min_abs_interaction).__name__}")
        min_abs_interaction = float(min_abs_interaction)
        if not (math.isfinite(min_abs_interaction) and min_abs_interaction >= 0):
            raise ValueError(f"min_abs_interaction must be a finite number >= 0, not {min_abs_interaction}")
    return top, min_abs_interaction


def _flag(name: str, value: object) -> bool:
    if not isinstance(value, (bool, np.bool_)):
        raise TypeError(f"{name} must be True or False, not {type(value).__name__}")
    return bool(value)


def _whole(name: str, value: object) -> int:
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Integral):
        raise TypeError(f"{name} must be an int, not {type(value).__name__}")
    return int(value)


def _threads(value: object) -> int:
    threads = _whole("threads", value)
    if not 0 <= threads <= 0xFFFFFFFF:
        raise ValueError(f"threads must be 0 (every core) or a count of threads, not {threads}")
    return threads


def _matrix(data: ArrayLike) -> Tuple[np.ndarray, Optional[pd.Index]]:
    """``data`` as a Fortran-ordered float64 array (itself when it is one)
    and its columns' names (None when it names none)."""
    names = None
    if isinstance(data, pd.DataFrame):
        for name, dtype in data.dtypes.items():
            if not (pd.api.types.is_numeric_dtype(dtype) or pd.api.types.is_bool_dtype(dtype)):
                raise TypeError(f"column {name!r} is not numeric ({dtype})")
        labels = data.columns.to_flat_index()  # a MultiIndex's labels as tuples
        if not labels.is_unique:
            duplicate = labels[labels.duplicated()][0]
            raise ValueError(f"column names must be unique; {duplicate!r} appears more than once")
        if labels.hasnans:
            raise ValueError("column names must not be missing")
        if not _positions(labels):
            names = labels
        if all(isinstance(dtype, np.dtype) for dtype in data.dtypes):
            # One float64 block is stored column after column: this is a view.
            matrix = data.to_numpy(dtype=np.float64)
        else:  # extension dtypes: a missing value becomes NaN and is reported below
            matrix = data.to_numpy(dtype=np.float64, na_value=np.nan)
    else:
        if isinstance(data, (str, bytes)):
            raise TypeError(f"data must be a matrix of numbers, not {type(data).__name__}")
        if isinstance(data, np.ndarray) and data.dtype.kind not in "biuf":
            raise TypeError(f"data must hold numbers, not {data.dtype}")
        try:
            matrix = np.asarray(data, dtype=np.float64, order="F")
        except (TypeError, ValueError) as error:
            raise TypeError(f"data must be a matrix of numbers: {error}") from error
    if matrix.ndim != 2:
        raise ValueError(f"data must have two dimensions (rows x columns), not {matrix.ndim}")
    if matrix.shape[0] == 0:
        raise ValueError("data has no rows")
    if not (matrix.flags.f_contiguous and matrix.flags.aligned):
        matrix = np.array(matrix, dtype=np.float64, order="F")
    bad = _infodiv.first_non_finite(matrix)
    if bad is not None:
        row, column = bad
        value = matrix[row, column]
        if names is None:
            raise ValueError(
                f"cell at row {row}, column {column} is {value}; every cell must be a finite number "
                "(rows and columns counted from 0)"
            )
        raise ValueError(
            f"cell at row {row}, column {names[column]!r} is {value}; every cell must be a finite number "
            "(rows counted from 0)"
        )
    return matrix, names


def _row_names(data: ArrayLike) -> list:
    """The names by which a given similarity finds ``data``'s rows: a
    DataFrame's index labels as text; empty (positions "0", "1", ...) for
    anything else."""
    if isinstance(data, pd.DataFrame):
        return [str(label) for label in data.index]
    return []


def _given_similarity(similarity: object) -> "_infodiv.GivenSimilarity":
    given = _infodiv.GivenSimilarity()
    if isinstance(similarity, pd.DataFrame):
        for name, dtype in similarity.dtypes.items():
            if not pd.api.types.is_numeric_dtype(dtype):
                raise TypeError(f"similarity column {name!r} is not numeric ({dtype})")
        given.header = [str(label) for label in similarity.columns]
        given.row_names = [str(label) for label in similarity.index]
        # Row r of S as column r of a column-major matrix: values.at(r, s).
        given.values = np.asfortranarray(similarity.to_numpy(dtype=np.float64, na_value=np.nan).T)
    elif isinstance(similarity, (str, os.PathLike)):
        given.path = os.fspath(similarity)
    else:
        raise TypeError(f"similarity must be a DataFrame or a path, not {type(similarity).__name__}")
    return given


def _positions(index: pd.Index) -> bool:
    """Whether column labels are just the positions 0, 1, 2, ... (a frame
    made from an unlabelled array)."""
    return isinstance(index, pd.RangeIndex) and index.start == 0 and index.step == 1
