from os import PathLike
from typing import List, Optional, Tuple, Union

import numpy as np

DEFAULT_MAX_INPUT_BYTES: int
TRIPLE_FIELDS: List[str]
COLUMN_FIELDS: List[str]
PROFILE_FIELDS: List[str]

def triples(
    data: np.ndarray, fast: bool, threads: int, top: Optional[int], min_abs_interaction: Optional[float]
) -> Tuple[np.ndarray, np.ndarray]: ...
class GivenSimilarity:
    path: Union[str, PathLike]
    header: List[str]
    row_names: List[str]
    values: Optional[np.ndarray]

def columns(
    data: np.ndarray,
    fast: bool,
    threads: int,
    undefined_nan: bool,
    row_names: List[str],
    similarity: Optional[GivenSimilarity],
) -> Tuple[np.ndarray, np.ndarray]: ...
def similarity(data: np.ndarray) -> np.ndarray: ...
def profiles(
    data: np.ndarray,
    orders: List[float],
    threads: int,
    undefined_nan: bool,
    row_names: List[str],
    similarity: Optional[GivenSimilarity],
) -> Tuple[np.ndarray, np.ndarray]: ...
def first_non_finite(data: np.ndarray) -> Optional[Tuple[int, int]]: ...
class InputArguments:
    header: bool
    row_names: bool
    sep: str
    decimal_comma: bool
    transpose: bool
    strict: bool
    max_input_bytes: int

def run(
    input: Union[str, bytes, PathLike],
    out_dir: Union[str, bytes, PathLike],
    fast: bool,
    threads: int,
    only: str,
    input_options: InputArguments,
    similarity: Union[str, PathLike],
    write_similarity: Union[str, PathLike],
) -> None: ...
def analyze_discarding(data: np.ndarray, fast: bool, threads: int) -> int: ...
