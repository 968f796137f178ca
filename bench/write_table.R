# Writes a benchmark path table as <out>.rds (the data frame) and <out>.csv (";"-separated,
# header first). Sourced by the table generators, run from the repository root.
write_path_table <- function(df, out) {
  saveRDS(df, paste0(out, ".rds"), compress = FALSE)
  writeLines(c("path;total_conversions;total_conversion_value;total_null",
               paste(df$path, df$total_conversions, df$total_conversion_value, df$total_null,
                     sep = ";")),
             paste0(out, ".csv"))
}
