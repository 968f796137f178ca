complexity <- function(df, path = "path", order = 1, sep = ">") {
  .Call("describe_complexity_R", df, path, order, sep)
}

summary_of <- function(npaths, nchannels, nstates, groups) {
  list(npaths = npaths, nchannels = nchannels, nchannels_sim = nstates,
       group_channel_len = groups)
}

abb <- data.frame(path = c("A > B", "B > A > B", ""))

test_that("paths, channels, states and group sizes come back as doubles", {
  cases <- list(
    list(df = abb, order = 1, want = summary_of(3, 5, 5, 2)),
    list(df = abb, order = 2, want = summary_of(3, 5, 5, 2)),
    list(df = abb, order = 2.9, want = summary_of(3, 5, 5, 2)),
    # a separator is one character ("> " is refused, see test-bridge.R); blanks are trimmed
    list(df = data.frame(path = c("A>B ", " B>A >B", "")), want = summary_of(3, 5, 5, 2)),
    list(df = data.frame(path = character(0)), want = summary_of(0, 3, 3, numeric(0))),
    # groups 0 and 1, then a path that joins them: group 1 is merged away
    list(df = data.frame(path = c("a", "b", "a > b")), want = summary_of(3, 5, 5, c(2, 0))),
    # the earliest group takes the others in, even when it holds more states
    list(df = data.frame(path = c("a>b>c", "d", "c>d")), want = summary_of(3, 7, 7, c(4, 0))),
    list(df = data.frame(path = c("d", "a>b>c", "e", "c>e>d")),
         want = summary_of(4, 8, 8, c(5, 0, 0))),
    # "(start)" is the start state's channel, not one more; its windows are states
    list(df = data.frame(path = c("(start)>a", "a")), want = summary_of(2, 4, 5, 2)),
    list(df = data.frame(path = c("(start)>a", "a")), order = 2,
         want = summary_of(2, 4, 5, c(1, 1))),
    # -1 is 4294967295: windows longer than any path, one state per distinct path
    list(df = data.frame(path = c("a > b", "b", "a>b", " a ")), order = -1,
         want = summary_of(4, 5, 6, c(1, 1, 1))),
    # factors give their labels, numbers their text
    list(df = data.frame(path = factor(c("x>y", "y"))), want = summary_of(2, 5, 5, 2)),
    list(df = list(path = c(12, 3)), sep = 2, want = summary_of(2, 5, 5, c(1, 1))))
  for (cs in cases) {
    r <- complexity(cs$df, order = if (is.null(cs$order)) 1 else cs$order,
                    sep = if (is.null(cs$sep)) ">" else cs$sep)
    expect_identical(r, cs$want, label = deparse(cs[c("df", "order", "sep")]))
  }
})

test_that("a very long path or a huge order neither crashes nor hangs", {
  long <- data.frame(path = c(paste(rep(c("a", "b", "c", "a"), 25000), collapse = ">"), "c>a"))
  expect_identical(complexity(long, order = 1), summary_of(2, 6, 6, 3))
  # the windows "a b", "b c", "c a" and "a a"
  expect_identical(complexity(long, order = 2), summary_of(2, 6, 7, 4))
  expect_identical(complexity(long, order = 4294967295), summary_of(2, 6, 5, c(1, 1)))
  expect_identical(complexity(long, order = 50000)$nchannels_sim, 3 + 5)
})

test_that("bad arguments are R errors naming what is wrong", {
  cases <- list(
    list(call = quote(complexity(abb, order = 0)),
         msg = "argument 'order' must be at least 1, not 0", class = "std::invalid_argument"),
    # a fraction that truncates to 0 is shown as given
    list(call = quote(complexity(abb, order = 0.5)),
         msg = "argument 'order' must be at least 1, not 0.5", class = "std::invalid_argument"),
    list(call = quote(complexity(abb, order = -0.5)),
         msg = "argument 'order' must be at least 1, not -0.5", class = "std::invalid_argument"),
    list(call = quote(complexity(abb, order = -0)),
         msg = "argument 'order' must be at least 1, not 0", class = "std::invalid_argument"),
    list(call = quote(complexity(abb, order = NA)),
         msg = "argument 'order' must be a whole number from -4294967295 to 4294967295, not NA",
         class = "std::invalid_argument"),
    # 2^32 used to wrap to order 0; -1 (and what wraps to it) stays the largest order
    list(call = quote(complexity(abb, order = 2^32)),
         msg = "argument 'order' must be a whole number from -4294967295 to 4294967295, not 4294967296",
         class = "std::invalid_argument"),
    list(call = quote(complexity(abb, order = -1e308)),
         msg = "argument 'order' must be a whole number from -4294967295 to 4294967295, not -1e+308",
         class = "std::invalid_argument"),
    list(call = quote(complexity(abb, order = "2")),
         msg = "argument 'order' must be a number, not a character vector",
         class = "std::invalid_argument"),
    list(call = quote(complexity(abb, order = c(1, 2))),
         msg = "argument 'order' must be a single value, not 2 values", class = "std::invalid_argument"),
    list(call = quote(complexity(abb, path = "nope")),
         msg = "the data frame has no column 'nope' (its columns: 'path')",
         class = "std::invalid_argument"),
    list(call = quote(complexity(data.frame(), path = "path")),
         msg = "the data frame has no column 'path' (its columns: none)",
         class = "std::invalid_argument"),
    list(call = quote(complexity(abb, path = c("path", "path"))),
         msg = "argument 'path_col' must be a single value, not 2 values",
         class = "std::invalid_argument"),
    list(call = quote(complexity(abb, path = NULL)),
         msg = "argument 'path_col' must be a single text, not NULL", class = "std::invalid_argument"),
    list(call = quote(complexity(abb, sep = list(">"))),
         msg = "argument 'sep' must be a single text, not a list", class = "std::invalid_argument"),
    list(call = quote(complexity(c("A > B"))),
         msg = "the data frame has no names: it must be a named list, with column 'path'",
         class = "std::invalid_argument"),
    list(call = quote(complexity(list(path = list("a", "b")))),
         msg = "column 'path' must be a character vector, not a list", class = "std::invalid_argument"),
    # R could turn these into texts, but bytes and complex numbers name no channel
    list(call = quote(complexity(list(path = as.raw(c(65, 66))))),
         msg = "column 'path' must hold text, numbers, logicals or a factor, not raw",
         class = "std::invalid_argument"),
    list(call = quote(complexity(data.frame(path = c(1 + 2i, 3i)))),
         msg = "column 'path' must hold text, numbers, logicals or a factor, not complex",
         class = "std::invalid_argument"),
    list(call = quote(complexity(data.frame(path = c("a", NA)))),
         msg = "column 'path' row 2 is NA", class = "std::invalid_argument"),
    list(call = quote(complexity(abb, sep = "\u2192")),
         msg = "argument 'sep' must start with a one-byte character, not '\u2192'",
         class = "std::invalid_argument"))
  for (cs in cases) {
    e <- cpp_error(eval(cs$call))
    expect_identical(conditionMessage(e), cs$msg, label = deparse(cs$call))
    expect_identical(class(e), c(cs$class, "C++Error", "error", "condition"),
                     label = deparse(cs$call))
  }
  for (n in c(0, 3, 5)) {
    e <- cpp_error(do.call(.Call, c(list("describe_complexity_R"), as.list(numeric(n)))))
    expect_identical(conditionMessage(e),
                     sprintf("Incorrect number of arguments (%d), expecting 4 for 'describe_complexity_R'", n))
  }
})

test_that("the numeric locale is left as it was, and R's collector finds nothing amiss", {
  loc <- local_other_numeric_locale()
  before <- Sys.getlocale("LC_NUMERIC")
  gctorture(TRUE)
  r <- tryCatch(complexity(abb, order = 2), finally = gctorture(FALSE))
  gctorture(TRUE)
  e <- tryCatch(cpp_error(complexity(abb, path = "nope")), finally = gctorture(FALSE))
  expect_identical(r, summary_of(3, 5, 5, 2))
  expect_identical(conditionMessage(e), "the data frame has no column 'nope' (its columns: 'path')")
  expect_identical(Sys.getlocale("LC_NUMERIC"), before)
})
