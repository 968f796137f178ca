# Shared fixtures of the R tests.

heuristic <- function(df = NULL, file = "", path = "path", conv = "conv", value = "",
                      col_sep = ",", path_sep = ">", verbose = 0, out_file = "",
                      zero = 0, name = 0, from_file = if (nzchar(file)) 1 else 0) {
  .Call("heuristic_models_R", from_file, file, df, path, conv, value,
        col_sep, path_sep, verbose, out_file, zero, name)
}

result_names <- c("vpath_id", "vpath_name", "vpath_channel", "vpath_chpos",
                  "vpath_attr_convs_first", "vpath_attr_value_first",
                  "vpath_attr_convs_last", "vpath_attr_value_last",
                  "vpath_attr_convs_linear", "vpath_attr_value_linear")

write_table <- function(lines) {
  f <- tempfile(fileext = ".csv")
  writeLines(lines, f)
  f
}

# A path table file removed when the calling test ends.
local_table <- function(lines, env = parent.frame()) {
  f <- write_table(lines)
  withr::defer(unlink(f), envir = env)
  f
}

# A name for an output file, removed when the calling test ends.
local_out <- function(env = parent.frame()) {
  f <- tempfile(fileext = ".csv")
  withr::defer(unlink(f), envir = env)
  f
}

# The exact bytes of a file, as one string.
read_bytes <- function(f) rawToChar(readBin(f, "raw", file.size(f)))

# Lines joined the way the touchpoint file ends every line.
lf <- function(...) paste0(c(...), "\n", collapse = "")

# The condition raised by expr, failing the test when there is none.
cpp_error <- function(expr) {
  e <- tryCatch({ expr; NULL }, error = function(e) e)
  if (is.null(e)) stop("expected an error, got none")
  e
}

# Path-table files with a count or value that does not parse, and the message (%s: the file).
bad_number_tables <- list(
  list(lines = c("path,conv", "a,x"), null = "", value = "",
       msg = "path table file '%s' line 2: column 'conv' holds 'x', not a number"),
  list(lines = c("path,conv,null", "a,1,?"), null = "null", value = "",
       msg = "path table file '%s' line 2: column 'null' holds '?', not a number"),
  list(lines = c("path,conv,value", "a,1,v"), null = "", value = "value",
       msg = "path table file '%s' line 2: column 'value' holds 'v', not a number"))

# Sets LC_NUMERIC to a locale other than "C" for the calling test; NULL when none exists.
local_other_numeric_locale <- function(env = parent.frame()) {
  old <- Sys.getlocale("LC_NUMERIC")
  withr::defer(suppressWarnings(Sys.setlocale("LC_NUMERIC", old)), envir = env)
  for (loc in c("de_DE.UTF-8", "fr_FR.UTF-8", "it_IT.UTF-8", "en_US.UTF-8",
                "C.UTF-8", "C.utf8")) {
    got <- suppressWarnings(Sys.setlocale("LC_NUMERIC", loc))
    if (nzchar(got) && Sys.getlocale("LC_NUMERIC") != "C") return(loc)
  }
  NULL
}

# The Markov model with small, fast defaults: two threads, ten sub-samples, a fixed seed.
markov <- function(df = NULL, file = "", path = "path", conv = "conv", value = "", null = "",
                   col_sep = ",", path_sep = ">", type = 0, order = 1, nsim = 20000,
                   max_step = 0, nthreads = 2, nsub = 10, seed = 1, threshold = 0.05,
                   growth = 1.5, verbose = 0, transition_only = 0, out_file = "", zero = 0,
                   name = 0, from_file = if (nzchar(file)) 1 else 0) {
  .Call("markov_model_R", from_file, file, df, path, conv, value, null, col_sep, path_sep,
        type, order, nsim, max_step, nthreads, nsub, seed, threshold, growth, verbose,
        transition_only, out_file, zero, name)
}

markov_names <- c("vchannels", "vindex", "vpath_id", "vpath_name", "vpath_channel",
                  "vpath_chpos", "vpath_attr_convs", "vpath_attr_value", "vattr_convs_loc",
                  "vattr_convs_glob", "vattr_value_glob", "vchannel_from_mtx",
                  "vchannel_to_mtx", "vtran_prob_mtx")

# Attribution of new paths with a fitted model's "vchannels" and "vindex".
new_paths <- function(df = NULL, model, file = "", path = "path", conv = "conv", value = "",
                      channels = "vchannels", index = "vindex", col_sep = ",",
                      path_sep = ">", zero = 0, name = 0, out_file = "",
                      from_file = if (nzchar(file)) 1 else 0) {
  .Call("new_paths_attribution_R", from_file, file, df, path, conv, value, model, channels,
        index, col_sep, path_sep, zero, name, out_file, 0)
}

new_paths_names <- markov_names[1:9]

# The Shapley model: exact method and index type 0 unless asked otherwise.
shapley <- function(df = NULL, file = "", path = "path", conv = "conv", value = "", null = "",
                    col_sep = ",", path_sep = ">", equal_split = 0, type = 0, zero = 0,
                    name = 0, out_file = "", unused = 0,
                    from_file = if (nzchar(file)) 1 else 0) {
  .Call("shapley_R", from_file, file, df, path, conv, value, null, col_sep, path_sep,
        equal_split, type, zero, name, out_file, unused)
}

shapley_names <- c("vchannels", "vindex", "vpath_id", "vpath_name", "vpath_channel",
                   "vpath_chpos", "vpath_attr_convs", "vpath_attr_value", "vattr_convs_loc",
                   "vattr_convs_glob", "vattr_value_glob")

# Lines that start a child R process with this package and these helpers loaded.
child_prelude <- function() {
  c(sprintf(".libPaths(%s)", paste(deparse(.libPaths()), collapse = "")),
    "suppressPackageStartupMessages(library(Quorvex))",
    sprintf("source(%s)", deparse(normalizePath(test_path("helper-quorvex.R")))))
}

rscript <- function() file.path(R.home("bin"), "Rscript")

# Runs `code` in a child Rscript, under an address-space limit (ulimit -v, in KB) when one
# is given. Returns its output lines, with the exit status as attribute "status".
run_child <- function(code, ulimit_kb = NULL) {
  script <- tempfile(fileext = ".R")
  on.exit(unlink(script))
  writeLines(c(child_prelude(), code), script)
  cmd <- paste(shQuote(rscript()), shQuote(script), "2>&1")
  if (!is.null(ulimit_kb)) cmd <- paste(sprintf("ulimit -v %.0f &&", ulimit_kb), cmd)
  out <- suppressWarnings(system2("bash", c("-c", shQuote(cmd)), stdout = TRUE))
  attr(out, "status") <- if (is.null(attr(out, "status"))) 0L else attr(out, "status")
  out
}

# Polls f() every 20 ms until it returns something other than NULL or FALSE, and returns
# that; fails after `timeout` seconds.
wait_for <- function(f, timeout) {
  deadline <- Sys.time() + timeout
  repeat {
    v <- f()
    if (!is.null(v) && !isFALSE(v)) return(v)
    if (Sys.time() > deadline) stop("timed out after ", timeout, " s")
    Sys.sleep(0.02)
  }
}

# The traffic-simulation model on a small three-period, two-channel setting.
hta <- function(conversions = c(5, 3, 4), values = numeric(0),
                traffic = matrix(c(30, 20, 40, 10, 25, 35), nrow = 3),
                rate = 0, p_converter = c(0.3, 0.3), p_effective = c(0.6, 0.8),
                delay_scale = 1, p_carry = c(0.2, 0.1), nsim = 5, seed = 1, roc = 0,
                roc_mode = 0, test_share = 0.3, thresholds = 10, verbose = 0) {
  .Call("hta_model_R", conversions, values, traffic, rate, p_converter, p_effective,
        delay_scale, p_carry, nsim, seed, roc, roc_mode, test_share, thresholds, verbose)
}

# The Markov order choice with small, fast defaults.
choose_order <- function(df = NULL, file = "", path = "path", conv = "conv", null = "null",
                         col_sep = ",", max_order = 3, path_sep = ">", thresholds = 10,
                         replicates = 5, test_share = 0.3, seed = 1, tolerance = 0.01,
                         auc_type = "auc-roc", verbose = 0,
                         from_file = if (nzchar(file)) 1 else 0) {
  .Call("choose_order_R", from_file, file, df, path, conv, null, col_sep, max_order, path_sep,
        thresholds, replicates, test_share, seed, tolerance, auc_type, verbose)
}

# Paths whose last channel tells conversion apart: "b" converts, "c" does not.
order_paths <- data.frame(path = c("a>b", "c>b", "a>c", "b>c", "b", "c"),
                          conv = c(30, 25, 2, 1, 20, 1), null = c(2, 3, 30, 28, 1, 25))

# The prediction driver with a small number of simulations.
regpred <- function(X, min_lag = 1, max_lag = -1, alpha = 0.1, nsim = 200, verbose = FALSE,
                    direction = "->", loss = "LS", models_given = FALSE, intercept = TRUE,
                    diff_flag = FALSE, models = list()) {
  .Call("regpred_R", X, min_lag, max_lag, alpha, nsim, verbose, direction, loss, models_given,
        intercept, diff_flag, models)
}

# y_t = 0.6 y_(t-1) + 2 x_t + noise, with two pure-noise regressors and a gap to predict.
lag1_series <- function(n = 200, gap = 150:160) {
  set.seed(42)
  x <- rnorm(n)
  y <- numeric(n)
  for (t in 2:n) y[t] <- 0.6 * y[t - 1] + 2 * x[t] + rnorm(1, sd = 0.3)
  y[gap] <- NA
  cbind(y, x, rnorm(n), rnorm(n))
}

# Starts `call` in a child R process after `setup`, sends it Ctrl-C once ready() is true
# (polled in the parent) and returns what the child wrote then, a line each: what the call
# gave ("interrupted" when the interrupt reached it) and each element of `after`, its values
# joined by blanks; with the seconds from the signal to those lines.
interrupt_when <- function(setup, call, after, ready) {
  dir <- withr::local_tempdir()
  pid_file <- file.path(dir, "pid")
  out <- file.path(dir, "out")
  script <- file.path(dir, "child.R")
  shown <- sprintf('paste(c(%s), collapse = " ")', after)
  writeLines(c(child_prelude(), setup,
    sprintf('writeLines(as.character(Sys.getpid()), %s)', deparse(pid_file)),
    sprintf('r <- tryCatch(%s, interrupt = function(e) "interrupted")', call),
    # written whole, then renamed, so that the parent never reads half of it
    sprintf('writeLines(c(as.character(r[[1]]), %s), %s)', paste(shown, collapse = ", "),
            deparse(paste0(out, ".part"))),
    sprintf('file.rename(%s, %s)', deparse(paste0(out, ".part")), deparse(out))),
    script)
  system2(rscript(), shQuote(script), wait = FALSE, stdout = FALSE, stderr = FALSE)
  pid <- wait_for(function() if (file.exists(pid_file)) as.integer(readLines(pid_file)), 60)
  withr::defer(tools::pskill(pid, tools::SIGKILL))
  wait_for(ready, 60)
  tools::pskill(pid, tools::SIGINT)
  sent <- Sys.time()
  lines <- wait_for(function() if (file.exists(out)) readLines(out), 30)
  list(lines = lines, seconds = as.numeric(difftime(Sys.time(), sent, units = "secs")))
}
