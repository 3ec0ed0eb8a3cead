# What a call of the R package costs over the engine's own run on the same
# matrix (dense counts 1..100, a double matrix, read in place): the median
# wall time of triples() + columns() against the engine's two phases into
# sinks that keep nothing (the command line's run without its file
# writing), run alternately in one R process, exact and fast, on every core
# and on one thread.
#
#   Rscript bench/r_bench.R [REPS] [COLUMNSxROWS]     (the package installed)
args <- commandArgs(trailingOnly = TRUE)
reps <- if (length(args) >= 1) as.integer(args[[1]]) else 15L
shape <- as.integer(strsplit(if (length(args) >= 2) args[[2]] else "80x1000", "x")[[1]])
library(infodiv)
set.seed(shape[1])
x <- matrix(as.double(sample(1:100, shape[1] * shape[2], replace = TRUE)), shape[2], shape[1])

seconds <- function(work) {
  started <- Sys.time()  # microseconds, where proc.time() counts milliseconds
  work()
  as.double(Sys.time() - started, units = "secs")
}

cat(sprintf("%s columns x %s rows, %d repetitions, medians\n", shape[1], shape[2], reps))
cat("mode, threads | engine | call | overhead (medians) | paired median\n")
for (fast in c(FALSE, TRUE)) {
  for (threads in c(0L, 1L)) {
    engine <- numeric(reps)
    call <- numeric(reps)
    for (r in seq_len(reps)) {
      engine[r] <- seconds(function() infodiv:::.engine_discarding(x, fast, threads))
      call[r] <- seconds(function() {
        triples(x, fast = fast, threads = threads)
        columns(x, fast = fast, threads = threads)
      })
    }
    cat(sprintf("%s, %s | %.4f s | %.4f s | %+.1f %% | %+.1f %%\n", if (fast) "fast" else "exact",
                if (threads == 0L) "every core" else "1 thread", median(engine), median(call),
                100 * (median(call) / median(engine) - 1), 100 * median(call / engine - 1)))
  }
}
