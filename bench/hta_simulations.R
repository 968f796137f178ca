# Traffic-simulation model with many simulations: 52 periods x 5 channels, 2 traffic units
# per period and channel and 20 conversions per period, so that memory, not the
# simulations' work, is what grows with their number; about 8 touches a period over 100
# users keep nearly every journey to one channel, so that every simulation has a curve.
# With the curve: ROC, 20 thresholds.
# Usage: Rscript bench/hta_simulations.R LIB N_SIMULATIONS ROC
args <- commandArgs(trailingOnly = TRUE)
.libPaths(c(normalizePath(args[[1]]), .libPaths()))
library(Quorvex)
n_sim <- as.numeric(args[[2]])
roc <- as.numeric(args[[3]])
periods <- 52
channels <- 5
traffic <- matrix(2, periods, channels)
conversions <- rep(20, periods)
# The curve prints a line per simulation: to the null device, as capturing a million lines
# would cost more than the model.
sink(nullfile())
t <- system.time(r <- .Call("hta_model_R", conversions, numeric(0), traffic, 0.2,
                            rep(0.5, channels), rep(0.8, channels), 2, rep(0.1, channels),
                            n_sim, 1, roc, 0, 0.3, 20, 0))
sink()
cat(sprintf("hta_model_R 52 x 5, %s simulations, roc %d: %.1f s, conversions %.6f%s\n",
            format(n_sim, big.mark = ",", scientific = FALSE), roc, t[["elapsed"]],
            sum(unlist(r$conversions)), if (roc == 1) sprintf(", auc %.6f", r$auc) else ""))
