# Markov order choice: max_order, 10 replicates, 20 thresholds, on a path table with nulls.
# Usage: Rscript bench/choose_order.R LIB TABLE MAX_ORDER
args <- commandArgs(trailingOnly = TRUE)
.libPaths(c(normalizePath(args[[1]]), .libPaths()))
library(Quorvex)
df <- readRDS(paste0(args[[2]], ".rds"))
max_order <- as.numeric(args[[3]])
t <- system.time(r <- .Call("choose_order_R", 0, "", df, "path", "total_conversions",
                            "total_null", ",", max_order, ">", 20, 10, 0.3, 1, 0.01, "auc-roc", 0))
cat(sprintf("choose_order_R %s, max_order %d, 10 replicates, 20 thresholds: %.2f s, best %g\n",
            basename(args[[2]]), max_order, t[["elapsed"]], r$best_order))
