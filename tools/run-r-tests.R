# Runs tests/testthat against the package installed in the library given as argument.
args <- commandArgs(trailingOnly = TRUE)
lib <- if (length(args)) args[[1]] else ".lib"
.libPaths(c(normalizePath(lib), .libPaths()))
suppressPackageStartupMessages(library(testthat))
library(Quorvex)
res <- as.data.frame(test_dir("tests/testthat", reporter = "summary", stop_on_failure = FALSE,
                              load_package = "none"))
failed <- sum(res$failed) + sum(res$error)
passed <- sum(res$nb) - sum(res$failed) - sum(res$skipped)
cat(sprintf("R tests: %d passed, %d failed, %d skipped\n", passed, failed, sum(res$skipped)))
if (failed > 0) quit(status = 1)
