# The README example runner (tools/, not part of the built package): its verdict on small
# READMEs whose shown output does or does not match what their example prints.
runner <- normalizePath(test_path("..", "..", "tools", "run-readme-examples.R"), mustWork = FALSE)

run_readme <- function(lines) {
  dir <- withr::local_tempdir()
  writeLines(lines, file.path(dir, "README.md"))
  lib <- dirname(find.package("Quorvex"))
  out <- withr::with_dir(dir, suppressWarnings(system2(
    file.path(R.home("bin"), "Rscript"), c(shQuote(runner), shQuote(lib), "README.md"),
    stdout = TRUE, stderr = TRUE)))
  list(status = if (is.null(attr(out, "status"))) 0L else attr(out, "status"),
       text = paste(out, collapse = "\n"))
}

test_that("the runner passes output shown as printed and fails a difference, naming its line", {
  skip_if_not(file.exists(runner), "the runner is not in this tree")
  block <- function(code, ..., above = character(0))
    c("# T", "", above, "```r", code, "```", "", "Prints:", "", ...)
  cases <- list(
    list("fewer digits shown", block("pi", "    [1] 3.14"), NULL),
    list("blanks aside", block("data.frame(a = 1:2)", "      a", "    1 1", "    2   2"), NULL),
    list("a digit changed", block("pi", "    [1] 3.15"),
         "README.md line 9: shown\n    \\[1\\] 3.15\nbut printed"),
    list("a word changed", block("cat('a b\\n')", "    a c"), "line 9: shown"),
    list("dots skip printed lines",
         block("cat(1:5, sep = '\\n')", "    1", "    ... (5 in all)", "    5"), NULL),
    list("a line after the dots never printed", block("cat(1:5, sep = '\\n')", "    1", "    ...", "    7"),
         "line 11: shown\n    7\nbut no printed line after the skipped ones"),
    list("more printed than shown", block("cat('a\\nb\\n')", "    a"),
         "line 9: printed more than shown, from\n    b"),
    list("more shown than printed", block("cat('a\\n')", "    a", "    b"),
         "line 10: shown\n    b\nbut the example printed no more lines"),
    list("printed, none shown", c("# T", "", "```r", "1 + 1", "```", "", "# U"),
         "block at line 3, which shows no output: printed more than shown"),
    list("marked as not compared",
         block("runif(1)", "    [1] 2", above = "<!-- output not compared: unseeded -->"), NULL),
    list("an example that fails", block("stop('boom')", "    x"),
         "block at line 3 failed in\n  stop\\(\"boom\"\\)")
  )
  for (case in cases) {
    res <- run_readme(case[[2]])
    if (is.null(case[[3]])) {
      expect_equal(res$status, 0L, label = case[[1]], info = res$text)
    } else {
      expect_equal(res$status, 1L, label = case[[1]], info = res$text)
      expect_match(res$text, case[[3]], label = case[[1]])
    }
  }
})
