# Times one heuristic_models_R call on the benchmark table.
# Usage: Rscript bench/heuristic.R LIB TABLE MODE OUTFILE
#   MODE df|file; OUTFILE "" returns vectors, else rows go to that file.
args <- commandArgs(trailingOnly = TRUE)
.libPaths(c(normalizePath(args[[1]]), .libPaths()))
library(Quorvex)
table <- args[[2]]; mode <- args[[3]]; out_file <- if (length(args) >= 4) args[[4]] else ""
if (mode == "df") {
  df <- readRDS(paste0(table, ".rds"))
  gc()
  t <- system.time(r <- .Call("heuristic_models_R", 0, "", df, "path", "total_conversions",
                              "total_conversion_value", ";", ">", 0, out_file, 0, 0))
} else {
  t <- system.time(r <- .Call("heuristic_models_R", 1, paste0(table, ".csv"), NULL, "path",
                              "total_conversions", "total_conversion_value", ";", ">", 0,
                              out_file, 0, 0))
}
cat(sprintf("heuristic %-4s %-7s wall %.2f s, rows returned %d\n", mode,
            if (nzchar(out_file)) "->file" else "vectors", t[["elapsed"]],
            length(r$vpath_channel)))
