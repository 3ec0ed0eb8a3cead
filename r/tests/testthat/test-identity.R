test_that("triples and columns are the command line's bits, exact and fast", {
  for (name in names(tables <- seeded_tables())) {
    x <- tables[[name]]
    for (fast in c(FALSE, TRUE)) {
      expected <- cli_tables(x, if (fast) "--fast")
      triple_frame <- triples(x, fast = fast)
      column_frame <- columns(x, fast = fast)
      info <- paste(name, if (fast) "fast" else "exact")
      expect_identical(names(triple_frame), names(expected$triples), info = info)
      expect_identical(names(column_frame), names(expected$columns), info = info)
      # The files count columns from 0, R from 1.
      for (key in c("column_i", "column_j", "column_k")) {
        expect_identical(triple_frame[[key]], as.integer(expected$triples[[key]]) + 1L, info = info)
      }
      expect_identical(column_frame$column, as.integer(expected$columns$column) + 1L, info = info)
      expect_same_bits(triple_frame, expected$triples, names(triple_frame)[-(1:3)])
      expect_same_bits(column_frame, expected$columns, names(column_frame)[-1])
    }
  }
})

test_that("run() writes the command line's files byte for byte, notices as warnings", {
  x <- seeded_tables()$counts
  input <- tempfile(fileext = ".csv")
  write_plain(x, input)
  ours <- tempfile()
  theirs <- tempfile()
  dir.create(ours)
  dir.create(theirs)
  files <- run(input, ours)
  expect_identical(files, file.path(ours, c("results.txt", "results2.txt")))
  system2(cli(), c(shQuote(input), "--out-dir", shQuote(theirs)), stdout = FALSE, stderr = FALSE)
  for (file in c("results.txt", "results2.txt")) {
    expect_identical(readBin(file.path(ours, file), "raw", 1e6), readBin(file.path(theirs, file), "raw", 1e6))
  }
  named <- tempfile(fileext = ".csv")
  writeLines(c("a,b,c", "1,2,3", "4,5,6", "7,8,10"), named)
  expect_warning(run(named, ours), "holds text where a number is expected")
})

test_that("profiles() are the command line's --profile bits, with the cosine and a given similarity", {
  orders <- c(0, 0.5, 1, 2, Inf)
  tables <- seeded_tables()
  for (name in names(tables)) {
    x <- tables[[name]]
    expected <- cli_tables(x, "--only", "columns", "--profile", "0,0.5,1,2,inf")$profiles
    frame <- profiles(x, orders = orders)
    expect_identical(names(frame), names(expected), info = name)
    expect_identical(frame$column, as.integer(expected$column) + 1L, info = name)
    expect_same_bits(frame, expected, c("q", "hill", "hill_similarity"))
  }
  # A given similarity of more rows than the table's, matched by name, in
  # another order: as a matrix and as a file.
  x <- `rownames<-`(tables$counts, paste0("site ", seq_len(nrow(tables$counts))))
  set.seed(7)
  n <- nrow(x) + 2
  upper <- matrix(runif(n * n), n) * upper.tri(diag(n))
  names <- paste0("site ", rev(seq_len(n)))
  given <- `dimnames<-`(upper + t(upper) + diag(n), list(names, names))
  path <- tempfile(fileext = ".tsv")
  write_similarity_table(given, path)
  expected <- cli_tables(x, "--only", "columns", "--profile", "0,0.5,1,2,inf", "--similarity", shQuote(path))
  for (similarity in list(given, path)) {
    frame <- profiles(x, orders = orders, similarity = similarity)
    expect_same_bits(frame, expected$profiles, c("q", "hill", "hill_similarity"))
    expect_same_bits(columns(x, similarity = similarity), expected$columns, "rao_q_equivalent")
  }
})

test_that("run() writes the command line's profile, similarity and bootstrap files byte for byte", {
  x <- seeded_tables()$counts
  input <- tempfile(fileext = ".csv")
  write_plain(x, input)
  similarity <- tempfile(fileext = ".tsv")
  n <- nrow(x)
  # The plain input's rows are "0", "1", ... to the command line's reader.
  write_similarity_table(`dimnames<-`(diag(n) * 0.5 + 0.5, list(seq_len(n) - 1, seq_len(n) - 1)), similarity)
  # arguments of run()                                              the command line's
  cases <- list(
    list(list(profile = c(0, 1, Inf), write_similarity = "cosine.csv"),
         c("--profile", "0,1,inf", "--write-similarity", "cosine.csv")),
    list(list(similarity = similarity, profile = 2, write_similarity = "given.tsv.gz"),
         c("--similarity", shQuote(similarity), "--profile", "2", "--write-similarity", "given.tsv.gz")),
    list(list(bootstrap = 20, seed = 5, only = "columns"), c("--bootstrap", "20", "--seed", "5", "--only", "columns")),
    list(list(bootstrap = 20, seed = "18446744073709551615", level = 0.8, resample = "rows"),
         c("--bootstrap", "20", "--seed", "18446744073709551615", "--level", "0.8", "--resample", "rows")),
    list(list(bootstrap = 10, bootstrap_replicates = "replicates.tsv"),
         c("--bootstrap", "10", "--bootstrap-replicates", "replicates.tsv"))
  )
  for (case in cases) {
    ours <- tempfile()
    theirs <- tempfile()
    dir.create(ours)
    dir.create(theirs)
    arguments <- case[[1]]
    flags <- case[[2]]
    for (option in c("write_similarity", "bootstrap_replicates")) {  # files named beside the results
      named <- arguments[[option]]
      if (is.null(named)) next
      arguments[[option]] <- file.path(ours, named)
      flags[flags == named] <- shQuote(file.path(theirs, named))
    }
    files <- do.call(run, c(list(input, ours), arguments))
    status <- system2(cli(), c(shQuote(input), "--out-dir", shQuote(theirs), flags), stdout = FALSE, stderr = FALSE)
    info <- paste(flags, collapse = " ")
    expect_equal(status, 0, info = info)
    expect_setequal(list.files(ours), list.files(theirs))
    expect_true(all(file.exists(files[basename(files) %in% list.files(theirs)])), info = info)
    for (file in list.files(theirs)) {
      expect_identical(readBin(file.path(ours, file), "raw", 1e7), readBin(file.path(theirs, file), "raw", 1e7),
                       info = paste(info, file))
    }
  }
})

test_that("bootstrap() gives the command line's three bootstrap tables bit for bit", {
  tables <- seeded_tables()
  named <- `dimnames<-`(tables$counts, list(NULL, paste0("taxon ", seq_len(ncol(tables$counts)))))
  # table, arguments of bootstrap()                      the command line's
  cases <- list(
    list(tables$counts, list(seed = 11), c("--seed", "11")),
    list(named, list(seed = 3, top = 5, fast = TRUE, level = 0.8), c("--seed", "3", "--top", "5", "--fast", "--level", "0.8")),
    list(tables$decades, list(resample = "rows", min_abs_interaction = 0.01),
         c("--resample", "rows", "--min-abs-interaction", "0.01"))
  )
  for (case in cases) {
    x <- case[[1]]
    info <- paste(case[[3]], collapse = " ")
    expected <- cli_tables(x, "--bootstrap", "30", "--bootstrap-replicates", "replicates.tsv", case[[3]])
    ours <- do.call(bootstrap, c(list(unname(x), replicates = 30, threads = 1), case[[2]]))
    keys <- do.call(bootstrap, c(list(x, replicates = 30), case[[2]]))
    for (table in c("columns", "triples", "replicates")) {
      theirs <- expected[[paste0(table, if (table != "replicates") "_ci")]]
      frame <- ours[[table]]
      expect_identical(names(frame), names(theirs), info = info)
      expect_identical(frame$measure, theirs$measure, info = info)
      key_fields <- intersect(names(frame), c("column", "column_i", "column_j", "column_k", "replicate"))
      for (key in key_fields) {
        expect_identical(frame[[key]], as.integer(theirs[[key]]) + 1L, info = paste(info, key))
        if (key != "replicate") {
          expect_identical(keys[[table]][[key]], (colnames(x) %||% seq_len(ncol(x)))[frame[[key]]], info = info)
        }
      }
      expect_same_bits(frame, theirs, setdiff(names(frame), c(key_fields, "measure")))
    }
    # The intervals from the replicates, by R's quantile of type 7.
    measure <- ours$columns[ours$columns$column == 2 & ours$columns$measure == "entropy", ]
    values <- ours$replicates$value[ours$replicates$column == 2 & ours$replicates$measure == "entropy"]
    level <- case[[2]]$level %||% 0.95
    expect_equal(unname(quantile(values, c(1 - level, 1 + level) / 2, type = 7)), c(measure$lower, measure$upper),
                 tolerance = 1e-14, info = info)
  }
})
