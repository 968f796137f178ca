# Reconciliation of 4,000,000 per-path rows with made-up marketing-mix totals.
# Usage:
#   Rscript bench/combine_mta_mmm.R LIB prepare TABLE ROWS
#     the linear-touch rows of the heuristic model on TABLE (a path table .rds), stacked
#     with new path ids until there are 4,000,000, written to ROWS (.rds). Its own process,
#     so that the rows' making does not count in the peak memory of the timed call.
#   Rscript bench/combine_mta_mmm.R LIB run ROWS
#     times one combine_mta_mmm_R call on ROWS: MMM totals are the rows' channel totals
#     scaled by factors from 0.5 to 1.5 (fixed seed), every MTA weight 0.5.
args <- commandArgs(trailingOnly = TRUE)
.libPaths(c(normalizePath(args[[1]]), .libPaths()))
library(Quorvex)
n_rows <- 4000000L

if (args[[2]] == "prepare") {
  df <- readRDS(paste0(args[[3]], ".rds"))
  h <- .Call("heuristic_models_R", 0, "", df, "path", "total_conversions", "", ";", ">", 0,
             "", 0, 0)
  rm(df)
  copies <- ceiling(n_rows / length(h$vpath_id))
  step <- max(h$vpath_id) + 1
  rows <- list(path = rep(h$vpath_id, copies) + rep(step * (seq_len(copies) - 1),
                                                     each = length(h$vpath_id)),
               channel = rep(h$vpath_channel, copies),
               attribution = rep(h$vpath_attr_convs_linear, copies))
  rows <- lapply(rows, `[`, seq_len(n_rows))
  saveRDS(rows, args[[4]])
  cat(sprintf("wrote %s: %s rows (%d copies of %s heuristic rows), %s paths\n", args[[4]],
              format(n_rows, big.mark = ","), copies, format(length(h$vpath_id), big.mark = ","),
              format(length(unique(rows$path)), big.mark = ",")))
  quit()
}

mta <- readRDS(args[[3]])
totals <- tapply(mta$attribution, mta$channel, sum)
set.seed(20261216)
mmm <- list(channel = names(totals),
            attribution = as.vector(totals) * runif(length(totals), 0.5, 1.5))
weights <- list(channel = names(totals), mta_weight = rep(0.5, length(totals)))
invisible(gc())
t <- system.time(steps <- capture.output(
  r <- .Call("combine_mta_mmm_R", mta, mmm, weights, 1000, 0.01, 1)))[["elapsed"]]
cat(sprintf("combine_mta_mmm %s rows, %d channels: wall %.2f s, %d steps, last: %s\n",
            format(length(r$attribution), big.mark = ","), length(totals), t, length(steps),
            steps[length(steps)]))
