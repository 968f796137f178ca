# A user interrupt (Ctrl-C, SIGINT) during a long call, sent to a child R process.

test_that("an interrupt ends a long simulation within two seconds and R lives on", {
  skip_if_not(file.exists("/proc/self/task"), "counts threads through /proc")
  dir <- withr::local_tempdir()
  ready <- file.path(dir, "ready")
  out <- file.path(dir, "out")
  script <- file.path(dir, "child.R")
  writeLines(c(child_prelude(),
    'df <- data.frame(path = c("a>b", "b"), conv = c(1, 1), null = c(0, 1))',
    'threads <- function() length(list.files("/proc/self/task"))',
    'before <- threads()',
    sprintf('writeLines(as.character(Sys.getpid()), %s)', deparse(ready)),
    # 2^32 - 1 walks on two threads: minutes of work unless the interrupt gets through
    'r <- tryCatch(markov(df, nsim = 4294967295, nthreads = 2, nsub = 1),',
    '              interrupt = function(e) "interrupted")',
    sprintf('cat(r[[1]], "\\n", file = %s)', deparse(out)),
    sprintf('cat("threads left", threads() - before, "\\n", file = %s, append = TRUE)',
            deparse(out)),
    'r <- markov(df)',
    sprintf('cat("usable", r$vchannels, "\\n", file = %s, append = TRUE)', deparse(out))),
    script)
  system2(rscript(), shQuote(script), wait = FALSE, stdout = FALSE, stderr = FALSE)
  pid <- wait_for(function() if (file.exists(ready)) as.integer(readLines(ready)), 60)
  withr::defer(tools::pskill(pid, tools::SIGKILL))
  Sys.sleep(0.5)  # well into the call
  tools::pskill(pid, tools::SIGINT)
  sent <- Sys.time()
  wait_for(function() file.exists(out) && length(readLines(out)) >= 1, 30)
  expect_lt(as.numeric(difftime(Sys.time(), sent, units = "secs")), 2)
  lines <- wait_for(function() {
    l <- if (file.exists(out)) readLines(out) else character(0)
    if (length(l) == 3) l
  }, 30)
  expect_identical(lines, c("interrupted ", "threads left 0 ", "usable a b "))
})
