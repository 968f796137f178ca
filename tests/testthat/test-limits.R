# Settings too large for the process, tried in a child R process whose address space is
# capped at 4 GB, so the outcome does not depend on the machine's memory.

test_that("threads that cannot start and sizes that cannot fit are R errors; R lives on", {
  skip_if_not(file.exists("/bin/bash"), "needs bash for ulimit")
  out <- run_child(ulimit_kb = 4000000, c(
    'ab <- data.frame(path = c("a>b", "b"), conv = c(1, 0), null = c(0, 2))',
    'wide <- data.frame(path = paste0("c", 1:1000, collapse = ">"), conv = 1)',
    'say <- function(expr) cat(tryCatch({ expr; "no error" }, error = conditionMessage), "\\n")',
    'say(markov(ab, nthreads = 20000, nsub = 1, nsim = 20000))',
    'say(markov(ab, order = 1e6))',
    'say(markov(wide, nthreads = 65535, nsub = 100, nsim = 4e9))',
    'r <- markov(ab, null = "null", type = 1)',
    'cat("usable", r$vchannels, "\\n")'))
  expect_identical(attr(out, "status"), 0L)
  expect_length(out, 4)
  expect_match(out[1], paste0("^the worker threads could not be started: thread \\d+ of 20000 ",
                              "\\(nthreads\\) failed: .+ $"))
  expect_identical(out[2], paste(
    "order 1000000 (transition store of 500000000 states) asks for 16000000000 bytes, more",
    "than the 4096000000 bytes this process can use "))
  expect_match(out[3], paste0("^nthreads 65535 and nsub 100 \\(simulation counts of 1000 ",
                              "channels\\) asks for \\d+ bytes, more than the 4096000000 bytes"))
  expect_identical(out[4], "usable a b ")
})

test_that("a path's text is kept once for all its rows, however long the path", {
  # With a copy per row, 30,000 touchpoints of 4 bytes asked for 3.6 GB.
  skip_if_not(file.exists("/bin/bash"), "needs bash for ulimit")
  out <- run_child(ulimit_kb = 2000000, c(
    'p <- paste(rep(c("a", "b", "c"), length.out = 30000), collapse = " > ")',
    'df <- data.frame(path = p, conv = 1)',
    'h <- heuristic(df, name = 1)',
    'n <- new_paths(df, model = list(vchannels = "a", vindex = c(2, 1)), name = 1)',
    'cat(length(h$vpath_name), all(h$vpath_name == p), length(n$vpath_name),',
    '    all(n$vpath_name == p), h$vpath_channel[29999:30000], "\\n")'))
  expect_identical(attr(out, "status"), 0L)
  expect_identical(as.character(out), "30000 TRUE 30000 TRUE b c ")
})
