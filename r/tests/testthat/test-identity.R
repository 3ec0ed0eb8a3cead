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
    list(list(bootstrap = 10), c("--bootstrap", "10"))
  )
  for (case in cases) {
    ours <- tempfile()
    theirs <- tempfile()
    dir.create(ours)
    dir.create(theirs)
    arguments <- case[[1]]
    named <- arguments$write_similarity
    if (!is.null(named)) arguments$write_similarity <- file.path(ours, named)
    files <- do.call(run, c(list(input, ours), arguments))
    flags <- case[[2]]
    if (!is.null(named)) flags[flags == named] <- shQuote(file.path(theirs, named))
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
