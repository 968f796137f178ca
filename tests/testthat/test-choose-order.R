# The Markov order choice as R calls it.

test_that("scores every order and proposes the first that the next does not beat", {
  r <- choose_order(order_paths, max_order = 3)
  expect_identical(names(r), c("order", "auc", "best_order"))
  expect_identical(r$order, c(1, 2, 3))
  expect_length(r$auc, 3)
  # The last channel alone separates the outcomes: order 1 scores well, order 2 adds nothing.
  expect_gt(r$auc[1], 0.9)
  expect_identical(r$best_order, 1)
  expect_identical(choose_order(order_paths, max_order = 1)$best_order, -1)

  prerec <- choose_order(order_paths, auc_type = "auc-prerec")
  expect_false(identical(prerec$auc, r$auc))
})

test_that("one seed gives one result, from a data frame or from a file", {
  a <- choose_order(order_paths, seed = 9)
  expect_identical(choose_order(order_paths, seed = 9), a)
  f <- local_table(c("null;conv;path", sprintf("%d;%d;%s", order_paths$null, order_paths$conv,
                                               order_paths$path)))
  expect_identical(choose_order(file = f, col_sep = ";", seed = 9), a)
  expect_false(identical(choose_order(order_paths, seed = 10)$auc, a$auc))
})

test_that("paths are cut as the Markov chain cuts them: empty touchpoints add no channel", {
  # x > > b and y > > b are x>b and y>b: two states of order 2, not one shared through ""
  base <- data.frame(path = c("x>b", "y>b", "x>c", "y>c"), conv = c(40, 5, 5, 40),
                     null = c(10, 45, 45, 10))
  variants <- list(
    empty = c("x > > b", "y >> b", "x>c", "y>c"),
    blanks = c(" x >   > b ", "y> b >", ">x>c", "y >c>  "),
    # names only tell channels apart: a comma is a character like any other
    renamed = c("x,1>b", "x|1>b", "x,1>c", "x|1>c"))
  want <- choose_order(base, max_order = 3)
  expect_gt(want$auc[2], want$auc[1])  # order 2 tells x>b from y>b
  for (v in names(variants)) {
    expect_identical(choose_order(transform(base, path = variants[[v]]), max_order = 3), want,
                     label = v)
  }
})

test_that("the edge settings give what they promise", {
  none <- choose_order(order_paths, replicates = 0, max_order = 4)
  expect_identical(none$auc, numeric(0))
  expect_identical(none$best_order, -4)
  flat <- choose_order(order_paths, thresholds = 0)
  expect_identical(flat$auc, c(0, 0, 0))
  expect_identical(flat$best_order, -3)
  # Orders far beyond the longest path all see the whole path.
  deep <- choose_order(order_paths, max_order = 50)
  expect_length(unique(deep$auc[2:50]), 1)
})

test_that("a table without both converting and non-converting journeys is refused", {
  need <- ": the curve needs both converting and non-converting journeys"
  no_rows <- local_table("path,conv,null")
  no_convs <- local_table(c("path,conv,null", "a>b,0,3", "b,0,1"))
  cases <- list(
    list(df = order_paths[0, ], msg = "the path table has no rows"),
    list(df = transform(order_paths, conv = 0), msg = "column 'conv' adds up to 0"),
    list(df = transform(order_paths, null = 0), msg = "column 'null' adds up to 0"),
    list(df = data.frame(path = "a", conv = 0, null = 0), msg = "column 'conv' adds up to 0"),
    list(file = no_rows, msg = sprintf("the path table file '%s' has no rows", no_rows)),
    list(file = no_convs,
         msg = sprintf("column 'conv' of the path table file '%s' adds up to 0", no_convs)))
  for (cs in cases) {
    e <- cpp_error(choose_order(cs$df, file = if (is.null(cs$file)) "" else cs$file))
    expect_identical(conditionMessage(e), paste0(cs$msg, need), label = cs$msg)
    expect_s3_class(e, "std::invalid_argument")
  }
  # Counts adding up to 2^32 still count (no replicates, so nothing is drawn). One
  # converting and one non-converting journey cannot be both tested and learnt from: see
  # the train part below.
  wraps <- data.frame(path = c("a", "b"), conv = c(2^31, 2^31), null = c(2^31, 2^31))
  expect_identical(choose_order(wraps, replicates = 0)$auc, numeric(0))
})

test_that("the nulls column is required and test_share must leave both a test and a train part", {
  cases <- list(
    list(args = list(null = ""),
         msg = "argument 'col_null' is \"\": the order choice needs the nulls column (journeys that ended without a conversion)"),
    list(args = list(test_share = NA), msg = "not NA or NaN"),
    list(args = list(test_share = NaN), msg = "not NA or NaN"),
    list(args = list(test_share = 0), msg = "not 0"),
    list(args = list(test_share = 1), msg = "not 1"),
    list(args = list(test_share = -0.5), msg = "not -0.5"),
    list(args = list(test_share = 1.5), msg = "not 1.5"),
    list(args = list(test_share = -Inf), msg = "not -Inf"),
    # even when a file is read, before it is opened
    list(args = list(df = NULL, file = file.path(tempdir(), "no-such-table.csv"), null = ""),
         msg = "argument 'col_null' is"))
  for (cs in cases) {
    e <- cpp_error(do.call(choose_order, modifyList(list(df = order_paths), cs$args)))
    if (is.null(cs$args$test_share)) {
      expect_true(startsWith(conditionMessage(e), cs$msg), label = conditionMessage(e))
    } else {
      expect_identical(conditionMessage(e),
                       paste("argument 'test_share' must be above 0 and below 1,", cs$msg))
    }
    expect_s3_class(e, "std::invalid_argument")
  }
  for (share in c(0.5, 0.9)) {
    expect_length(choose_order(order_paths, test_share = share)$auc, 3)
  }
})

test_that("a replicate whose test part lacks conversions or nulls has no score", {
  # these used to score 1 (ROC) for every order, or a replicate of 1 among the others
  small <- data.frame(path = c("a", "b", "c", "a>b", "b>c", "a>c", "c>a", "b>a", "a>b>c", "c>b",
                               "b>b", "a>a"),
                      conv = c(1, 0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 0),
                      null = c(2, 1, 3, 1, 2, 2, 1, 1, 2, 3, 1, 2))
  tail <- "; a curve needs both kinds: use a larger test_share or more journeys"
  cases <- list(
    list(args = list(df = order_paths, test_share = 1e-9),
         msg = "replicate 1 of 5: its test part holds 0 conversions and 0 nulls"),
    list(args = list(df = small, seed = 1),
         msg = "replicate 1 of 5: its test part holds 0 conversions and 4 nulls"),
    list(args = list(df = small, seed = 2),
         msg = "replicate 3 of 5: its test part holds 0 conversions and 5 nulls"),
    list(args = list(df = data.frame(path = c("a", "b"), conv = c(1, 0), null = c(0, 1)),
                     test_share = 0.5, replicates = 3, seed = 3),
         msg = "replicate 1 of 3: its test part holds 1 conversion and 0 nulls"))
  for (cs in cases) {
    for (auc in c("auc-roc", "auc-prerec")) {
      e <- cpp_error(do.call(choose_order, c(cs$args, auc_type = auc)))
      expect_identical(conditionMessage(e), paste0(cs$msg, tail))
      expect_s3_class(e, "std::invalid_argument")
    }
  }
  expect_length(choose_order(small, seed = 3)$auc, 3)
})

test_that("a replicate whose train part lacks conversions or nulls has learnt no rate", {
  # these used to score 0.5 for every order: every rate was the empty train rate, or 0 or 1
  tail <- "; the rates need both kinds: use a smaller test_share or more journeys"
  apart <- data.frame(path = c("a", "b"), conv = c(1000, 0), null = c(0, 1000))
  cases <- list(
    list(args = list(df = apart, test_share = 1 - 1e-12),
         msg = "replicate 1 of 5: its train part holds 0 conversions and 0 nulls"),
    list(args = list(df = data.frame(path = c("a", "b"), conv = c(1, 0), null = c(0, 1)),
                     test_share = 0.999999),
         msg = "replicate 1 of 5: its train part holds 0 conversions and 0 nulls"),
    # the one conversion tests, so nothing trains it
    list(args = list(df = data.frame(path = c("a", "b"), conv = c(1, 0), null = c(1000, 1000)),
                     test_share = 0.5, seed = 2),
         msg = "replicate 1 of 5: its train part holds 0 conversions and 953 nulls"),
    list(args = list(df = data.frame(path = c("a", "b"), conv = c(1000, 1000), null = c(1, 0)),
                     test_share = 0.5, seed = 2),
         msg = "replicate 1 of 5: its train part holds 953 conversions and 0 nulls"))
  for (cs in cases) {
    for (auc in c("auc-roc", "auc-prerec")) {
      e <- cpp_error(do.call(choose_order, c(cs$args, auc_type = auc)))
      expect_identical(conditionMessage(e), paste0(cs$msg, tail))
      expect_s3_class(e, "std::invalid_argument")
    }
  }
})

test_that("curves whose rates pass no threshold are refused once, with the N for them all", {
  # Rates of 4 % and 0.05 %, a real difference: with 20 thresholds no rate passed 1/20 and
  # every order scored 0.5, the diagonal. One threshold (at 1) no rate can pass. The
  # hint used to come from the first curve that failed: at the N it gave, a later
  # replicate could fail with a larger one (rates of 2 %, 1 % and 0.25 % below).
  low <- data.frame(path = c("a", "b"), conv = c(4000, 50), null = c(96000, 99950))
  two <- data.frame(path = c("a", "b", "c"), conv = c(40, 20, 5), null = c(1960, 1980, 1995))
  cases <- list(list(df = low, n = 20, near = 0.04, lead = "replicate 3 of 5, order 1",
                     others = " other curves", want = 26),
                list(df = order_paths, n = 1, near = 0.9, lead = "replicate 1 of 5, order 1",
                     others = " other curves", want = 2),
                list(df = two, n = 17, near = 0.0169, lead = "replicate 5 of 7, order 1",
                     others = " other curves", want = 60, replicates = 7),
                list(df = two, n = 59, near = 0.0169, lead = "replicate 5 of 7, order 1",
                     others = " other curves", want = 60, replicates = 7))
  for (cs in cases) {
    reps <- if (is.null(cs$replicates)) 5 else cs$replicates
    for (auc in c("auc-roc", "auc-prerec")) {
      e <- cpp_error(choose_order(cs$df, thresholds = cs$n, auc_type = auc, replicates = reps))
      msg <- conditionMessage(e)
      pattern <- paste0("^", cs$lead, ": no test item's score is above the first threshold 1/",
                        cs$n, " \\(the highest is ([0-9.e-]+)\\): the curve has no point ",
                        "between its ends(, nor ha(s|ve) [0-9]+", cs$others, ")?; use ",
                        "n_thresholds ([0-9]+) or more(, which gives every curve a point)?$")
      expect_match(msg, pattern)
      expect_s3_class(e, "std::invalid_argument")
      parts <- regmatches(msg, regexec(pattern, msg))[[1]]
      highest <- as.numeric(parts[2])
      n <- as.numeric(parts[5])
      expect_equal(highest, cs$near, tolerance = 0.02)
      # the smallest n with highest > 1 / n (the rate as shown may be rounded)
      expect_identical(n, floor(1 / highest + 1e-9) + 1, label = msg)
      expect_identical(n, cs$want, label = msg)
      # the N named gives every curve a point, and no smaller one does
      r <- choose_order(cs$df, thresholds = n, auc_type = auc, replicates = reps)
      expect_false(anyNA(r$auc))
      expect_error(choose_order(cs$df, thresholds = n - 1, auc_type = auc, replicates = reps),
                   "no point between its ends")
    }
  }
  # Once the first threshold is below every replicate's 4 % (each draws its own), the two
  # rates give the curve its one point, and more thresholds add none (the rank area of this
  # table is 0.749).
  at <- choose_order(low, thresholds = 30, max_order = 1)$auc
  expect_equal(at, 0.7466, tolerance = 1e-4)
  expect_identical(choose_order(low, thresholds = 1000, max_order = 1)$auc, at)
})

test_that("the precision-recall area has no fixed no-skill value", {
  # Conversion does not depend on the path: every order tells nothing, as the ROC areas
  # say, yet the precision-recall area falls with the number of distinct rates, from
  # (1 + share) / 2 for a rate with one value towards the share itself.
  noise <- withr::with_seed(11, {
    len <- sample(1:4, 20000, replace = TRUE)
    path <- vapply(len, function(k) {
      paste(sample(c("search", "display", "email", "social"), k, replace = TRUE),
            collapse = " > ")
    }, "")
    conv <- rbinom(20000, 1, 0.1)
    data.frame(path = path, conv = conv, null = 1 - conv)
  })
  score <- function(df, auc, max_order = 3) {
    choose_order(df, max_order = max_order, thresholds = 100, replicates = 10,
                 auc_type = auc)$auc
  }
  roc <- score(noise, "auc-roc")
  prerec <- score(noise, "auc-prerec")
  expect_true(all(abs(roc - 0.5) < 0.01), label = paste(roc, collapse = " "))
  expect_equal(prerec, c(0.2821, 0.1524, 0.1074), tolerance = 1e-3)
  # one state, one rate: (1 + 0.1) / 2, however many journeys
  one <- data.frame(path = "a", conv = sum(noise$conv), null = sum(noise$null))
  expect_equal(score(one, "auc-prerec", max_order = 1), 0.55, tolerance = 0.01)
})

test_that("a tolerance of NA or NaN is refused, not read as no best order", {
  cases <- list(list(NA, "NA"), list(NaN, "NaN"), list(NA_integer_, "NA"))
  for (cs in cases) {
    e <- cpp_error(choose_order(order_paths, tolerance = cs[[1]]))
    expect_identical(conditionMessage(e),
                     paste("argument 'tolerance' must be a number, not", cs[[2]]))
    expect_s3_class(e, "std::invalid_argument")
  }
  expect_identical(choose_order(order_paths, tolerance = Inf)$best_order, 1)
})

test_that("verbose prints the start, the paths read and the conversion rate", {
  out <- capture.output(r <- choose_order(order_paths, verbose = 1))
  expect_identical(out, c("**choose order**",
                          "Transition matrices, number of paths elaborated: 6",
                          "Conversion rate: 47.02%"))
})

test_that("the conversion rate of counts adding up past 2^32 is that of the table scaled down", {
  # No replicates: nothing is drawn, so billions of journeys cost nothing.
  rate_line <- function(df) {
    out <- capture.output(choose_order(df, replicates = 0, verbose = 1))
    grep("^Conversion rate", out, value = TRUE)
  }
  cases <- list(
    list(small = data.frame(path = c("a>b", "b", "c"), conv = c(3, 1, 2), null = c(2, 4, 2)),
         scale = 1e9, line = "Conversion rate: 42.85%"),
    list(small = data.frame(path = c("a", "b", "c"), conv = c(1, 1, 1), null = c(1, 0, 0)),
         scale = 4294967295, line = "Conversion rate: 75.00%"))
  for (cs in cases) {
    big <- transform(cs$small, conv = conv * cs$scale, null = null * cs$scale)
    expect_identical(rate_line(cs$small), cs$line)
    expect_identical(rate_line(big), cs$line)
  }
})

test_that("bad arguments and tables are R errors naming what is wrong", {
  missing_file <- file.path(tempdir(), "no-such-table.csv")
  short <- local_table(c("path,conv,null", "a>b,1,2", "b,1"))
  cases <- list(
    list(args = list(auc_type = "auc"), msg = "'auc_type' must be \"auc-roc\" or \"auc-prerec\", not \"auc\""),
    list(args = list(max_order = 0), msg = "max_order must be at least 1, not 0"),
    list(args = list(max_order = 0.5), msg = "max_order must be at least 1, not 0.5"),
    list(args = list(max_order = NA), msg = "'max_order' must be a whole number from 0 to 4294967295, not NA"),
    list(args = list(replicates = NaN), msg = "'n_replicates' must be a whole number from 0 to 4294967295, not NaN"),
    list(args = list(from_file = 2), msg = "from_file must be 0 or 1, not 2"),
    list(args = list(null = "nulls"), msg = "nulls"),
    list(args = list(df = data.frame(path = "a", conv = -1, null = 0)), msg = "column 'conv' row 1"),
    list(args = list(df = data.frame(path = NA, conv = 1, null = 0)), msg = "column 'path' row 1 is NA"),
    list(args = list(df = NULL, file = missing_file), msg = "no-such-table.csv"),
    list(args = list(df = NULL, file = short), msg = "line 3"),
    list(args = list(max_order = 4294967295, replicates = 4294967295), msg = "more than the"))
  for (case in cases) {
    args <- modifyList(list(df = order_paths), case$args, keep.null = TRUE)
    expect_error(do.call(choose_order, args), case$msg, fixed = TRUE)
  }
  expect_error(.Call("choose_order_R", 0, "", order_paths), "Incorrect number of arguments")
})

test_that("the call survives a garbage collection at every allocation and leaves the C locale", {
  loc <- local_other_numeric_locale()
  gctorture(TRUE)
  r <- tryCatch(choose_order(order_paths, replicates = 2, thresholds = 3),
                finally = gctorture(FALSE))
  expect_length(r$auc, 3)
  if (!is.null(loc)) expect_identical(Sys.getlocale("LC_NUMERIC"), "C")
})
