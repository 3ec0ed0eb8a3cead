# What a call of the R package costs over the engine's own run on the same
# matrix (dense counts 1..100, a double matrix, read in place): the median
# wall time of triples() + columns() against the engine's two phases into
# sinks that keep nothing (the command line's run without its file
# writing), run alternately in one R process, exact and fast, on every core
# and on one thread.
#
#   Rscript bench/r_bench.R [REPS] [COLUMNSxROWS]     (the package installed)
#
# With "memory", the peak resident memory that columns(fast = TRUE) adds
# (VmHWM) for a 1,000 x 2,000 Matrix::dgCMatrix of 1 % density and for the
# same table as a dense double matrix, each in a fresh process.
args <- commandArgs(trailingOnly = TRUE)
peak_mib <- function() {
  status <- readLines("/proc/self/status")
  as.double(sub("[^0-9]*([0-9]+).*", "\\1", grep("^VmHWM:", status, value = TRUE))) / 1024
}
if (length(args) >= 1 && args[[1]] %in% c("memory", "sparse", "dense")) {
  if (args[[1]] == "memory") {
    for (form in c("sparse", "dense")) {
      system2(file.path(R.home("bin"), "Rscript"), c(shQuote(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE))), form))
    }
    quit(save = "no")
  }
  library(infodiv)
  set.seed(1)
  x <- Matrix::rsparsematrix(1000, 2000, density = 0.01, rand.x = function(n) as.double(sample(1:100, n, TRUE)))
  x[1:2, ] <- 1  # every column positive in two rows
  if (args[[1]] == "dense") x <- as.matrix(x)
  gc()
  before <- peak_mib()
  columns(x, fast = TRUE, threads = 1)
  cat(sprintf("%s input (%.1f MiB in R): columns() added %.1f MiB to the peak; the dense cells are %.1f MiB\n",
              args[[1]], as.double(object.size(x)) / 2^20, peak_mib() - before, 1000 * 2000 * 8 / 2^20))
  quit(save = "no")
}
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
