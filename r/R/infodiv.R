#' infodiv: exact entropies of column triples and diversity of columns
#'
#' Runs the engine of the infodiv command line on a matrix in memory and
#' returns data.frames whose values are the command line's, bit for bit, in
#' the exact mode and with `fast = TRUE` alike.
#'
#' * [triples()]: the interaction information and the seven base-2 entropies
#'   of every triple of columns;
#' * [columns()]: the distribution and pairwise diversity measures of every
#'   column;
#' * [profiles()]: the Hill numbers of every column over orders q, naive
#'   and similarity-sensitive;
#' * [bootstrap()]: seeded bootstrap percentile intervals of every column
#'   measure and of the triples' interaction information;
#' * [run()]: the command line's run on files.
#'
#' The engine runs on its own threads (every core unless `threads` or the
#' option `infodiv.threads` says otherwise; at most 2 under `R CMD check`),
#' while R's thread waits and answers Ctrl-C within a second. A call that
#' stops signals a condition of class `c("infodiv_error", "error",
#' "condition")` with the fields `kind` and `where`; the engine's notices
#' come as warnings.
#'
#' @keywords internal
#' @useDynLib infodiv, .registration = TRUE
#' @importFrom Rcpp evalCpp
#' @importFrom methods is
"_PACKAGE"

#' Interaction information and entropies of every column triple
#'
#' For every triple of columns i < j < k, the base-2 Shannon entropies of the
#' three columns, of their pooled pairs and of the pooled triple, and the
#' interaction information of the triple (docs/conventions.md of the
#' repository gives each formula).
#'
#' @param x a numeric `matrix` (integer and logical too), an all-numeric
#'   `data.frame` (a text or factor column is an error naming it), or a
#'   `Matrix::dgCMatrix` (read into the engine's dense layout once, without a
#'   dense copy in R). Every cell must be a finite number: `NA`, `NaN` and
#'   `Inf` stop the call naming their row and column.
#' @param top keep only the `top` triples of largest absolute interaction
#'   information (of equal strength, the earlier in the walk); `NULL` keeps
#'   every triple.
#' @param min_abs_interaction keep only the triples whose absolute
#'   interaction information is at least this; with `top`, the `top`
#'   strongest of those.
#' @param fast closed forms instead of the exact order of operations (the
#'   command line's `--fast`): far faster on wide or long tables, values equal
#'   to the exact ones up to rounding, and still the command line's bits.
#' @param threads worker threads; `NULL` takes `getOption("infodiv.threads")`,
#'   else every core (at most 2 under `R CMD check`). No value depends on it.
#' @param margin `2` (the default) analyses the columns of `x`, rows being
#'   the samples, as infodiv reads a table. `1` analyses the rows of `x`
#'   instead: vegan's sites x species layout, where the diversity of each
#'   site is computed over its species, as `vegan::diversity()` does.
#'
#' @return A `data.frame` with one row per triple in the walk's order (i,
#'   then j, then k ascending) and the columns `column_i`, `column_j`,
#'   `column_k` (the names of the analysed columns as given, or their numbers
#'   from 1 when `x` names none: the command line's files count from 0),
#'   `interaction_information`, `entropy_i`, `entropy_j`, `entropy_k`,
#'   `entropy_ij`, `entropy_ik`, `entropy_jk`, `entropy_ijk`. No row for
#'   fewer than three columns.
#' @seealso [columns()], [run()]
#' @examples
#' x <- matrix(c(3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8), nrow = 3,
#'             dimnames = list(NULL, c("a", "b", "c", "d")))
#' triples(x, threads = 1)
#' triples(x, top = 2, threads = 1)
#' @export
triples <- function(x, top = NULL, min_abs_interaction = NULL, fast = FALSE, threads = NULL, margin = 2) {
  fast <- flag(fast, "fast")
  threads <- thread_count(threads)
  selection <- triple_selection(top, min_abs_interaction)
  input <- engine_input(x, margin)
  selection <- every_triple_kept(selection, input$columns)
  value <- outcome(.engine_triples(input$data, input$kind, input$by_column, input$dimnames, fast, threads,
                                   selection$top, selection$min_abs_interaction))
  for (key in .fields$triples[1:3]) value[[key]] <- input$keys[value[[key]]]
  frame(value, length(value[[1]]), NULL)
}

#' Diversity measures of every column
#'
#' For every column, its distribution (entropy, Gini, positive share, total)
#' and its pairwise diversity: the Simpson-type index, Rao's quadratic
#' diversity Q and its equivalent number, the mean disparity and the combined
#' measures, which weight the column's proportions by the dissimilarity of
#' the rows, `1 - cosine` unless `similarity` gives another.
#'
#' @inheritParams triples
#' @param undefined what a measure without a value does (a column whose total
#'   is 0; a column positive in one row alone, which has no pair of rows for
#'   its mean disparity): `"stop"` signals an `infodiv_error` after a warning
#'   that names the column; `"nan"` makes that measure `NaN` and goes on (the
#'   command line's `--undefined nan`).
#' @param similarity the rows' similarity instead of their cosine (the
#'   command line's `--similarity`): `NULL`; a square numeric matrix whose
#'   `dimnames` name the rows (matched to the analysed rows by name; names it
#'   lacks stop the call, extra ones are ignored; without `dimnames` it must
#'   have one row per analysed row, in order); or the path of a file as the
#'   command line reads it. Analysed rows without names are named `"1"`,
#'   `"2"`, .... Values must lie in \[-1, 1\], be symmetric within 1e-12 and
#'   exactly 1 on the diagonal. With `fast = TRUE` the column phase is then
#'   the exact one.
#'
#' @return A `data.frame` with one row per analysed column, its name (or
#'   number from 1) as the row name and in the field `column`, then
#'   `scaled_combined`, `combined`, `rao_q_equivalent`, `rao_q`, `simpson`,
#'   `entropy` (bits), `positive_share`, `mean_disparity`, `gini`,
#'   `corrected_gini`, `total`, `positive_count` and `pair_count` (doubles
#'   all, the counts being whole numbers).
#' @seealso [triples()], [run()]
#' @examples
#' x <- matrix(c(3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8), nrow = 3,
#'             dimnames = list(NULL, c("a", "b", "c", "d")))
#' columns(x, threads = 1)
#' columns(x, margin = 1, threads = 1)  # the rows' diversity over the columns
#' @export
columns <- function(x, fast = FALSE, threads = NULL, margin = 2, undefined = c("stop", "nan"),
                    similarity = NULL) {
  fast <- flag(fast, "fast")
  threads <- thread_count(threads)
  undefined <- match.arg(undefined)
  input <- engine_input(x, margin)
  given <- given_similarity(similarity, input)
  value <- outcome(.engine_columns(input$data, input$kind, input$by_column, input$dimnames,
                                   input$utf8_names, given$row_names,
                                   fast, threads, undefined == "nan", given$similarity, given$names))
  frame(c(list(column = input$keys), value), input$columns, input$names)
}

#' Diversity profiles of every column
#'
#' For every column and each order `q`, the Hill number of the column's
#' proportions over the rows (`hill`: the effective number of rows) and its
#' similarity-sensitive form (`hill_similarity`, after Leinster and Cobbold,
#' Ecology 93(3), 2012), which counts two rows of similarity `Z` as partly
#' the same, with `Z` the rows' cosine unless `similarity` gives another
#' (docs/conventions.md of the repository, "Diversity profiles"). The values
#' are bit for bit those of the command line's `--profile`.
#'
#' `hill` at `q = 0` is the column's `positive_count`, at `q = 1`
#' `2^entropy`, at `q = 2` `1 / (1 - simpson)`; `hill_similarity` at
#' `q = 2` is `rao_q_equivalent` (see [columns()]). Both never increase in
#' `q`, and `hill_similarity <= hill`.
#'
#' @inheritParams columns
#' @param orders the orders `q`: numbers `>= 0` or `Inf`, none twice, in the
#'   order the rows list them.
#' @param similarity as in [columns()]; its values must not be negative.
#' @param undefined what a column whose total is 0 does: `"stop"` signals an
#'   `infodiv_error` after a warning that names the column; `"nan"` makes its
#'   numbers `NaN` and goes on.
#'
#' @return A `data.frame` with one row per column and order, column by column
#'   and each column's orders as given: `column` (the analysed column's name,
#'   or its number from 1 when `x` names none), `q`, `hill` and
#'   `hill_similarity`. A negative cell stops the call (`Negative cell`), as
#'   does a negative similarity (`Negative similarity`): with them a
#'   similarity-sensitive number could exceed the richness.
#' @seealso [columns()], [run()] (its `profile` writes the same table)
#' @examples
#' x <- matrix(c(3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8), nrow = 3,
#'             dimnames = list(NULL, c("a", "b", "c", "d")))
#' profiles(x, threads = 1)
#' profiles(x, orders = c(0, 1, 2), margin = 1, threads = 1)
#' @export
profiles <- function(x, orders = c(0, 0.5, 1, 2, Inf), similarity = NULL, margin = 2, threads = NULL,
                     undefined = c("stop", "nan")) {
  if (!is.numeric(orders) || length(orders) == 0L) {
    stop("orders must be one or more numbers >= 0 or Inf", call. = FALSE)
  }
  threads <- thread_count(threads)
  undefined <- match.arg(undefined)
  input <- engine_input(x, margin)
  given <- given_similarity(similarity, input)
  value <- outcome(.engine_profiles(input$data, input$kind, input$by_column, input$dimnames,
                                    input$utf8_names, given$row_names,
                                    threads, undefined == "nan", given$similarity, given$names,
                                    as.double(orders)))
  frame(c(list(column = rep(input$keys, each = length(orders))), value), input$columns * length(orders), NULL)
}

#' Bootstrap intervals of every column measure and triple
#'
#' Percentile intervals of every measure of [columns()] and of the
#' interaction information of the triples of [triples()], from `replicates`
#' seeded bootstrap tables: the command line's `--bootstrap`
#' (docs/bootstrap.md of the repository), bit for bit. The estimates come
#' from the triple walk and the column phase as [triples()] and [columns()]
#' compute them; each replicate's measures from the closed forms of the fast
#' mode. Each replicate table is drawn by a counter-based generator keyed by
#' (seed, replicate, column), so that the same seed gives the same values for
#' any `threads`, on any machine, and as the command line and the Python
#' package give them.
#'
#' With the quantile q's `B` defined values sorted, `v[1] <= ... <= v[B]`,
#' `h = (B - 1) q + 1` and `k = floor(h)`, the quantile is
#' `v[k] + (h - k) (v[k + 1] - v[k])`: `quantile(type = 7)`, which
#' recomputes the intervals from `$replicates` up to its last bits.
#'
#' @inheritParams columns
#' @inheritParams triples
#' @param replicates `B`, the number of replicate tables.
#' @param seed the generator's seed: a whole number from 0 to 2^53, or its
#'   digits as text for any 64-bit seed; `NULL` for the command line's
#'   default.
#' @param level the intervals' nominal coverage, between 0 and 1.
#' @param resample what a replicate redraws: `"counts"` each column's cells
#'   as a multinomial sample of its total (every cell must be a whole number
#'   `>= 0`; the rows' similarity stays the observed one); `"rows"` the rows
#'   with replacement, as units (any numbers; the similarity is then that of
#'   the drawn rows unless `similarity` gives one).
#' @param fast as in [columns()]; it applies to the triples' estimates too.
#' @param top,min_abs_interaction the triples that get intervals, as
#'   [triples()] selects them (every triple by default).
#'
#' @return A list of three `data.frame`s, the command line's tables with
#'   columns keyed as [triples()] keys them (names, or numbers from 1):
#'   `columns` (`column`, `measure`, `estimate`, `lower`, `upper`,
#'   `defined`: one row per column and measure, `defined` the replicates in
#'   which the measure has a value), `triples` (`column_i`, `column_j`,
#'   `column_k`, `interaction_information`, `lower`, `upper`,
#'   `negative_share`: one row per selected triple in the walk's order,
#'   `negative_share` the share of replicates with a negative value) and
#'   `replicates` (`replicate` from 1, `column`, `measure`, `value`). A
#'   measure without a value, or an interval without one, is `NaN`.
#' @seealso [columns()], [triples()], [run()] (its `bootstrap` writes the
#'   same tables)
#' @examples
#' x <- matrix(c(3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8), nrow = 3,
#'             dimnames = list(NULL, c("a", "b", "c", "d")))
#' intervals <- bootstrap(x, replicates = 200, seed = 7, threads = 1)
#' head(intervals$columns)
#' intervals$triples
#' @export
bootstrap <- function(x, replicates, seed = NULL, level = 0.95, resample = c("counts", "rows"), fast = FALSE,
                      threads = NULL, margin = 2, undefined = c("stop", "nan"), similarity = NULL, top = NULL,
                      min_abs_interaction = NULL) {
  arguments <- bootstrap_arguments(replicates, seed, level, "replicates")
  resample <- match.arg(resample)
  fast <- flag(fast, "fast")
  threads <- thread_count(threads)
  undefined <- match.arg(undefined)
  selection <- triple_selection(top, min_abs_interaction)
  input <- engine_input(x, margin)
  selection <- every_triple_kept(selection, input$columns)
  given <- given_similarity(similarity, input)
  value <- outcome(.engine_bootstrap(input$data, input$kind, input$by_column, input$dimnames,
                                     input$utf8_names, given$row_names,
                                     fast, threads, undefined == "nan", given$similarity, given$names,
                                     arguments$replicates, arguments$seed, arguments$level, resample, selection$top,
                                     selection$min_abs_interaction))
  value$columns$column <- input$keys[value$columns$column]
  value$replicates$column <- input$keys[value$replicates$column]
  for (key in .fields$triples[1:3]) value$triples[[key]] <- input$keys[value$triples[[key]]]
  lapply(value, function(table) frame(table, length(table[[1]]), NULL))
}

#' The command line's run on files
#'
#' Reads the table `input` and writes `out_dir/results.txt` (one record per
#' column triple) and `out_dir/results2.txt` (one record per column), byte
#' for byte as `infodiv INPUT --out-dir OUT_DIR` with the same options does.
#' The result files of an earlier run are deleted first. The files number
#' the columns from 0, as the command line does.
#'
#' @param input the input file: without the reading options, a
#'   comma-separated numeric matrix, one row per line, no header; gzip (and
#'   zstd where the package was built with libzstd) and UTF-16 are read too.
#' @param out_dir an existing folder for the two result files.
#' @param fast closed forms instead of the exact order (`--fast`).
#' @param threads as in [triples()] (`-j`).
#' @param only `NULL` for both files, `"triples"` for results.txt alone,
#'   `"columns"` for results2.txt alone; the other file is neither deleted nor
#'   created (`--only`).
#' @param header,row_names,sep,decimal_comma,transpose,strict,max_input_bytes
#'   how to read the input, as the command line's `--header`, `--row-names`,
#'   `--sep` (one character, `"tab"`, `"space"` or `"auto"`),
#'   `--decimal-comma`, `--transpose`, `--strict` and `--max-input-bytes`.
#' @param similarity the path of the rows' similarity (`--similarity`), or
#'   `NULL` for their cosine.
#' @param write_similarity a path where the run also writes the rows'
#'   similarity that it uses, as a named square matrix
#'   (`--write-similarity`): CSV for a name ending in `.csv`, else TSV; `.gz`
#'   or `.zst` compresses it. `similarity` reads it back.
#' @param profile the orders `q` of the columns' diversity profiles
#'   (`--profile`): the run also writes `out_dir/profiles.tsv`, the table
#'   that [profiles()] returns with the columns counted from 0.
#' @param bootstrap `B`, a number of bootstrap replicates (`--bootstrap`,
#'   docs/bootstrap.md of the repository): the run also writes the
#'   percentile intervals of every column measure (`columns_ci.tsv`) and of
#'   every triple's interaction information (`triples_ci.tsv`); `NULL` for
#'   none.
#' @param seed,level,resample the bootstrap's seed (`--seed`: a whole number
#'   up to 2^53, or its digits as text for any 64-bit seed; `NULL` for the
#'   command line's default), the intervals' coverage (`--level`) and what a
#'   replicate redraws (`--resample`: `"counts"`, the cells being counts, or
#'   `"rows"`); they need `bootstrap`. The same seed gives the same bytes
#'   for any `threads`.
#' @param bootstrap_replicates a path where the run also writes every
#'   replicate's column measures (`--bootstrap-replicates`: `replicate`,
#'   `column`, `measure`, `value`, both counted from 0), from which the
#'   intervals can be computed again; it needs `bootstrap`.
#'
#' @return The paths of results.txt and results2.txt, then those of the
#'   files that `profile`, `bootstrap`, `bootstrap_replicates` and
#'   `write_similarity` add, invisibly.
#' @seealso [triples()], [columns()], [profiles()]
#' @examples
#' input <- tempfile(fileext = ".csv")
#' writeLines(c("1,2,3", "4,5,6", "7,8,10"), input)
#' run(input, tempdir(), threads = 1)
#' readLines(file.path(tempdir(), "results.txt"))
#' @export
run <- function(input, out_dir, fast = FALSE, threads = NULL, only = NULL, header = FALSE, row_names = FALSE,
                sep = ",", decimal_comma = FALSE, transpose = FALSE, strict = FALSE, max_input_bytes = 2^30,
                similarity = NULL, write_similarity = NULL, profile = NULL, bootstrap = NULL, seed = NULL,
                level = 0.95, resample = c("counts", "rows"), bootstrap_replicates = NULL) {
  fast <- flag(fast, "fast")
  threads <- thread_count(threads)
  if (is.null(only)) {
    only <- ""
  } else if (!identical(only, "triples") && !identical(only, "columns")) {
    stop("only must be NULL, \"triples\" or \"columns\"", call. = FALSE)
  }
  if (!is.character(sep) || length(sep) != 1L || is.na(sep)) stop("sep must be one string", call. = FALSE)
  if (!is.numeric(max_input_bytes) || length(max_input_bytes) != 1L || !is.finite(max_input_bytes) ||
      max_input_bytes < 1 || max_input_bytes != floor(max_input_bytes)) {
    stop("max_input_bytes must be a whole number of 1 or more", call. = FALSE)
  }
  path <- function(p, what) {
    if (!is.character(p) || length(p) != 1L || is.na(p)) stop(what, " must be one path", call. = FALSE)
    enc2utf8(path.expand(p))
  }
  input <- path(input, "input")
  out_dir <- path(out_dir, "out_dir")
  if (!is.null(similarity)) similarity <- path(similarity, "similarity")
  if (!is.null(write_similarity)) write_similarity <- path(write_similarity, "write_similarity")
  if (!is.null(profile)) {
    if (!is.numeric(profile) || length(profile) == 0L) {
      stop("profile must be NULL or one or more orders >= 0 or Inf", call. = FALSE)
    }
    profile <- as.double(profile)
  }
  resample_given <- !missing(resample)
  resample <- match.arg(resample)
  if (is.null(bootstrap)) {
    if (!is.null(seed) || !identical(level, 0.95) || resample_given || !is.null(bootstrap_replicates)) {
      stop("seed, level, resample and bootstrap_replicates need bootstrap = B", call. = FALSE)
    }
    bootstrap <- 0L
    seed <- ""
  } else {
    arguments <- bootstrap_arguments(bootstrap, seed, level, "bootstrap")
    bootstrap <- arguments$replicates
    seed <- arguments$seed
    level <- arguments$level
    if (!is.null(bootstrap_replicates)) bootstrap_replicates <- path(bootstrap_replicates, "bootstrap_replicates")
  }
  outcome(.engine_run(input, out_dir, fast, threads, only, flag(header, "header"), flag(row_names, "row_names"),
                      enc2utf8(sep), flag(decimal_comma, "decimal_comma"), flag(transpose, "transpose"),
                      flag(strict, "strict"), as.double(max_input_bytes), similarity, write_similarity, profile,
                      bootstrap, seed, as.double(level), resample, bootstrap_replicates))
  files <- file.path(out_dir, c("results.txt", "results2.txt",
                                if (!is.null(profile)) "profiles.tsv",
                                if (bootstrap > 0 && !identical(only, "triples")) "columns_ci.tsv",
                                if (bootstrap > 0 && !identical(only, "columns")) "triples_ci.tsv"))
  invisible(c(files, bootstrap_replicates, write_similarity))
}

# `top` and `min_abs_interaction` as the engine takes them: 0 and NaN for none.
triple_selection <- function(top, min_abs_interaction) {
  if (is.null(top)) {
    top <- 0L
  } else {
    top <- whole(top, "top")
    if (top < 1) stop("top must be 1 or more, not ", top, call. = FALSE)
  }
  if (is.null(min_abs_interaction)) {
    min_abs_interaction <- NaN
  } else if (!is.numeric(min_abs_interaction) || length(min_abs_interaction) != 1L ||
             !is.finite(min_abs_interaction) || min_abs_interaction < 0) {
    stop("min_abs_interaction must be one finite number >= 0", call. = FALSE)
  }
  list(top = top, min_abs_interaction = as.double(min_abs_interaction))
}

# A `top` of every triple of `n` columns holds none back: no selection.
every_triple_kept <- function(selection, n) {
  if (selection$top > 0 && n >= 3 && selection$top >= choose(n, 3)) selection$top <- 0L
  selection
}

# The bootstrap's arguments as the engine takes them.
bootstrap_arguments <- function(replicates, seed, level, name) {
  replicates <- whole(replicates, name)
  if (replicates < 1) stop(name, " must be 1 or more replicates, not ", replicates, call. = FALSE)
  if (!is.numeric(level) || length(level) != 1L || !(level > 0 && level < 1)) {
    stop("level must be one number between 0 and 1", call. = FALSE)
  }
  list(replicates = replicates, seed = seed_text(seed), level = as.double(level))
}

# The bootstrap's seed as decimal text for the engine: "" for the engine's
# default seed, a whole number from 0 to 2^53 (R's doubles hold no more
# exactly), or its digits as text for any 64-bit seed.
seed_text <- function(seed) {
  if (is.null(seed)) return("")
  if (is.character(seed) && length(seed) == 1L && !is.na(seed) && grepl("^[0-9]+$", seed)) return(seed)
  if (!is.numeric(seed) || length(seed) != 1L || !is.finite(seed) || seed < 0 || seed != floor(seed) ||
      seed > 2^53) {
    stop("seed must be one whole number from 0 to 2^53, or its digits as text", call. = FALSE)
  }
  format(seed, scientific = FALSE)
}

# The `similarity` argument as the engine takes it: NULL, a UTF-8 path, or
# the transposed matrix with its names; and the analysed rows' names that it
# is matched to ("1", "2", ... where x names none; by position for a matrix
# without dimnames of one row per analysed row).
given_similarity <- function(similarity, input) {
  similarity_names <- NULL
  if (!is.null(similarity)) {
    if (is.character(similarity) && length(similarity) == 1L && !is.na(similarity)) {
      similarity <- enc2utf8(path.expand(similarity))
    } else if (is.matrix(similarity) && is.numeric(similarity)) {
      storage.mode(similarity) <- "double"
      n <- nrow(similarity)
      names <- dimnames(similarity)
      if (is.null(names[[1]]) && is.null(names[[2]]) && n == input$rows) {
        names <- list(as.character(seq_len(n)), as.character(seq_len(n)))
        input$row_names <- NULL  # matched by position
      }
      if (is.null(names[[1]]) || is.null(names[[2]])) {
        stop("similarity must name its rows and columns (dimnames), or have one row per analysed row",
             call. = FALSE)
      }
      similarity_names <- lapply(names, function(n) enc2utf8(as.character(n)))
      similarity <- t(similarity)  # each row of S one column, as the engine reads a table's lines
    } else {
      stop("similarity must be NULL, a numeric matrix or the path of a file", call. = FALSE)
    }
  }
  row_names <- input$row_names
  if (is.null(row_names)) row_names <- as.character(seq_len(input$rows))
  list(similarity = similarity, names = similarity_names, row_names = enc2utf8(row_names))
}

# The field names of the engine's tables, in order (set when the package loads).
.fields <- new.env(parent = emptyenv())

.onLoad <- function(libname, pkgname) {
  fields <- .engine_fields()
  for (name in names(fields)) assign(name, fields[[name]], envir = .fields)
}

# The engine's answer: its notices as warnings, then its stop as an
# infodiv_error, else its value.
outcome <- function(answer) {
  for (notice in answer$notices) warning(notice, call. = FALSE, immediate. = FALSE)
  if (!is.null(answer$kind)) infodiv_stop(answer$kind, answer$where)
  answer$value
}

# Signals the stop `kind` at `where`, with the command line's message.
infodiv_stop <- function(kind, where) {
  condition <- structure(class = c("infodiv_error", "error", "condition"),
                         list(message = paste0(kind, " at ", where), call = NULL, kind = kind, where = where))
  stop(condition)
}

# A data.frame of the named vectors in `fields`, without a copy.
frame <- function(fields, rows, row_names) {
  structure(fields, class = "data.frame",
            row.names = if (is.null(row_names)) .set_row_names(rows) else row_names)
}

flag <- function(value, name) {
  if (!is.logical(value) || length(value) != 1L || is.na(value)) {
    stop(name, " must be TRUE or FALSE", call. = FALSE)
  }
  value
}

whole <- function(value, name) {
  if (!is.numeric(value) || length(value) != 1L || !is.finite(value) || value != floor(value) ||
      abs(value) > .Machine$integer.max) {
    stop(name, " must be one whole number", call. = FALSE)
  }
  as.integer(value)
}

# Worker threads: the argument, else the option infodiv.threads, else every
# core (0), at most 2 under R CMD check (which asks packages to use 2 at most).
thread_count <- function(threads) {
  if (is.null(threads)) threads <- getOption("infodiv.threads")
  under_check <- nzchar(Sys.getenv("_R_CHECK_PACKAGE_NAME_")) ||
    tolower(Sys.getenv("_R_CHECK_LIMIT_CORES_")) %in% c("true", "warn", "error")
  if (is.null(threads)) return(if (under_check) 2L else 0L)
  threads <- whole(threads, "threads")
  if (threads < 0) stop("threads must be NULL, 0 (every core) or a count of threads", call. = FALSE)
  if (under_check && (threads == 0L || threads > 2L)) 2L else threads
}

# What the engine reads of `x` with `margin`: the data and its kind for the
# C++ side, which way x's cells are the engine's columns, the analysed
# columns' names (NULL when x names none; in UTF-8 for the engine), their
# keys in the frames (the names, or numbers from 1) and count, the analysed
# rows' names and count.
engine_input <- function(x, margin) {
  if (!(identical(margin, 1) || identical(margin, 2) || identical(margin, 1L) || identical(margin, 2L))) {
    stop("margin must be 1 (rows) or 2 (columns)", call. = FALSE)
  }
  by_column <- margin == 2
  if (is.data.frame(x)) {
    for (i in seq_along(x)) {
      column <- x[[i]]
      if (!(is.double(column) || is.integer(column) || is.logical(column)) || is.factor(column) ||
          !is.null(dim(column))) {
        infodiv_stop("Not a number", sprintf("column %d \"%s\": %s", i, names(x)[i], class(column)[1]))
      }
    }
    data <- lapply(unclass(x), function(column) {
      attributes(column) <- NULL
      column
    })
    kind <- "columns"
    dims <- c(nrow(x), length(x))
    x_names <- list(if (.row_names_info(x) > 0) rownames(x) else NULL, names(x))
  } else if (is(x, "dgCMatrix")) {
    data <- list(i = x@i, p = x@p, x = x@x, Dim = x@Dim)
    kind <- "sparse"
    dims <- x@Dim
    x_names <- x@Dimnames
  } else if (is.matrix(x) && (is.double(x) || is.integer(x) || is.logical(x))) {
    data <- x
    kind <- "matrix"
    dims <- dim(x)
    x_names <- dimnames(x)
    if (is.null(x_names)) x_names <- list(NULL, NULL)
  } else {
    stop("x must be a numeric matrix, a numeric data.frame or a Matrix::dgCMatrix", call. = FALSE)
  }
  if (dims[1] == 0) stop("x has no rows", call. = FALSE)
  if (dims[2] == 0) stop("x has no columns", call. = FALSE)
  names <- x_names[[margin]]
  if (!is.null(names)) {
    if (anyNA(names)) stop("x's names must not be NA (", which(is.na(names))[1], ")", call. = FALSE)
    duplicate <- anyDuplicated(names)
    if (duplicate > 0) {
      infodiv_stop("Duplicate name", sprintf("%s %d \"%s\"", if (by_column) "column" else "row", duplicate,
                                             names[duplicate]))
    }
  }
  dimnames <- lapply(x_names, function(n) if (is.null(n)) NULL else enc2utf8(as.character(n)))
  list(data = data, kind = kind, by_column = by_column, names = names,
       utf8_names = if (is.null(names)) NULL else enc2utf8(names),
       keys = if (is.null(names)) seq_len(dims[[margin]]) else names, dimnames = dimnames, columns = dims[[margin]],
       rows = dims[[3 - margin]], row_names = x_names[[3 - margin]])
}
