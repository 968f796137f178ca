# Traffic-simulation model: 52 periods, 8 channels, 10,000 traffic units per period and
# channel, 20 simulations; derived conversion rates, with or without the ROC curve.
# Usage: Rscript bench/hta.R LIB ROC
args <- commandArgs(trailingOnly = TRUE)
.libPaths(c(normalizePath(args[[1]]), .libPaths()))
library(Quorvex)
roc <- as.numeric(args[[2]])
periods <- 52
channels <- 8
traffic <- matrix(10000, periods, channels)
conversions <- rep(500, periods)
values <- rep(25000, periods)
p_effective <- seq(0.2, 0.5, length.out = channels)
p_carry_over <- rep(0.2, channels)
invisible(capture.output(
  t <- system.time(r <- .Call("hta_model_R", conversions, values, traffic, 0,
                              rep(0.5, channels), p_effective, 2, p_carry_over, 20, 1,
                              roc, 0, 0.3, 20, 0))))
cat(sprintf("hta_model_R 52 x 8 x 10,000, 20 simulations, roc %d: %.2f s\n", roc, t[["elapsed"]]))
