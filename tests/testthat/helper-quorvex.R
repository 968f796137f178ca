# Shared fixtures of the R tests.

heuristic <- function(df = NULL, file = "", path = "path", conv = "conv", value = "",
                      col_sep = ",", path_sep = ">", verbose = 0, out_file = "",
                      zero = 0, name = 0) {
  .Call("heuristic_models_R", if (nzchar(file)) 1 else 0, file, df, path, conv, value,
        col_sep, path_sep, verbose, out_file, zero, name)
}

write_table <- function(lines) {
  f <- tempfile(fileext = ".csv")
  writeLines(lines, f)
  f
}
