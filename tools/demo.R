# Heuristic attribution of the shipped sample path table: per-channel totals of first,
# last and linear touch.
args <- commandArgs(trailingOnly = TRUE)
lib <- if (length(args)) args[[1]] else ".lib"
.libPaths(c(normalizePath(lib), .libPaths()))
library(Quorvex)
file <- system.file("extdata", "sample_paths.csv", package = "Quorvex")
cat("path table:", file, "\n\n")
print(read.table(file, sep = ";", header = TRUE, stringsAsFactors = FALSE), right = FALSE)
r <- .Call("heuristic_models_R", 1, file, NULL, "path", "total_conversions",
           "total_conversion_value", ";", ">", 0, "", 0, 0)
totals <- aggregate(
  cbind(first_touch = r$vpath_attr_convs_first, last_touch = r$vpath_attr_convs_last,
        linear_touch = r$vpath_attr_convs_linear,
        linear_touch_value = r$vpath_attr_value_linear) ~ channel,
  data = data.frame(channel = r$vpath_channel, r[c("vpath_attr_convs_first",
                    "vpath_attr_convs_last", "vpath_attr_convs_linear",
                    "vpath_attr_value_linear")]),
  FUN = sum)
totals <- totals[order(-totals$linear_touch), ]
cat("\nconversions per channel:\n")
print(totals, row.names = FALSE, digits = 4)
cat(sprintf("\ntotal conversions: %g (each model shares out all of them)\n",
            sum(totals$first_touch)))
