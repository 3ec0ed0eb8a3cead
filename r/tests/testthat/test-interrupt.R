test_that("an interrupt stops the engine and reaches R as an interrupt", {
  skip_on_os("windows")  # a forked helper sends the signal
  # The walk holds at its first progress until the interrupt reaches it
  # (INFODIV_TEST_HOLD), so that the interrupt finds it in the middle
  # however fast the machine.
  set.seed(8)
  x <- matrix(runif(60000 * 20) + 0.5, 60000, 20)
  marker <- tempfile()
  Sys.setenv(INFODIV_TEST_HOLD = marker, INFODIV_TEST_HOLD_PHASE = "triples")
  on.exit(Sys.unsetenv(c("INFODIV_TEST_HOLD", "INFODIV_TEST_HOLD_PHASE")))
  session <- Sys.getpid()
  helper <- parallel::mcparallel({
    while (!file.exists(marker)) Sys.sleep(0.01)
    tools::pskill(session, tools::SIGINT)
  })
  outcome <- tryCatch(triples(x, threads = 1), interrupt = function(e) "interrupted")
  parallel::mccollect(helper)
  expect_identical(outcome, "interrupted")
  Sys.unsetenv("INFODIV_TEST_HOLD")
  expect_identical(nrow(triples(x[1:50, 1:5])), 10L)
})
