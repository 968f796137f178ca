# Times one call of one model on the long-journey table, from a data frame or from the
# file; one call per process so that the peak memory around it is its own.
# Usage: Rscript bench/long.R LIB TABLE MODEL MODE [THREADS [THRESHOLD [CALLS]]]
#   MODEL heuristic|shapley|new_paths|markov1|markov3; MODE df|file
#   THREADS and THRESHOLD of the Markov models (default 4 and 0.05); CALLS > 1 times
#   repeated calls in the same process, one line each.
args <- commandArgs(trailingOnly = TRUE)
.libPaths(c(normalizePath(args[[1]]), .libPaths()))
library(Quorvex)
table <- args[[2]]; model <- args[[3]]; mode <- args[[4]]
from_file <- if (mode == "file") 1 else 0
nthreads <- if (length(args) >= 5) as.numeric(args[[5]]) else 4
threshold <- if (length(args) >= 6) as.numeric(args[[6]]) else 0.05
calls <- if (length(args) >= 7) as.integer(args[[7]]) else 1L
file <- paste0(table, ".csv")
df <- if (mode == "df") readRDS(paste0(table, ".rds")) else NULL
invisible(gc())
cols <- list("path", "total_conversions", "total_conversion_value")
fit <- list(vchannels = c("paid search", "organic search", "email", "display", "social",
                          "affiliate", "direct", "referral", "video", "push", "sms",
                          "podcast", "print", "radio", "tv", "outdoor", "partner",
                          "retargeting", "marketplace"),
            vindex = c(seq(0.05, 0.95, by = 0.05), 0.5))
call <- switch(model,
  heuristic = function() .Call("heuristic_models_R", from_file, file, df, "path",
                               "total_conversions", "total_conversion_value", ";", ">", 0, "",
                               0, 0),
  shapley = function() .Call("shapley_R", from_file, file, df, "path", "total_conversions",
                             "total_conversion_value", "total_null", ";", ">", 1, 0, 0, 0, "",
                             0),
  new_paths = function() .Call("new_paths_attribution_R", from_file, file, df, "path",
                               "total_conversions", "total_conversion_value", fit,
                               "vchannels", "vindex", ";", ">", 0, 0, "", 0),
  markov1 = function() .Call("markov_model_R", from_file, file, df, "path",
                             "total_conversions", "total_conversion_value", "", ";", ">", 0,
                             1, 0, 0, nthreads, 10, 1, threshold, 1.5, 0, 0, "", 0, 0),
  markov3 = function() .Call("markov_model_R", from_file, file, df, "path",
                             "total_conversions", "total_conversion_value", "", ";", ">", 0,
                             3, 0, 0, nthreads, 10, 1, threshold, 1.5, 0, 0, "", 0, 0))
settings <- if (startsWith(model, "markov")) sprintf(" %g threads, threshold %g", nthreads, threshold) else ""
for (i in seq_len(calls)) {
  t <- system.time(r <- call())[["elapsed"]]
  cat(sprintf("%-9s %-4s wall %.2f s%s\n", model, mode, t, settings))
}
