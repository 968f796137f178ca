ab <- data.frame(path = "a>b", conv = 2)

test_that("a missing column is an error naming it and the columns there are", {
  e <- cpp_error(heuristic(ab, conv = "nope"))
  expect_identical(conditionMessage(e), "the data frame has no column 'nope' (its columns: 'path', 'conv')")
  expect_identical(class(e), c("std::invalid_argument", "C++Error", "error", "condition"))
  expect_identical(names(unclass(e)), c("message", "call", "cppstack"))

  e <- cpp_error(heuristic(list("a", 1)))
  expect_identical(conditionMessage(e),
                   "the data frame has no names: it must be a named list, with column 'path'")
  wide <- as.data.frame(setNames(as.list(1:12), letters[1:12]))
  expect_identical(conditionMessage(cpp_error(heuristic(wide))), paste(
    "the data frame has no column 'path' (its columns: 'a', 'b', 'c', 'd', 'e', 'f', 'g',",
    "'h', 'i', 'j', ...)"))
  # a byte-order mark left in a name by read.csv(..., check.names = FALSE)
  marked <- setNames(ab, c("\ufeffpath", "conv"))
  expect_identical(conditionMessage(cpp_error(heuristic(marked))),
                   "the data frame has no column 'path' (its columns: '<BOM>path', 'conv')")
})

test_that("arguments and columns of the wrong shape or type are refused, naming them", {
  mta <- list(path = 1, channel = "a", attribution = 1)
  cases <- list(
    list(call = quote(heuristic(ab, verbose = c(1, 1))),
         msg = "argument 'verbose' must be a single value, not 2 values"),
    list(call = quote(heuristic(ab, from_file = numeric(0))),
         msg = "argument 'from_file' must be a single value, not 0 values"),
    list(call = quote(heuristic(ab, col_sep = c(",", ";"))),
         msg = "argument 'col_sep' must be a single value, not 2 values"),
    list(call = quote(heuristic(ab, out_file = character(0))),
         msg = "argument 'out_file' must be a single value, not 0 values"),
    list(call = quote(heuristic(ab, zero = "1")),
         msg = "argument 'emit_zero_paths' must be a number, not a character vector"),
    list(call = quote(heuristic(ab, verbose = NULL)),
         msg = "argument 'verbose' must be a number, not NULL"),
    list(call = quote(heuristic(ab, from_file = sum)),
         msg = "argument 'from_file' must be a number, not a function"),
    list(call = quote(heuristic(ab, conv = list("conv"))),
         msg = "argument 'col_conv' must be a single text, not a list"),
    list(call = quote(heuristic(ab, path = NULL)),
         msg = "argument 'col_path' must be a single text, not NULL"),
    list(call = quote(heuristic(ab, file = list("x"))),
         msg = "argument 'file' must be a single text, not a list"),
    list(call = quote(heuristic(list(path = list("a"), conv = 1))),
         msg = "column 'path' must be a character vector, not a list"),
    list(call = quote(heuristic(list(path = "a", conv = "1"))),
         msg = "column 'conv' must be a numeric vector, not a character vector"),
    list(call = quote(heuristic(list(path = "a", conv = list(1)))),
         msg = "column 'conv' must be a numeric vector, not a list"),
    list(call = quote(heuristic(list(path = "a", conv = 1, v = "2"), value = "v")),
         msg = "column 'v' must be a numeric vector, not a character vector"),
    list(call = quote(markov(list(path = "a", conv = 1, n = "0"), null = "n")),
         msg = "column 'n' must be a numeric vector, not a character vector"),
    list(call = quote(markov(ab, null = 1:2)),
         msg = "argument 'col_null' must be a single value, not 2 values"),
    list(call = quote(markov(ab, threshold = "0.05")),
         msg = "argument 'conv_threshold' must be a number, not a character vector"),
    list(call = quote(shapley(ab, out_file = list())),
         msg = "argument 'out_file' must be a single text, not a list"),
    list(call = quote(shapley(ab, unused = "x")),
         msg = "argument 'unused' must be a number, not a character vector"),
    list(call = quote(new_paths(ab, model = list(vchannels = "a", vindex = c(1, 1)),
                                channels = list("vchannels"))),
         msg = "argument 'channels_name' must be a single text, not a list"),
    list(call = quote(new_paths(ab, model = list(vchannels = "a", vindex = c(1, 1)),
                                index = c("vindex", "x"))),
         msg = "argument 'index_name' must be a single value, not 2 values"),
    list(call = quote(new_paths(ab, model = list(vchannels = list("a"), vindex = c(1, 1)))),
         msg = "model element 'vchannels' must be a character vector, not a list"),
    list(call = quote(new_paths(ab, model = list(vchannels = "a", vindex = c("1", "1")))),
         msg = "model element 'vindex' must be a numeric vector, not a character vector"),
    list(call = quote(choose_order(order_paths, auc_type = list("auc-roc"))),
         msg = "argument 'auc_type' must be a single text, not a list"),
    list(call = quote(choose_order(order_paths, test_share = "0.3")),
         msg = "argument 'test_share' must be a number, not a character vector"),
    list(call = quote(hta(p_effective = list(0.6, 0.8))),
         msg = "argument 'p_effective' must be a numeric vector, not a list"),
    list(call = quote(hta(conversions = c("5", "3", "4"))),
         msg = "argument 'conversions_per_period' must be a numeric vector, not a character vector"),
    list(call = quote(.Call("combine_mta_mmm_R", mta, list(channel = "a", attribution = 1),
                            list(channel = "a", mta_weight = 1), 100, "0", 0)),
         msg = "argument 'tol' must be a number, not a character vector"))
  for (cs in cases) {
    e <- cpp_error(eval(cs$call))
    expect_identical(conditionMessage(e), cs$msg, label = deparse(cs$call))
    expect_identical(class(e), c("std::invalid_argument", "C++Error", "error", "condition"),
                     label = deparse(cs$call))
  }
})

test_that("every type read as numbers or text before still is", {
  df <- data.frame(path = "a>b", conv = 2)
  want <- heuristic(df)
  expect_identical(heuristic(df, verbose = FALSE, zero = 0L, from_file = as.raw(0)), want)
  expect_identical(heuristic(df, name = matrix(0)), want)
  expect_identical(heuristic(list(path = "a>b", conv = TRUE))$vpath_attr_convs_first, c(1, 0))
  expect_identical(heuristic(list(path = "a>b", conv = 2L)), want)
  expect_identical(heuristic(df, path = as.name("path")), want)
  expect_identical(heuristic(list(path = factor("a>b"), conv = 2)), want)
  expect_identical(heuristic(list(`1` = "a>b", conv = 2), path = 1), want)
})

test_that("text arguments accept numbers and logicals as their text", {
  expect_identical(heuristic(data.frame(path = "a1b", conv = 1), path_sep = 1)$vpath_channel,
                   c("a", "b"))
  expect_identical(heuristic(data.frame(path = "aTRUEb", conv = 1), col_sep = TRUE)$vpath_channel,
                   "aTRUEb")
  # a logical path separator is its text, "TRUE": more than one character
  expect_match(conditionMessage(cpp_error(heuristic(data.frame(path = "a", conv = 1),
                                                    path_sep = TRUE))),
               "argument 'path_sep' must be one character, not 'TRUE'", fixed = TRUE)
})

test_that("an NA text argument is refused, naming it, and writes no file called NA", {
  df <- data.frame(path = "a>b", conv = 1)
  withr::local_dir(withr::local_tempdir())
  cases <- list(
    list(quote(heuristic(df, out_file = NA_character_)), "out_file"),
    list(quote(heuristic(df, col_sep = NA)), "col_sep"),
    list(quote(heuristic(df, path_sep = NA_character_)), "path_sep"),
    list(quote(heuristic(df, path = NA_character_)), "col_path"),
    list(quote(heuristic(df, file = NA_character_, from_file = 1)), "file"),
    list(quote(markov(df, null = NA_character_)), "col_null"),
    list(quote(choose_order(df, auc_type = NA_character_)), "auc_type"),
    list(quote(regpred(cbind(1:20, 1:20), direction = NA_character_)), "direction"))
  for (case in cases) {
    expect_match(conditionMessage(cpp_error(eval(case[[1]]))),
                 sprintf("argument '%s' is NA: give a text", case[[2]]), fixed = TRUE,
                 info = deparse(case[[1]]))
  }
  expect_identical(list.files(), character(0))
})

test_that("flags count as set only at 1, the input-file flag at any non-zero value", {
  file <- local_table(c("path,conv", "f,1"))
  df <- data.frame(path = "d", conv = 1)
  for (from_file in list(1, 2, -1, TRUE, 0.5, 0)) {
    want <- if (as.integer(from_file) != 0) "f" else "d"
    expect_identical(heuristic(df, file = file, from_file = from_file)$vpath_channel, want)
  }
  for (name in list(1, TRUE, 1.9, 2, 0)) {
    set <- as.integer(name) == 1
    expect_identical(heuristic(df, name = name)$vpath_name, if (set) "d" else character(0))
  }
  # beyond the integer range a flag is unset, without a warning about NAs never given
  ab <- data.frame(path = c("a>b", "b"), conv = c(1, 0))
  for (v in c(3e9, -3e9, 4294967297)) {
    for (flag in c("zero", "name", "verbose")) {
      for (run in list(heuristic, function(...) markov(..., type = 1))) {
        args <- setNames(list(ab, v), c("df", flag))
        expect_identical(expect_silent(do.call(run, args)), run(ab), label = paste(flag, v))
      }
    }
  }
})

test_that("the data-frame argument is ignored when reading a file", {
  file <- local_table(c("path,conv", "f,1"))
  for (df in list(NULL, 5, "text", list(1, 2))) {
    expect_identical(heuristic(df, file = file)$vpath_channel, "f")
  }
})

test_that("calls leave the numeric locale at C, even when they fail", {
  loc <- local_other_numeric_locale()
  if (is.null(loc)) skip("no locale other than C is available")
  value_file <- local_table(c("path,conv,value", "a,1,7.5"))
  expect_equal(heuristic(file = value_file, value = "value")$vpath_attr_value_first, 7.5)
  expect_identical(Sys.getlocale("LC_NUMERIC"), "C")

  suppressWarnings(Sys.setlocale("LC_NUMERIC", loc))
  expect_error(heuristic(ab, conv = "nope"))
  expect_identical(Sys.getlocale("LC_NUMERIC"), "C")

  suppressWarnings(Sys.setlocale("LC_NUMERIC", loc))
  expect_error(heuristic(ab, verbose = c(1, 1)))
  expect_identical(Sys.getlocale("LC_NUMERIC"), "C")
})

test_that("calls survive a garbage collection at every allocation", {
  df <- data.frame(path = c("a > b", "c"), conv = c(2, 1), value = c(4, 1))
  gctorture(TRUE)
  r <- tryCatch(heuristic(df, value = "value", name = 1), finally = gctorture(FALSE))
  gctorture(TRUE)
  e <- tryCatch(cpp_error(heuristic(df, conv = "nope")), finally = gctorture(FALSE))
  expect_identical(r$vpath_name, c("a > b", "a > b", "c"))
  expect_identical(r$vpath_channel, c("a", "b", "c"))
  expect_equal(r$vpath_attr_value_linear, c(2, 2, 1))
  expect_identical(conditionMessage(e),
                   "the data frame has no column 'nope' (its columns: 'path', 'conv', 'value')")
})

test_that("a call with the wrong number of arguments is R's own error, not a crash", {
  entries <- c(heuristic_models_R = 12, markov_model_R = 23, shapley_R = 15,
               new_paths_attribution_R = 15)
  for (name in names(entries)) {
    for (n in c(0, 1, entries[[name]] - 1, entries[[name]] + 1)) {
      e <- cpp_error(do.call(.Call, c(list(name), as.list(numeric(n)))))
      expect_identical(conditionMessage(e),
                       sprintf("Incorrect number of arguments (%d), expecting %d for '%s'",
                               n, entries[[name]], name))
    }
  }
})

# Every model that writes a file, reading the table from `file` and writing `out`.
file_models <- list(
  heuristic = function(file, out) heuristic(file = file, out_file = out),
  markov_totals = function(file, out) markov(file = file, out_file = out),
  markov_rows = function(file, out) markov(file = file, out_file = out, type = 1),
  shapley_totals = function(file, out) shapley(file = file, out_file = out),
  shapley_rows = function(file, out) shapley(file = file, out_file = out, type = 1),
  new_paths = function(file, out) new_paths(file = file, out_file = out,
                                            model = list(vchannels = "a", vindex = c(1, 1))))

test_that("no model writes over its input file or loses its output unnoticed", {
  lines <- c("path,conv", "a>b,1", "b,2")
  file <- local_table(lines)
  link <- local_out()
  file.symlink(file, link)
  missing <- file.path(tempdir(), "no-such-dir", "out.csv")
  for (name in names(file_models)) {
    run <- file_models[[name]]
    e <- cpp_error(run(file, link))
    expect_match(conditionMessage(e), "^out_file '.*' is the input file", label = name)
    expect_identical(readLines(file), lines, label = name)
    expect_identical(conditionMessage(cpp_error(run(file, missing))),
                     sprintf("could not open the output file '%s' for writing: no such folder '%s'",
                             missing, dirname(missing)),
                     label = name)
    if (file.exists("/dev/full")) {
      expect_identical(conditionMessage(cpp_error(run(file, "/dev/full"))),
                       "could not write the output file '/dev/full'", label = name)
    }
  }
})

test_that("an output file that cannot be opened is refused before the work, saying why", {
  file <- local_table(c("path,conv", "a>b,1", "b,2"))
  dir <- withr::local_tempdir()
  old <- file.path(dir, "old.csv")
  writeLines("old", old)
  cases <- list(
    list(out = dir, why = "it is a folder"),
    list(out = file.path(dir, "no", "out.csv"),
         why = sprintf("no such folder '%s'", file.path(dir, "no"))),
    list(out = file.path(old, "out.csv"),
         why = "a part of its name before a '/' is a file, not a folder"))
  for (name in names(file_models)) {
    for (cs in cases) {
      e <- cpp_error(file_models[[name]](file, cs$out))
      expect_identical(conditionMessage(e),
                       sprintf("could not open the output file '%s' for writing: %s", cs$out,
                               cs$why), label = name)
      expect_identical(class(e)[1], "std::runtime_error", label = name)
    }
  }
  # a Markov fit prints its heading as its work starts: the refusal comes first
  printed <- capture.output(e <- cpp_error(markov(file = file, out_file = dir, verbose = 1,
                                                  type = 1, nsim = 1e6)))
  expect_match(conditionMessage(e), "it is a folder$")
  expect_length(printed, 0)
  # the probe neither cuts off an existing file nor leaves one behind
  expect_identical(readLines(old), "old")
  expect_identical(list.files(dir, all.files = TRUE, no.. = TRUE), "old.csv")
  # transition_only writes no file: its out_file is not looked at, the input file's name too
  expect_silent(markov(file = file, out_file = dir, transition_only = 1))
  before <- read_bytes(file)
  expect_identical(markov(file = file, out_file = file, transition_only = 1),
                   markov(file = file, transition_only = 1))
  expect_identical(read_bytes(file), before)

  skip_if(Sys.info()[["effective_user"]] == "root", "root may write anywhere")
  locked <- withr::local_tempdir()
  Sys.chmod(old, "0444")
  Sys.chmod(locked, "0555")
  withr::defer(Sys.chmod(locked, "0755"))
  for (cs in list(list(out = old, why = "no permission to write it"),
                  list(out = file.path(locked, "out.csv"),
                       why = sprintf("no permission to make a file in folder '%s'", locked)))) {
    e <- cpp_error(heuristic(file = file, out_file = cs$out))
    expect_identical(conditionMessage(e),
                     sprintf("could not open the output file '%s' for writing: %s", cs$out,
                             cs$why))
  }
  expect_identical(readLines(old), "old")
})

test_that("a file name given as a number or another non-text is refused, naming the argument", {
  df <- data.frame(path = "a>b", conv = 1)
  withr::local_dir(withr::local_tempdir())
  cases <- list(
    list(quote(heuristic(df, out_file = 0)), "out_file", "a numeric vector"),
    list(quote(heuristic(df, out_file = 1L)), "out_file", "an integer vector"),
    list(quote(heuristic(df, out_file = FALSE)), "out_file", "a logical vector"),
    list(quote(heuristic(df, out_file = factor("out.csv"))), "out_file", "a factor"),
    list(quote(markov(df, out_file = 0)), "out_file", "a numeric vector"),
    list(quote(shapley(df, out_file = 0)), "out_file", "a numeric vector"),
    list(quote(heuristic(df, file = 1, from_file = 1)), "file", "a numeric vector"),
    list(quote(heuristic(df, file = 0, from_file = 0)), "file", "a numeric vector"))
  for (cs in cases) {
    expect_identical(conditionMessage(cpp_error(eval(cs[[1]]))),
                     sprintf("argument '%s' must be a single text (a file name), not %s",
                             cs[[2]], cs[[3]]), info = deparse(cs[[1]]))
  }
  expect_identical(list.files(), character(0))
})

test_that("separators must start with a one-byte character", {
  df <- data.frame(path = "a→b", conv = 1)
  calls <- list(
    quote(heuristic(df, path_sep = "→")), quote(heuristic(df, col_sep = "→")),
    quote(markov(df, path_sep = "→")), quote(shapley(df, col_sep = "é;")),
    quote(new_paths(df, model = list(vchannels = "a", vindex = c(1, 1)), path_sep = "→")))
  for (cl in calls) {
    e <- cpp_error(eval(cl))
    arg <- if (grepl("col_sep", paste(deparse(cl), collapse = ""))) "col_sep" else "path_sep"
    expect_match(conditionMessage(e), paste0("^argument '", arg, "' must start with a one-byte ",
                                             "character"), label = deparse(cl))
  }
  # a column separator splits on its first character, the rest is ignored
  file <- local_table(c("path;→conv", "a;1"))
  expect_identical(heuristic(file = file, conv = "→conv", col_sep = ";→")$vpath_channel, "a")
})

test_that("a path separator of more than one character is refused, suggesting one", {
  df <- data.frame(path = c("a > b", "b"), conv = c(1, 2), null = c(1, 1))
  fit <- list(vchannels = c("a", "b"), vindex = c(0.5, 0.5, 1))
  entries <- list(
    heuristic = function(sep) heuristic(df, path_sep = sep),
    markov = function(sep) markov(df, path_sep = sep),
    shapley = function(sep) shapley(df, path_sep = sep),
    new_paths = function(sep) new_paths(df, model = fit, path_sep = sep),
    choose_order = function(sep) choose_order(order_paths, max_order = 1, path_sep = sep),
    describe_complexity = function(sep) .Call("describe_complexity_R", df, "path", 1, sep))
  trimmed <- "(blanks around channel names are trimmed)"
  other <- ", writing the paths with it, or another that no channel name holds"
  cases <- list(
    list(sep = " > ", use = paste('">"', trimmed)),
    list(sep = ">  ", use = paste('">"', trimmed)),
    list(sep = " |", use = paste('"|"', trimmed)),
    list(sep = "->", use = paste0('">"', other)),
    list(sep = ">>", use = paste0('">"', other)),
    list(sep = "  ", use = paste0('">"', other)),
    list(sep = "b\u2192", use = paste0('">"', other)))
  for (entry in names(entries)) {
    arg <- if (entry == "describe_complexity") "sep" else "path_sep"
    for (cs in cases) {
      e <- cpp_error(entries[[entry]](cs$sep))
      expect_identical(conditionMessage(e), sprintf(
        "argument '%s' must be one character, not '%s': paths are split on a single character; use %s",
        arg, cs$sep, cs$use), label = paste(entry, cs$sep))
      expect_identical(class(e)[1], "std::invalid_argument", label = paste(entry, cs$sep))
    }
    # one character, or none, is taken as before
    expect_no_error(entries[[entry]](">"))
    expect_no_error(entries[[entry]](""))
  }
  expect_identical(heuristic(df, path_sep = ">")$vpath_channel, c("a", "b", "b"))
  expect_identical(heuristic(df, path_sep = "")$vpath_channel, c("a > b", "b"))
})

test_that("sizes, counts, orders and limits outside 0 to 4294967295 are refused, naming the value", {
  ab <- data.frame(path = c("a>b", "b"), conv = c(1, 0), null = c(0, 2))
  mta <- list(path = 1, channel = "a", attribution = 1)
  calls <- list(
    nthreads = function(v) markov(ab, nthreads = v), order = function(v) markov(ab, order = v),
    nsim = function(v) markov(ab, nsim = v), max_step = function(v) markov(ab, max_step = v),
    nsub = function(v) markov(ab, nsub = v), index_type = function(v) markov(ab, type = v),
    index_type = function(v) shapley(ab, type = v),
    max_order = function(v) choose_order(ab, max_order = v),
    n_thresholds = function(v) choose_order(ab, thresholds = v),
    n_replicates = function(v) choose_order(ab, replicates = v),
    n_simulations = function(v) hta(nsim = v), n_thresholds = function(v) hta(thresholds = v),
    max_steps = function(v) .Call("combine_mta_mmm_R", mta, list(channel = "a", attribution = 1),
                                  list(channel = "a", mta_weight = 1), v, 0, 0))
  # 2^32 used to arrive as 0 and 5e9 as 705032704
  bad <- list(list(NA, "NA"), list(NaN, "NaN"), list(Inf, "Inf"), list(-Inf, "-Inf"),
              list(-1, "-1"), list(2^32, "4294967296"), list(5e9, "5000000000"),
              list(1e308, "1e+308"), list(NA_integer_, "NA"))
  for (i in seq_along(calls)) {
    for (b in bad) {
      e <- cpp_error(calls[[i]](b[[1]]))
      expect_identical(conditionMessage(e), sprintf(
        "argument '%s' must be a whole number from 0 to 4294967295, not %s", names(calls)[i],
        b[[2]]), label = paste(names(calls)[i], b[[2]]))
      expect_identical(class(e)[1], "std::invalid_argument")
    }
  }
})

test_that("seeds and flags keep their wrapping rule and refuse only NA, NaN and infinities", {
  ab <- data.frame(path = c("a>b", "b"), conv = c(1, 0), null = c(0, 2))
  cases <- list(
    list(call = quote(markov(ab, seed = NA)), arg = "seed"),
    list(call = quote(hta(seed = Inf)), arg = "seed"),
    list(call = quote(shapley(ab, equal_split = NA)), arg = "equal_split"),
    list(call = quote(shapley(ab, zero = NaN)), arg = "emit_zero_paths"),
    list(call = quote(new_paths(ab, model = list(vchannels = "a", vindex = c(1, 1)), name = NA)),
         arg = "emit_path_name"))
  for (cs in cases) {
    e <- cpp_error(eval(cs$call))
    expect_identical(conditionMessage(e), sprintf(
      "argument '%s' must be a number, not NA, NaN or infinite", cs$arg), label = deparse(cs$call))
    expect_identical(class(e)[1], "std::invalid_argument")
  }
  # -1 and 4294967295 ask for a random seed; 2^32 is seed 0; flags are taken modulo 2^32
  expect_identical(markov(ab, seed = -1)$vchannels, c("a", "b"))
  expect_identical(markov(ab, seed = 2^32), markov(ab, seed = 0))
  expect_identical(shapley(ab, type = 1, zero = 2^32 + 1), shapley(ab, type = 1, zero = 1))
})

test_that("a factor or integer64 where numbers are expected is refused, naming the argument or column", {
  ab <- data.frame(path = c("a>b", "b"), conv = c(1, 0), null = c(0, 2), value = c(3, 4))
  # factor(c(10, 5, 8)) has level codes 3, 1, 2; an integer64 (bit64, data.table::fread)
  # keeps each count's 64 bits where a double would be: both used to be read as numbers
  as_integer64 <- function(x) {
    bits <- as.vector(rbind(as.integer(trunc(x)), 0L))
    structure(readBin(writeBin(bits, raw(), endian = "little"), "double", length(x),
                      endian = "little"), class = "integer64")
  }
  coders <- list(
    list(f = factor, msg = paste("is a factor, not numbers: its level codes would be read;",
                                 "convert it with as.numeric(as.character(...))")),
    list(f = as_integer64, msg = paste("is of class integer64, not numbers: its bit patterns",
                                       "would be read as doubles; convert it with",
                                       "as.numeric(...)")))
  fab <- function(col) { d <- ab; d[[col]] <- f(d[[col]]); d }
  combine <- function(mta = list(path = c(1, 1), channel = c("a", "b"), attribution = c(1, 1)),
                      mmm = list(channel = c("a", "b"), attribution = c(1, 1)),
                      w = list(channel = c("a", "b"), mta_weight = c(0.5, 0.5)), tol = 0) {
    .Call("combine_mta_mmm_R", mta, mmm, w, 5, tol, 0)
  }
  cases <- list(
    list(quote(heuristic(fab("conv"))), "column 'conv'"),
    list(quote(heuristic(fab("value"), value = "value")), "column 'value'"),
    list(quote(markov(fab("null"), null = "null", type = 1)), "column 'null'"),
    list(quote(markov(ab, nthreads = f(2))), "argument 'nthreads'"),
    list(quote(markov(ab, threshold = f(0.05))), "argument 'conv_threshold'"),
    list(quote(shapley(fab("conv"))), "column 'conv'"),
    list(quote(shapley(ab, type = f(1))), "argument 'index_type'"),
    list(quote(new_paths(ab, model = list(vchannels = "a", vindex = f(c(2, 1))))),
         "model element 'vindex'"),
    list(quote(choose_order(fab("null"))), "column 'null'"),
    list(quote(choose_order(ab, max_order = f(2))), "argument 'max_order'"),
    list(quote(hta(conversions = f(c(10, 5, 8)))), "argument 'conversions_per_period'"),
    list(quote(hta(traffic = ftraffic)), "argument 'traffic'"),
    list(quote(hta(values = f(c(1, 2, 3)))), "argument 'value_per_period'"),
    list(quote(hta(p_effective = f(c(0.6, 0.8)))), "argument 'p_effective'"),
    list(quote(hta(rate = f(0.1))), "argument 'conversion_rate'"),
    list(quote(hta(seed = f(1))), "argument 'seed'"),
    list(quote(combine(mta = list(path = f(c(10, 5)), channel = c("a", "b"),
                                  attribution = c(1, 1)))), "mta element 'path'"),
    list(quote(combine(mta = list(path = c(1, 1), channel = c("a", "b"),
                                  attribution = f(c(1, 2))))), "mta element 'attribution'"),
    list(quote(combine(mmm = list(channel = c("a", "b"), attribution = f(c(1, 2))))),
         "mmm element 'attribution'"),
    list(quote(combine(w = list(channel = c("a", "b"), mta_weight = f(c(0, 1))))),
         "weights element 'mta_weight'"),
    list(quote(combine(tol = f(1))), "argument 'tol'"),
    list(quote(complexity(data.frame(path = "a>b"), "path", f(2), ">")), "argument 'order'"))
  complexity <- function(...) .Call("describe_complexity_R", ...)
  for (coder in coders) {
    f <- coder$f
    ftraffic <- f(c(30, 20, 40, 10, 25, 35))
    dim(ftraffic) <- c(3L, 2L)
    for (cs in cases) {
      e <- cpp_error(eval(cs[[1]]))
      expect_identical(conditionMessage(e), paste(cs[[2]], coder$msg), label = deparse(cs[[1]]))
      expect_identical(class(e)[1], "std::invalid_argument")
    }
  }
  # factor path and channel texts still read as their labels
  f <- factor
  fp <- data.frame(path = f(c("a>b", "b")), conv = c(1, 2))
  expect_identical(shapley(fp)$vattr_convs_glob, shapley(data.frame(path = c("a>b", "b"),
                                                                    conv = c(1, 2)))$vattr_convs_glob)
})

test_that("text goes in and out as UTF-8", {
  latin <- iconv("café>thé", "UTF-8", "latin1")
  expect_identical(Encoding(latin), "latin1")
  df <- data.frame(path = latin, conv = 1)
  for (r in list(heuristic(df, name = 1), markov(df, type = 1, name = 1),
                 shapley(df, type = 1, name = 1))) {
    expect_identical(r$vpath_channel, c("café", "thé"))
    expect_identical(Encoding(r$vpath_channel), c("UTF-8", "UTF-8"))
    expect_identical(r$vpath_name[1], "café>thé")
    expect_identical(Encoding(r$vpath_name[1]), "UTF-8")
  }
  # a Latin-1 text after plain ones: the whole column is converted, the rows stay in place
  mixed <- data.frame(path = c("a>b", latin), conv = c(1, 2))
  expect_identical(heuristic(mixed)$vpath_channel, c("a", "b", "café", "thé"))
  fit <- markov(df, type = 1)
  expect_identical(Encoding(fit$vchannels), c("UTF-8", "UTF-8"))
  expect_identical(markov(df, transition_only = 1)$vchannels, c("café", "thé"))
})

test_that("column names are compared and shown in UTF-8, also when marked Latin-1", {
  utf8 <- data.frame("résumé" = c("a>b", "b"), conv = c(1, 2), check.names = FALSE)
  latin <- utf8
  # what read.csv(f, encoding = "latin1") gives
  names(latin)[1] <- iconv("résumé", "UTF-8", "latin1")
  expect_identical(Encoding(names(latin)[1]), "latin1")
  complexity <- function(...) .Call("describe_complexity_R", ...)
  for (col in list(names(latin)[1], "résumé")) {
    expect_identical(heuristic(latin, path = col), heuristic(utf8, path = "résumé"))
    expect_identical(markov(latin, path = col, type = 1), markov(utf8, path = "résumé", type = 1))
    expect_identical(complexity(latin, col, 1, ">"), complexity(utf8, "résumé", 1, ">"))
  }
  unmarked <- utf8
  names(unmarked)[1] <- "r\xe9sum\xe9"
  cases <- list(
    list(df = latin, msg = "the data frame has no column 'path' (its columns: 'résumé', 'conv')"),
    list(df = unmarked,
         msg = "the data frame has no column 'path' (its columns: 'r\\xe9sum\\xe9', 'conv')"))
  for (cs in cases) {
    for (run in list(function(df) heuristic(df), function(df) complexity(df, "path", 1, ">"))) {
      msg <- conditionMessage(cpp_error(run(cs$df)))
      expect_identical(msg, cs$msg)
      expect_true(validUTF8(msg))
    }
  }
})

test_that("text neither UTF-8 nor marked Latin-1 is refused naming column and row, by every entry", {
  marked <- function(x, enc) { Encoding(x) <- enc; x }
  bad <- list(unknown = "Caf\xe9 > Search", utf8 = marked("Caf\xe9 > Search", "UTF-8"),
              bytes = marked("Caf\xe9 > Search", "bytes"))
  fit <- list(vchannels = c("Search", "x"), vindex = c(0.5, 0.5, 1))
  combine <- function(mta_channel = c("a", "b"), mmm_channel = c("a", "b")) {
    .Call("combine_mta_mmm_R", list(path = c(1, 1), channel = mta_channel, attribution = c(1, 1)),
          list(channel = mmm_channel, attribution = c(1, 1)),
          list(channel = c("a", "b"), mta_weight = c(0.5, 0.5)), 5, 0, 0)
  }
  entries <- list(
    heuristic = function(p) heuristic(data.frame(path = p, conv = 1)),
    markov = function(p) markov(data.frame(path = p, conv = 1, null = 1), null = "null"),
    shapley = function(p) shapley(data.frame(path = p, conv = 1)),
    new_paths = function(p) new_paths(data.frame(path = p, conv = 1), model = fit),
    choose_order = function(p) choose_order(data.frame(path = p, conv = c(30, 10), null = c(10, 30)),
                                            max_order = 1),
    complexity = function(p) .Call("describe_complexity_R", data.frame(path = p), "path", 1, ">"))
  advice <- paste0(", not UTF-8 text: read its file with its encoding (read.csv(..., ",
                   "fileEncoding = \"latin1\")) or convert it (iconv(x, from = \"latin1\", ",
                   "to = \"UTF-8\"))")
  for (kind in names(bad)) {
    holds <- paste0("%s holds 'Caf\\xe9 > Search'", advice)
    for (name in names(entries)) {
      e <- cpp_error(entries[[name]](c("a>b", bad[[kind]])))
      expect_identical(conditionMessage(e), sprintf(holds, "column 'path' row 2"),
                       label = paste(name, kind))
      expect_identical(class(e)[1], "std::invalid_argument", label = paste(name, kind))
    }
    # channel names of a fitted model or of the reconciliation's tables, too
    others <- list(
      list(quote(new_paths(data.frame(path = "a", conv = 1),
                           model = list(vchannels = c("a", bad[[kind]]), vindex = c(1, 0, 1)))),
           "model element 'vchannels' element 2"),
      list(quote(combine(mta_channel = c("a", bad[[kind]]))), "mta element 'channel' element 2"),
      list(quote(combine(mmm_channel = c("a", bad[[kind]]))), "mmm element 'channel' element 2"))
    for (o in others) {
      expect_identical(conditionMessage(cpp_error(eval(o[[1]]))), sprintf(holds, o[[2]]),
                       label = paste(deparse(o[[1]]), kind))
    }
    # a text argument comes from no file
    expect_identical(conditionMessage(cpp_error(heuristic(data.frame(path = "a", conv = 1),
                                                          path = bad[[kind]]))),
                     paste0("argument 'col_path' holds 'Caf\\xe9 > Search', not UTF-8 text: ",
                            "convert it (iconv(x, from = \"latin1\", to = \"UTF-8\"))"),
                     label = kind)
  }
  # marked Latin-1 is translated, by every entry: it gives what the same text in UTF-8 gives
  latin <- iconv("Caf\u00e9 > Search", "UTF-8", "latin1")
  for (name in names(entries)) {
    expect_identical(entries[[name]](c("a>b", latin)), entries[[name]](c("a>b", "Caf\u00e9 > Search")),
                     label = name)
  }
})
