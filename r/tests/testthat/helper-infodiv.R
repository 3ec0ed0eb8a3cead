# The command line to compare with: INFODIV_CLI names it (./scripts/test
# sets it); the tests that need it are skipped without it.
cli <- function() {
  path <- Sys.getenv("INFODIV_CLI")
  if (!nzchar(path) || !file.exists(path)) skip("INFODIV_CLI does not name the command line")
  path
}

# Seeded tables that reach the engine's different paths: counts, many zeros,
# sixty decades, one long table. Every column is positive in two rows or more
# and has a positive total, so that every measure has a value.
seeded_tables <- function() {
  set.seed(24)
  counts <- matrix(sample(0:9, 12 * 8, replace = TRUE) + 1, 12, 8)
  sparse <- matrix(rbinom(40 * 9, 1, 0.3) * sample(1:50, 40 * 9, replace = TRUE), 40, 9)
  sparse[1:2, ] <- 1
  decades <- matrix(runif(15 * 6) * 10^sample(-30:30, 15 * 6, replace = TRUE), 15, 6)
  long <- matrix(sample(1:100, 1500 * 5, replace = TRUE), 1500, 5)
  list(counts = counts, sparse = sparse, decades = decades, long = long)
}

# Writes `x` as the command line's plain input: every double in 17
# significant digits, which read back to the same double; each line led by
# its row's name where x names its rows (read with --row-names).
write_plain <- function(x, path) {
  lines <- apply(x, 1, function(row) paste(sprintf("%.17g", row), collapse = ","))
  if (!is.null(rownames(x))) lines <- paste(rownames(x), lines, sep = ",")
  writeLines(lines, path)
}

# The command line's tidy tables of `x` (--format tsv), every field as text;
# `replicates.tsv` names the file of --bootstrap-replicates beside them.
cli_tables <- function(x, ...) {
  input <- tempfile(fileext = ".csv")
  out <- tempfile()
  dir.create(out)
  write_plain(x, input)
  flags <- c(...)
  flags[flags == "replicates.tsv"] <- shQuote(file.path(out, "replicates.tsv"))
  status <- system2(cli(), c(shQuote(input), "--out-dir", shQuote(out), "--format", "tsv",
                            if (!is.null(rownames(x))) "--row-names", flags),
                    stdout = FALSE, stderr = FALSE)
  expect_equal(status, 0)
  read <- function(name) {
    utils::read.delim(file.path(out, name), colClasses = "character", quote = "", na.strings = character(),
                      check.names = FALSE)
  }
  present <- function(name) if (file.exists(file.path(out, name))) read(name)
  list(triples = present("triples.tsv"), columns = present("columns.tsv"), profiles = present("profiles.tsv"),
       columns_ci = present("columns_ci.tsv"), triples_ci = present("triples_ci.tsv"),
       replicates = present("replicates.tsv"))
}

# `s` as a square TSV table that the command line's --similarity reads, its
# rows and columns named by dimnames, every double in 17 significant digits.
write_similarity_table <- function(s, path) {
  cells <- apply(s, 1, function(row) paste(sprintf("%.17g", row), collapse = "\t"))
  writeLines(c(paste(c("", colnames(s)), collapse = "\t"), paste(rownames(s), cells, sep = "\t")), path)
}

# A frame's value fields as "%a" texts, and the command line's, field by field.
expect_same_bits <- function(frame, text, fields) {
  for (field in fields) {
    value <- as.double(frame[[field]])
    ours <- sprintf("%a", value)
    ours[is.infinite(value)] <- ifelse(value[is.infinite(value)] > 0, "inf", "-inf")  # C's text, not R's
    expect_identical(ours, infodiv:::.hex_of_text(text[[field]]), label = field)
  }
}

`%||%` <- function(a, b) if (is.null(a)) b else a  # base R has it from 4.4 on
