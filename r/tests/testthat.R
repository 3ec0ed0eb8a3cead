library(testthat)
library(infodiv)

test_check("infodiv")
