# Runs every fenced ```r block of README.md, in order, in one fresh R session against the
# package installed in the library given as first argument (default .lib).
#
#   Rscript tools/run-readme-examples.R [lib] [readme]
#
# The quick start loads the package with library(Quorvex, lib.loc = "~/R/quorvex"). So that
# it runs as written, the blocks run in a child Rscript whose HOME is a fresh temporary
# folder holding R/quorvex, a link to the library under test; its working folder is a
# temporary one too. Indented blocks are output and are not run. The child's output goes
# to build/readme-examples.log; an error names the block by its line in the README.
args <- commandArgs(trailingOnly = TRUE)
lib <- if (length(args) >= 1) args[[1]] else ".lib"
readme <- if (length(args) >= 2) args[[2]] else "README.md"

# The fenced R blocks: their code and the README line of their opening fence.
readme_blocks <- function(file) {
  lines <- readLines(file, warn = FALSE, encoding = "UTF-8")
  starts <- grep("^```r[[:space:]]*$", lines)
  fences <- grep("^```", lines)
  lapply(starts, function(s) {
    e <- fences[fences > s][1]
    if (is.na(e)) stop(sprintf("%s:%d: the ```r block has no closing fence", file, s))
    list(line = s, code = if (e > s + 1) lines[(s + 1):(e - 1)] else character(0))
  })
}

if (Sys.getenv("QUORVEX_README_CHILD") == "") {
  if (!dir.exists(lib)) stop("no package library at ", lib, ": run make r-install first")
  readme <- normalizePath(readme)
  home <- tempfile("readme-home-")
  dir.create(file.path(home, "R"), recursive = TRUE)
  file.symlink(normalizePath(lib), file.path(home, "R", "quorvex"))
  dir.create("build", showWarnings = FALSE)
  log <- normalizePath(file.path("build", "readme-examples.log"), mustWork = FALSE)
  script <- normalizePath(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)[1]))
  status <- system2(file.path(R.home("bin"), "Rscript"), c(shQuote(script), shQuote(readme)),
                    stdout = log, stderr = log,
                    env = c(paste0("HOME=", shQuote(home)), "QUORVEX_README_CHILD=1",
                            "R_LIBS_USER=''"))
  unlink(home, recursive = TRUE)
  if (status != 0) {
    out <- readLines(log, warn = FALSE)
    cat(tail(out, 40), sep = "\n")
    cat(sprintf("README examples failed (full output in %s)\n", log))
    quit(status = 1)
  }
  n <- length(readme_blocks(readme))
  cat(sprintf("README examples: %d blocks ran (output in %s)\n", n, log))
} else {
  readme <- commandArgs(trailingOnly = TRUE)[[1]]
  blocks <- readme_blocks(readme)
  setwd(tempdir())
  for (b in blocks) {
    cat(sprintf("\n## %s line %d\n", basename(readme), b$line))
    exprs <- tryCatch(parse(text = b$code, keep.source = FALSE), error = function(e) {
      cat(sprintf("%s block at line %d does not parse: %s\n", basename(readme), b$line, conditionMessage(e)))
      quit(status = 1)
    })
    for (ex in exprs) {
      tryCatch({
        res <- withVisible(eval(ex, globalenv()))
        if (res$visible) print(res$value)
      }, error = function(e) {
        cat(sprintf("%s block at line %d failed in\n  %s\n%s: %s\n", basename(readme), b$line,
                    paste(deparse(ex), collapse = "\n  "), class(e)[1], conditionMessage(e)))
        quit(status = 1)
      })
    }
  }
  cat(sprintf("\n%d blocks ran\n", length(blocks)))
}
