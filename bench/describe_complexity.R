# Times describe_complexity_R on a path table at each order asked for, one call per
# order, in one process (its peak memory is that of the largest call).
# Usage: Rscript bench/describe_complexity.R LIB TABLE ORDER...
args <- commandArgs(trailingOnly = TRUE)
.libPaths(c(normalizePath(args[[1]]), .libPaths()))
library(Quorvex)
table <- args[[2]]
df <- readRDS(paste0(table, ".rds"))
invisible(gc())
count <- function(x) format(x, big.mark = ",", scientific = FALSE)
for (order in as.numeric(args[-(1:2)])) {
  t <- system.time(r <- .Call("describe_complexity_R", df, "path", order, ">"))[["elapsed"]]
  cat(sprintf("describe_complexity %s order %s: wall %.2f s, %s paths, %g channels, %s states, %s groups (largest %s)\n",
              basename(table), count(order), t, count(r$npaths), r$nchannels, count(r$nchannels_sim),
              count(length(r$group_channel_len)), count(max(0, r$group_channel_len))))
}
