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
