good <- matrix(c(3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8), nrow = 4,
               dimnames = list(c("s1", "s2", "s3", "s4"), c("a", "b", "c")))

with_cell <- function(row, column, value) {
  good[row, column] <- value
  good
}

test_that("bad inputs stop with a classed condition naming kind and where", {
  not_counts <- "is not a non-negative integer, which resample = \"counts\" draws; resample = \"rows\" takes any numbers"
  zero_column <- `[<-`(good, , "b", 0)
  one_row <- `[<-`(good, 2:4, "c", 0)
  text_frame <- data.frame(a = 1:3, b = c("x", "y", "z"))
  # call                                          kind                          where
  cases <- list(
    list(quote(columns(with_cell(3, 2, NA))), "Not a number", "row 3 \"s3\", column 2 \"b\": NA"),
    list(quote(triples(with_cell(2, 1, NaN))), "Not a number", "row 2 \"s2\", column 1 \"a\": NaN"),
    list(quote(columns(with_cell(4, 3, -Inf), margin = 1)), "Overflow", "row 4 \"s4\", column 3 \"c\": -Inf"),
    list(quote(columns(unname(with_cell(1, 2, Inf)))), "Overflow", "row 1, column 2: Inf"),
    list(quote(columns(matrix(c(1L, NA, 3L, 4L), 2))), "Not a number", "row 2, column 1: NA"),
    list(quote(columns(text_frame)), "Not a number", "column 2 \"b\": character"),
    list(quote(columns(data.frame(a = 1:3, f = factor(c("x", "y", "x"))))), "Not a number", "column 2 \"f\": factor"),
    list(quote(triples(`colnames<-`(good, c("a", "b", "a")))), "Duplicate name", "column 3 \"a\""),
    list(quote(columns(good, margin = 1, similarity = matrix(c(1, 0, 0, 1), 2, dimnames = list(1:2, c(1, 3))))),
         "Invalid similarity", "similarity: header name 2 \"3\" is not row name \"2\""),
    list(quote(columns(good, similarity = `dimnames<-`(diag(3), list(1:3, 1:3)))), "Missing row",
         "similarity: row \"s1\" of the input"),
    list(quote(triples(zero_column)), "Division by zero", "triple (0, 0, 1)"),
    list(quote(columns(zero_column)), "Column total not positive", "column 1"),
    list(quote(columns(one_row)), "Division by zero", "column 2"),
    list(quote(profiles(with_cell(2, 3, -5))), "Negative cell", "column 2, row 1 (-5)"),
    list(quote(profiles(zero_column)), "Column total not positive", "column 1"),
    list(quote(profiles(good[1:2, ], similarity = matrix(c(1, -0.5, -0.5, 1), 2))), "Negative similarity",
         "rows 0 and 1 (-0.5)"),
    list(quote(bootstrap(with_cell(2, 3, 0.5), 10)), "Not a count",
         paste("row 2 \"s2\", column 3 \"c\": 0.5", not_counts)),
    list(quote(bootstrap(unname(with_cell(4, 1, -2)), 10, margin = 1)), "Not a count",
         paste("row 4, column 1: -2", not_counts)),
    list(quote(run(tempfile(), tempdir())), "File not found", NULL)
  )
  for (case in cases) {
    condition <- tryCatch(suppressWarnings(eval(case[[1]])), error = identity)
    info <- deparse(case[[1]])
    expect_s3_class(condition, c("infodiv_error", "error", "condition"), exact = TRUE)
    expect_identical(condition$kind, case[[2]], info = info)
    if (!is.null(case[[3]])) expect_identical(condition$where, case[[3]], info = info)
    expect_identical(conditionMessage(condition), paste0(condition$kind, " at ", condition$where), info = info)
  }
})

test_that("a measure without a value warns which column, or is NaN on request", {
  one_row <- `[<-`(good, 2:4, "c", 0)
  expect_warning(expect_error(columns(one_row), class = "infodiv_error"), "column 2 \\(\"c\"\\) is positive in 1 row")
  values <- columns(one_row, undefined = "nan")
  expect_true(is.nan(values["c", "mean_disparity"]))
  expect_false(anyNA(values[c("a", "b"), -1]))
  expect_identical(values$entropy, columns(good)$entropy * c(1, 1, 0))
})

test_that("a given similarity is matched by name and changes the disparities alone", {
  cosine <- columns(good)
  same <- diag(4)
  dimnames(same) <- list(c("s4", "s3", "s2", "s1"), c("s4", "s3", "s2", "s1"))
  given <- columns(good, similarity = same)
  expect_identical(given[c("entropy", "gini", "total")], cosine[c("entropy", "gini", "total")])
  expect_identical(given$mean_disparity, c(1, 1, 1))
  path <- tempfile(fileext = ".tsv")
  writeLines(c("\ts1\ts2\ts3\ts4", "s1\t1\t0\t0\t0", "s2\t0\t1\t0\t0", "s3\t0\t0\t1\t0", "s4\t0\t0\t0\t1"), path)
  expect_identical(columns(good, similarity = path), given)
  expect_identical(columns(unname(good), similarity = unname(same))$mean_disparity, c(1, 1, 1))
})

test_that("arguments of the wrong type stop before any work", {
  expect_error(triples(good, fast = "yes"), "fast must be TRUE or FALSE")
  expect_error(triples(good, top = 0), "top must be 1 or more")
  expect_error(columns(good, margin = 3), "margin must be 1")
  expect_error(columns(good, threads = -1), "threads must be")
  expect_error(columns(letters), "x must be a numeric matrix")
  expect_error(columns(good[0, ]), "x has no rows")
  expect_error(columns(good, undefined = "zero"), "should be one of")
})

test_that("a given similarity that cannot serve names the pair", {
  s <- matrix(c(1, 0.25, 0, 0.5, 1, 0, 0, 0, 1), 3, dimnames = list(c("a", "b", "c"), c("a", "b", "c")))
  condition <- tryCatch(columns(good, margin = 1, similarity = s), error = identity)
  expect_s3_class(condition, "infodiv_error")
  expect_identical(conditionMessage(condition),
                   "Invalid similarity at similarity: rows \"a\" and \"b\": not symmetric, 0.5 and 0.25")
})

test_that("profiles() takes orders >= 0 or Inf, each once, and makes a zero column NaN on request", {
  for (orders in list(c(1, -1), c(2, 2), numeric(), "1,2", c(1, NA))) {
    expect_error(profiles(good, orders = orders), "order|orders", info = deparse(orders))
  }
  zero_column <- `[<-`(good, , "b", 0)
  expect_warning(expect_error(profiles(zero_column), class = "infodiv_error"), "column 1 \\(\"b\"\\)")
  values <- profiles(zero_column, orders = c(0, 2), undefined = "nan")
  expect_true(all(is.nan(unlist(values[values$column == "b", c("hill", "hill_similarity")]))))
  expect_identical(values[values$column != "b", ], profiles(good[, c("a", "c")], orders = c(0, 2)),
                   ignore_attr = TRUE)
})

test_that("the bootstrap's options need B replicates, a whole seed and a level in (0, 1)", {
  calls <- list(
    quote(run("in.csv", tempdir(), seed = 3)),
    quote(run("in.csv", tempdir(), resample = "rows")),
    quote(run("in.csv", tempdir(), bootstrap = 0)),
    quote(run("in.csv", tempdir(), bootstrap = 5, seed = 2^60)),
    quote(run("in.csv", tempdir(), bootstrap = 5, seed = "-1")),
    quote(run("in.csv", tempdir(), bootstrap = 5, level = 1)),
    quote(run("in.csv", tempdir(), bootstrap_replicates = "r.tsv")),
    quote(bootstrap(good, 0)),
    quote(bootstrap(good, 10, seed = 1.5)),
    quote(bootstrap(good, 10, level = 0))
  )
  for (call in calls) expect_error(eval(call), "bootstrap|replicates|seed|level", info = deparse(call))
})
