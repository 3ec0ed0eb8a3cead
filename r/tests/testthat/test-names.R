x <- matrix(c(3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3), nrow = 4)

test_that("keys are the names as given, or numbers from 1", {
  # names              keys expected
  cases <- list(
    list(NULL, 1:4),
    list(c("NA", "007", "\u00c5ngstr\u00f6m", "a b"), c("NA", "007", "\u00c5ngstr\u00f6m", "a b")),
    list(c("", "b", "c", "d"), c("", "b", "c", "d"))
  )
  for (case in cases) {
    colnames(x) <- case[[1]]
    t <- triples(x)
    expect_identical(t$column_i, case[[2]][c(1, 1, 1, 2)])
    expect_identical(t$column_k, case[[2]][c(3, 4, 4, 4)])
    c <- columns(x)
    expect_identical(c$column, case[[2]])
    expect_identical(rownames(c), if (is.null(case[[1]])) as.character(1:4) else case[[2]])
  }
  expect_identical(Encoding(columns(`colnames<-`(x, c("a", "b", "c", "\u00c5")))$column[4]), "UTF-8")
})

test_that("a data.frame keeps its names; margin = 1 analyses the rows", {
  named <- `dimnames<-`(x, list(paste0("site", 1:4), c("Baetis", "NA", "007", "Caenis")))
  frame <- as.data.frame(named)
  frame$`NA` <- as.integer(frame$`NA`)  # integer and double columns alike
  expect_identical(columns(frame), columns(named))
  expect_identical(triples(frame), triples(named))
  by_row <- columns(named, margin = 1)
  expect_identical(by_row$column, paste0("site", 1:4))
  expect_identical(by_row, columns(t(named)))
  expect_identical(columns(as.data.frame(unname(named)), margin = 1)$column, 1:4)
})

test_that("a dgCMatrix gives the dense result", {
  skip_if_not_installed("Matrix")
  set.seed(7)
  dense <- matrix(rbinom(30 * 7, 1, 0.4) * rpois(30 * 7, 5), 30, 7,
                  dimnames = list(paste0("r", 1:30), paste0("c", 1:7)))
  dense[1:2, ] <- 1
  dense[, 1:2] <- dense[, 1:2] + 1
  sparse <- Matrix::Matrix(dense, sparse = TRUE)
  expect_s4_class(sparse, "dgCMatrix")
  for (fast in c(FALSE, TRUE)) {
    expect_identical(triples(sparse, fast = fast), triples(dense, fast = fast))
    expect_identical(columns(sparse, fast = fast), columns(dense, fast = fast))
    expect_identical(columns(sparse, margin = 1, fast = fast), columns(dense, margin = 1, fast = fast))
  }
})

test_that("top and min_abs_interaction select from the whole table, in walk order", {
  set.seed(3)
  y <- matrix(rpois(20 * 7, 4) + 1, 20, 7)
  all <- triples(y)
  strength <- abs(all$interaction_information)
  strongest <- sort(order(-strength)[1:5])
  expect_identical(triples(y, top = 5), `rownames<-`(all[strongest, ], NULL))
  kept <- strength >= 0.05
  expect_identical(triples(y, min_abs_interaction = 0.05), `rownames<-`(all[kept, ], NULL))
  expect_identical(triples(y, top = 1000), all)
})
