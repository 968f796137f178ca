# Times markov_model_R on the benchmark table from a data frame. One configuration per
# process so that the peak memory measured around it belongs to it alone.
# Usage: Rscript bench/markov.R LIB TABLE ORDER INDEX_TYPE NTHREADS
args <- commandArgs(trailingOnly = TRUE)
.libPaths(c(normalizePath(args[[1]]), .libPaths()))
library(Quorvex)
table <- args[[2]]
order <- as.numeric(args[[3]]); index_type <- as.numeric(args[[4]])
nthreads <- as.numeric(args[[5]])
df <- readRDS(paste0(table, ".rds"))
invisible(gc())
markov <- function(index_type, transition_only = 0, verbose = 0, nsim = 0, nsub = 10)
  .Call("markov_model_R", 0, "", df, "path", "total_conversions", "total_conversion_value",
        if (index_type == 0) "" else "total_null", ";", ">", index_type, order, nsim, 0,
        nthreads, nsub, 1, 0.05, 1.5, verbose, transition_only, "", 0, 0)
elapsed <- function(expr) system.time(expr)[["elapsed"]]

# The benchmark settings: nsub 10, threshold 0.05, growth 1.5.
build <- elapsed(markov(index_type, transition_only = 1))
log <- character(0)
total <- elapsed(log <- capture.output(r <- markov(index_type, verbose = 1)))
targets <- grep("^Number of simulations", log, value = TRUE)
walks <- as.numeric(sub("^Number of simulations: ([0-9]+) .*", "\\1", targets[length(targets)]))

# Throughput: one long iteration (nsub 1 converges at once), minus the build.
long_walks <- 2e7
sim <- elapsed(markov(0, nsim = long_walks, nsub = 1)) - elapsed(markov(0, transition_only = 1))

cat(sprintf(paste("markov order %d type %d threads %d: call %.2f s (build %.2f s, %d iterations,",
                  "%s walks); %.2f M walks/s/thread\n"),
            order, index_type, nthreads, total, build, length(targets),
            format(walks, big.mark = ",", scientific = FALSE), long_walks / sim / nthreads / 1e6))
