# Times one shapley_R call on a benchmark table from a data frame. One configuration per
# process so that the peak memory measured around it belongs to it alone.
# Usage: Rscript bench/shapley.R LIB TABLE EQUAL_SPLIT INDEX_TYPE
#   INDEX_TYPE 0 shares conversions and value; 1 to 4 use the nulls column.
args <- commandArgs(trailingOnly = TRUE)
.libPaths(c(normalizePath(args[[1]]), .libPaths()))
library(Quorvex)
table <- args[[2]]
equal_split <- as.numeric(args[[3]]); index_type <- as.numeric(args[[4]])
df <- readRDS(paste0(table, ".rds"))
invisible(gc())
t <- system.time(r <- .Call("shapley_R", 0, "", df, "path", "total_conversions",
                            "total_conversion_value", if (index_type == 0) "" else "total_null",
                            ";", ">", equal_split, index_type, 0, 0, "", 0))
cat(sprintf("shapley %-11s type %d, %s paths, %2d channels: wall %.2f s, rows returned %d\n",
            if (equal_split != 0) "equal split" else "exact", index_type,
            format(nrow(df), big.mark = ","), length(r$vchannels), t[["elapsed"]],
            length(r$vpath_channel)))
