# Times one new_paths_attribution_R call on the benchmark table with a made-up fitted model
# (every channel but the last listed, so both fitted and default weights are used).
# Usage: Rscript bench/new_paths.R LIB TABLE MODE OUTFILE
#   MODE df|file; OUTFILE "" returns vectors, else rows go to that file.
args <- commandArgs(trailingOnly = TRUE)
.libPaths(c(normalizePath(args[[1]]), .libPaths()))
library(Quorvex)
table <- args[[2]]; mode <- args[[3]]; out_file <- if (length(args) >= 4) args[[4]] else ""
df <- if (mode == "df") readRDS(paste0(table, ".rds")) else NULL
channels <- c("paid search", "organic search", "email", "display", "social", "affiliate",
              "direct", "referral", "video")
model <- list(vchannels = channels, vindex = c(seq(0.1, 0.9, by = 0.1), 0.35))
invisible(gc())
t <- system.time(r <- .Call("new_paths_attribution_R", if (mode == "df") 0 else 1,
                            paste0(table, ".csv"), df, "path", "total_conversions",
                            "total_conversion_value", model, "vchannels", "vindex", ";", ">",
                            0, 0, out_file, 0))
cat(sprintf("new paths %-4s %-7s wall %.2f s, rows returned %d\n", mode,
            if (nzchar(out_file)) "->file" else "vectors", t[["elapsed"]],
            length(r$vpath_channel)))
