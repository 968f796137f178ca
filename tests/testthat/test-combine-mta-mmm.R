# The warning of steps that end short of tol has tests of its own; most calls here end so.
combine <- function(mta, mmm, weights, max_steps = 100, tol = 0, verbose = 0) {
  withCallingHandlers(
    .Call("combine_mta_mmm_R", mta, mmm, weights, max_steps, tol, verbose),
    warning = function(w) {
      if (startsWith(conditionMessage(w), "the reconciliation stopped after step ")) {
        invokeRestart("muffleWarning")
      }
    })
}

# The rows, and the warnings raised, as a list.
combine_warned <- function(...) {
  w <- NULL
  r <- withCallingHandlers(.Call("combine_mta_mmm_R", ...), warning = function(c) {
    w <<- c(w, conditionMessage(c))
    invokeRestart("muffleWarning")
  })
  list(rows = r, warnings = w)
}

# Two paths; MMM A = B = 1 with all weight on the MMM shares: targets A = B = 1, while the
# rows give A 1.6 and B 0.4.
two_paths <- list(path = c(1, 1, 2), channel = c("A", "B", "A"), attribution = c(0.6, 0.4, 1))
equal_mmm <- list(channel = c("B", "A"), attribution = c(1, 1))
mmm_only <- list(channel = c("A", "B"), mta_weight = c(0, 0))

test_that("paths keep their totals while the channel totals move to the targets", {
  r <- combine(two_paths, equal_mmm, mmm_only, max_steps = 4294967295)
  expect_identical(names(r), c("path", "channel", "attribution"))
  expect_identical(r$path, c(1, 1, 2))
  expect_identical(r$channel, two_paths$channel)
  expect_equal(as.vector(tapply(r$attribution, r$path, sum)), c(1, 1))
  expect_equal(as.vector(tapply(r$attribution, r$channel, sum)), c(1, 1), tolerance = 0.01)

  # the first step alone: ratios A 1/1.6, B 1/0.4, then path 1 scaled back to 1
  out <- capture.output(r <- combine(two_paths, equal_mmm, mmm_only, tol = 30, verbose = 1))
  expect_identical(out, "Step: 0 | Convergence: 27.27%")
  expect_equal(r$attribution, c(3 / 11, 8 / 11, 1))

  # all weight on the MTA shares: the rows already meet the targets
  r <- combine(two_paths, equal_mmm, list(channel = c("A", "B"), mta_weight = c(1, 1)),
               tol = 1)
  expect_identical(r$attribution, two_paths$attribution)
})

test_that("MMM totals count only as shares: the targets add up to the rows' total", {
  # the rows total 2; MMM A 1, B 3 asks for A 0.5, B 1.5 at any scale of the MMM
  mixed <- list(path = c(1, 1, 2, 2), channel = c("A", "B", "A", "B"),
                attribution = c(0.6, 0.4, 0.5, 0.5))
  runs <- lapply(c(1, 100, 400), function(k) {
    combine(mixed, list(channel = c("A", "B"), attribution = c(1, 3) * k), mmm_only,
            max_steps = 1000, tol = 1e-9)
  })
  for (r in runs[-1]) expect_identical(r, runs[[1]])
  expect_equal(as.vector(tapply(runs[[1]]$attribution, runs[[1]]$channel, sum)), c(0.5, 1.5),
               tolerance = 1e-4)
})

test_that("max_steps bounds the steps and verbose is set when its whole part is not 0", {
  steps <- function(max_steps, verbose = 1) {
    length(capture.output(invisible(combine(two_paths, equal_mmm, mmm_only,
                                            max_steps = max_steps, verbose = verbose))))
  }
  expect_identical(steps(0), 2L)
  expect_identical(steps(3.9), 5L)
  for (v in list(2, -1, TRUE, 1L)) expect_identical(steps(0, v), 2L, label = deparse(v))
  for (v in list(0, 0.5, FALSE)) expect_identical(steps(0, v), 0L, label = deparse(v))
})

test_that("path ids are whole numbers; a path is a run of equal ids", {
  mta <- list(path = c(0, 0, 4294967295, 7L), channel = c("A", "B", "A", "B"),
              attribution = c(1, 1, 1, 3))
  r <- combine(mta, equal_mmm, mmm_only, max_steps = 3)
  expect_identical(r$path, c(0, 0, 4294967295, 7))
  # 0 and 0 are one path of total 2; the single rows keep their own totals
  expect_equal(sum(r$attribution[1:2]), 2)
  expect_identical(r$attribution[3:4], c(1, 3))
  expect_false(isTRUE(all.equal(r$attribution[1:2], c(1, 1))))

})

test_that("an id met again after another path's rows is refused, naming the id and two rows", {
  msg <- function(id, a, b) paste0(
    "mta element 'path' has id ", id, " on rows ", a, " and ", b, " with other paths' rows ",
    "between them: the rows of a path must be consecutive, or each run would keep its own ",
    "total; order the rows by path first, keeping their order within a path ",
    "(mta[order(mta$path), ])")
  ab6 <- list(channel = c("A", "B"), attribution = c(6, 6))
  cases <- list(
    list(path = c(0, 1, 0), want = msg(0, 1, 3)),
    list(path = c(1L, 1L, 2L, 1L), want = msg(1, 2, 4)),
    # the first id met again in row order
    list(path = c(2, 1, 1, 2, 1), want = msg(2, 1, 4)),
    list(path = c(5, 7, 7, 9, 7, 5), want = msg(7, 3, 5)))
  for (cs in cases) {
    n <- length(cs$path)
    mta <- data.frame(path = cs$path, channel = rep(c("A", "B"), length.out = n),
                      attribution = seq_len(n))
    e <- cpp_error(combine(mta, ab6, mmm_only))
    expect_identical(conditionMessage(e), cs$want, label = deparse(cs$path))
    expect_identical(class(e)[1], "std::invalid_argument")
  }
})

test_that("fitted rows sorted by channel are refused; in path order they reach their targets", {
  paths <- data.frame(path = c("search > display > email", "search > email", "display > search",
                               "email", "display > email", "search"),
                      conv = c(3, 2, 1, 1, 2, 1), nulls = c(12, 5, 8, 6, 3, 9))
  fit <- markov(paths, null = "nulls", type = 1)
  mta <- data.frame(path = fit$vpath_id, channel = fit$vpath_channel,
                    attribution = fit$vpath_attr_convs)
  channels <- c("display", "email", "search")
  mmm <- list(channel = channels, attribution = c(2, 3, 5))
  weights <- list(channel = channels, mta_weight = rep(0.25, 3))
  e <- cpp_error(combine(mta[order(mta$channel), ], mmm, weights, tol = 0.01))
  expect_match(conditionMessage(e), "^mta element 'path' has id [0-9]+ on rows [0-9]+ and ")
  r <- combine(mta[order(mta$path), ], mmm, weights, tol = 0.01)
  expect_identical(r, combine(mta, mmm, weights, tol = 0.01))
  # the targets worked out here: the blend of the MMM and MTA shares, of the rows' total
  own <- rowsum(mta$attribution, mta$channel)[channels, 1]
  b <- 0.75 * c(2, 3, 5) / 10 + 0.25 * own / sum(own)
  target <- b / sum(b) * sum(own)
  got <- rowsum(r$attribution, r$channel)[channels, 1]
  expect_lt(sum(abs(got - target)) / sum(target), 1e-4)
  expect_equal(as.vector(rowsum(r$attribution, r$path)), as.vector(rowsum(mta$attribution, mta$path)))
})

test_that("steps that end short of tol warn with the measure and the farthest channel", {
  # path 0 is A alone and keeps its 10: A cannot fall to its target 12 * 0.1 = 1.2, and B,
  # with path 1's 2 at most, cannot rise to 12 * 0.9 = 10.8
  single <- list(path = c(0, 1, 1), channel = c("A", "A", "B"), attribution = c(10, 1, 1))
  a1b9 <- list(channel = c("A", "B"), attribution = c(1, 9))
  shortfall <- function(step, measure, tol, why, channel, total, target) paste0(
    "the reconciliation stopped after step ", step, " at convergence ", measure, "%, not ",
    "below tol ", tol, "% (", why, "): channel '", channel, "' totals ", total, " against a ",
    "target of ", target, if (grepl("max_steps", why)) "; a larger max_steps may come closer"
    else paste0(". Every path keeps its own total, so a path with a single channel cannot ",
                "move and some targets may be out of reach"))
  stalled <- "the measure fell by less than 0.001 or rose"
  met <- list(channel = c("A", "B"), mta_weight = c(1, 1))
  cases <- list(
    # 100 * (8.8 + 8.8) / 12 = 146.67 once B holds all of path 1, floored as the steps show it
    list(args = list(single, a1b9, mmm_only, 100, 0.01),
         want = shortfall(3, "146.66", "0.01", stalled, "B", 2, 10.8)),
    list(args = list(single, a1b9, mmm_only, 0, 0),
         want = shortfall(1, "146.67", "0", "max_steps 0 allows no further step", "A", 10.0004,
                          1.2)),
    list(args = list(two_paths, equal_mmm, mmm_only, 2, 0.01),
         want = shortfall(3, "10.34", "0.01", "max_steps 2 allows no further step", "A", 1.10345,
                          1)),
    # the steps slow down: they stop once the measure falls by less than 0.001
    list(args = list(two_paths, equal_mmm, mmm_only, 1000, 1e-6),
         want = shortfall(223, "0.22", "1e-06", stalled, "A", 1.00222, 1)),
    list(args = list(two_paths, equal_mmm, mmm_only, 1000, 0.5), want = NULL),
    # targets met exactly: no warning, even with tol 0
    list(args = list(two_paths, equal_mmm, met, 100, 0), want = NULL))
  for (cs in cases) {
    label <- paste(deparse(cs$args[-1]), collapse = "")
    got <- do.call(combine_warned, c(cs$args, 0))
    expect_identical(got$warnings, cs$want, label = label)
    # the rows come back all the same, every path at its own total
    rows <- cs$args[[1]]
    expect_equal(as.vector(rowsum(got$rows$attribution, rows$path)),
                 as.vector(rowsum(rows$attribution, rows$path)), label = label)
  }
  # the measure and the farthest channel of the warning are those of the rows returned
  got <- combine_warned(single, a1b9, mmm_only, 100, 0.01, 0)
  total <- rowsum(got$rows$attribution, single$channel)[, 1]
  target <- c(A = 1.2, B = 10.8)
  expect_equal(unname(total), c(10, 2), tolerance = 1e-4)
  expect_identical(floor(10000 * sum(abs(total - target)) / sum(target)) / 100, 146.66)
  withr::local_options(warn = 2)
  expect_error(.Call("combine_mta_mmm_R", single, a1b9, mmm_only, 100, 0.01, 0),
               "stopped after step 3")
})

test_that("a path id that is not a whole number from 0 to 4294967295 is refused, naming the row", {
  # 2^32 used to read as 0 and merge with the path after it; 1.9 and 1.2 read as one path
  bad <- list(list(c(1, 1.9), "1.9"), list(c(1, -1), "-1"), list(c(1, 2^32), "4294967296"),
              list(c(1, 1e308), "1e+308"), list(c(1, NA), "NA"), list(c(1, NaN), "NaN"),
              list(c(1, -Inf), "-Inf"), list(c(1L, -3L), "-3"), list(c(1L, NA), "NA"))
  for (b in bad) {
    mta <- list(path = b[[1]], channel = c("A", "B"), attribution = c(1, 1))
    e <- cpp_error(combine(mta, equal_mmm, mmm_only))
    expect_identical(conditionMessage(e), paste0(
      "mta element 'path' row 2 is ", b[[2]], ", not a whole number from 0 to 4294967295"))
    expect_identical(class(e)[1], "std::invalid_argument")
  }
})

test_that("channels come back as the texts given, without attributes", {
  r0 <- combine(two_paths, equal_mmm, mmm_only)
  for (channel in list(factor(c("A", "B", "A")), c(x = "A", y = "B", z = "A"))) {
    mta <- two_paths
    mta$channel <- channel
    r <- combine(mta, equal_mmm, mmm_only)
    expect_identical(r$channel, c("A", "B", "A"))
    expect_identical(r$attribution, r0$attribution)
  }
  # an NA channel is the text "NA"
  r <- combine(list(path = 1, channel = NA, attribution = 2), list(channel = "NA", attribution = 1),
               list(channel = "NA", mta_weight = 0.5))
  expect_identical(r$channel, "NA")
  expect_identical(r$attribution, 2)
  # a data frame serves as the rows
  df <- data.frame(path = c(1L, 1L, 2L), channel = c("A", "B", "A"), attribution = c(0.6, 0.4, 1))
  expect_identical(combine(df, equal_mmm, mmm_only), r0)
})

test_that("a path whose channels all have an MMM total of 0 ends at 0", {
  mta <- list(path = c(1, 2, 2), channel = c("A", "B", "A"), attribution = c(1, 1, 1))
  r <- combine(mta, list(channel = c("A", "B"), attribution = c(0, 1)), mmm_only)
  expect_identical(r$attribution, c(0, 2, 0))
})

test_that("rows near the largest double are summed without overflow and end the steps", {
  # nearly all of the total sits on B, whose target is tiny; its sum with the measure's
  # factor 100 used to pass the largest double and stop the steps on a measure of NaN.
  # Each path is one row, so the rows cannot move: the steps end when the measure stops
  # falling, even with max_steps 4294967295
  mta <- list(path = c(1, 2), channel = c("B", "A"), attribution = c(1.5e308, 1))
  out <- capture.output(r <- combine(mta, list(channel = c("A", "B"), attribution = c(1, 1e-300)),
                                     mmm_only, max_steps = 4294967295, verbose = 1))
  expect_length(out, 2)
  expect_identical(r$attribution, mta$attribution)
})

test_that("MMM totals and rows at any scale give the shares of the same numbers near 1", {
  half <- list(channel = c("A", "B"), mta_weight = c(0.5, 0.5))
  mmm <- function(b, a) list(channel = c("B", "A"), attribution = c(b, a))
  for (ratio in list(c(1, 1), c(3, 1))) {
    ref <- combine(two_paths, mmm(ratio[1], ratio[2]), half)
    # with totals 1 and 1 the blend of MMM 0.5 : 0.5 and MTA 0.8 : 0.2 is 0.65 : 0.35
    if (ratio[1] == 1) expect_equal(as.vector(tapply(ref$attribution, ref$channel, sum)),
                                    c(1.3, 0.7), tolerance = 1e-3)
    for (k in c(2^1022, 1e308 / 3, 1e300, 1e-300, 2^-1070)) {
      label <- paste(ratio[1], "and", ratio[2], "times", k)
      r <- combine(two_paths, mmm(ratio[1] * k, ratio[2] * k), half)
      if (k == 2^1022 || k == 2^-1070) {
        expect_identical(r$attribution, ref$attribution, label = label)
      } else {
        expect_equal(r$attribution, ref$attribution, tolerance = 1e-14, label = label)
      }
    }
  }
  ref <- combine(two_paths, mmm(3, 1), half)
  for (k in c(2^1021, 2^1020, 2^-1000)) {
    rows <- modifyList(two_paths, list(attribution = two_paths$attribution * k))
    expect_identical(combine(rows, mmm(3, 1), half)$attribution, ref$attribution * k, label = k)
  }
  # one path whose total passes the largest double, and all of it goes to A
  rows <- list(path = c(1, 1), channel = c("A", "B"), attribution = c(1e308, 1e308))
  e <- cpp_error(combine(rows, list(channel = c("A", "B"), attribution = c(1, 0)), mmm_only))
  expect_identical(conditionMessage(e), paste0(
    "mta row 1 reconciles to more than the largest double (about 1.8e+308): divide the ",
    "attributions by a common factor first"))
})

test_that("a weight or an MMM total of -0 counts as 0", {
  r0 <- combine(two_paths, equal_mmm, mmm_only)
  expect_identical(combine(two_paths, equal_mmm, list(channel = c("A", "B"), mta_weight = c(-0, 0))), r0)
  expect_identical(combine(two_paths, list(channel = c("B", "A"), attribution = c(-0, 1)), mmm_only),
                   combine(two_paths, list(channel = c("B", "A"), attribution = c(0, 1)), mmm_only))
})

test_that("a weight outside 0 to 1, an MMM total below 0 or not finite, or a row below 0 is refused", {
  weight <- function(v) paste0("weights element 'mta_weight' of channel 'B' is ", v,
                               ", not a number from 0 to 1 (the MTA side's share of the channel's blend)")
  total <- function(v) paste0("mmm element 'attribution' of channel 'A' is ", v,
                              ", not a finite number of 0 or more")
  row <- function(i, v) paste0(
    "mta element 'attribution' row ", i, " is ", v, ", below 0: rows are rescaled by positive ",
    "factors, which cannot keep the total of a path with a share below 0 (index type 3 gives ",
    "such rows: fit with another index type; set a share that rounding left just below 0 to 0)")
  w <- function(b) list(channel = c("A", "B"), mta_weight = c(0.5, b))
  m <- function(a) list(channel = c("B", "A"), attribution = c(1, a))
  a <- function(x) modifyList(two_paths, list(attribution = x))
  cases <- list(
    list(w(3), equal_mmm, two_paths, weight(3)),
    list(w(-0.25), equal_mmm, two_paths, weight(-0.25)),
    list(w(1 + 1e-12), equal_mmm, two_paths, weight("1.000000000001")),
    # 15 significant digits would show 1, the shortest text that reads back shows why
    list(w(1 + 1e-15), equal_mmm, two_paths, weight("1.000000000000001")),
    list(w(1 + 2^-52), equal_mmm, two_paths, weight("1.0000000000000002")),
    list(w(NA), equal_mmm, two_paths, weight("NA or NaN")),
    list(w(NaN), equal_mmm, two_paths, weight("NA or NaN")),
    list(w(Inf), equal_mmm, two_paths, weight("Inf")),
    list(mmm_only, m(-4), two_paths, total(-4)),
    list(mmm_only, m(NA), two_paths, total("NA or NaN")),
    list(mmm_only, m(Inf), two_paths, total("Inf")),
    list(mmm_only, m(-Inf), two_paths, total("-Inf")),
    list(mmm_only, equal_mmm, a(c(0.6, 0.4, -1e-300)), row(3, "-1e-300")),
    list(mmm_only, equal_mmm, a(c(7, -1, 1)), row(2, -1)),
    list(mmm_only, equal_mmm, a(c(-Inf, 0.4, 1)), row(1, "-Inf")),
    # all three wrong: the rows are named first, then the MMM totals
    list(w(2), m(-1), a(c(1, -1, 1)), row(2, -1)),
    list(w(2), m(-1), two_paths, total(-1)))
  for (cs in cases) {
    e <- cpp_error(combine(cs[[3]], cs[[2]], cs[[1]]))
    expect_identical(conditionMessage(e), cs[[4]])
    expect_identical(class(e)[1], "std::invalid_argument")
  }
})

test_that("per-path rows below 0 of a Shapley fit of index type 3 are refused, naming the row", {
  # {a} converts more often than not, {b} never: their shifted differences differ in sign,
  # and path "a > b" gets a share below 0 (a 3.5 and b -4 over their sum -0.5), while still
  # summing to its 2 conversions
  paths <- data.frame(path = c("a", "b", "a > b"), conv = c(5, 0, 2), nulls = c(0, 10, 1))
  fit <- .Call("shapley_R", 0, "", paths, "path", "conv", "", "nulls", ",", ">", 1, 3, 0, 0, "", 0)
  expect_identical(fit$vpath_attr_convs, c(5, -14, 16))
  mta <- list(path = fit$vpath_id, channel = fit$vpath_channel, attribution = fit$vpath_attr_convs)
  e <- cpp_error(combine(mta, list(channel = c("a", "b"), attribution = c(1, 1)),
                         list(channel = c("a", "b"), mta_weight = c(0.5, 0.5))))
  expect_match(conditionMessage(e), "^mta element 'attribution' row 2 is -14, below 0: ")
})

test_that("inputs that are missing, of the wrong kind or do not match are R errors", {
  mta <- two_paths
  no_ratio <- paste(
    "no channel has a finite ratio of its target to its total: the attributions or the mmm",
    "totals add up to 0")
  cases <- list(
    list(args = list(1, equal_mmm, mmm_only),
         msg = "mta has no names: it must be a named list, with element 'path'"),
    list(args = list(unname(mta), equal_mmm, mmm_only),
         msg = "mta has no names: it must be a named list, with element 'path'"),
    list(args = list(list(), list(), list()),
         msg = "mta has no names: it must be a named list, with element 'path'"),
    list(args = list(mta[-1], equal_mmm, mmm_only),
         msg = "mta has no element 'path' (its elements: 'channel', 'attribution')"),
    list(args = list(as.data.frame(mta)[-1], equal_mmm, mmm_only),
         msg = "mta has no column 'path' (its columns: 'channel', 'attribution')"),
    list(args = list(mta[-2], equal_mmm, mmm_only),
         msg = "mta has no element 'channel' (its elements: 'path', 'attribution')"),
    list(args = list(mta[-3], equal_mmm, mmm_only),
         msg = "mta has no element 'attribution' (its elements: 'path', 'channel')"),
    list(args = list(mta, equal_mmm["channel"], mmm_only),
         msg = "mmm has no element 'attribution' (its elements: 'channel')"),
    list(args = list(mta, equal_mmm, mmm_only["channel"]),
         msg = "weights has no element 'mta_weight' (its elements: 'channel')"),
    list(args = list(mta, equal_mmm, list(mta_weight = 0)),
         msg = "weights has no element 'channel' (its elements: 'mta_weight')"),
    list(args = list(modifyList(mta, list(path = c("1", "1", "2"))), equal_mmm, mmm_only),
         msg = "mta element 'path' must be a numeric vector, not a character vector"),
    list(args = list(modifyList(mta, list(channel = list("A", "B", "A"))), equal_mmm, mmm_only),
         msg = "mta element 'channel' must be a character vector, not a list"),
    list(args = list(modifyList(mta, list(attribution = c("1", "1", "1"))), equal_mmm, mmm_only),
         msg = "mta element 'attribution' must be a numeric vector, not a character vector"),
    list(args = list(mta, list(channel = list("A", "B"), attribution = 1:2), mmm_only),
         msg = "mmm element 'channel' must be a character vector, not a list"),
    list(args = list(mta, list(channel = c("A", "B"), attribution = list(1, 2)), mmm_only),
         msg = "mmm element 'attribution' must be a numeric vector, not a list"),
    list(args = list(mta, equal_mmm, list(channel = c("A", "B"), mta_weight = c("0", "0"))),
         msg = "weights element 'mta_weight' must be a numeric vector, not a character vector"),
    list(args = list(modifyList(mta, list(path = c(1, NA, 2))), equal_mmm, mmm_only),
         msg = "mta element 'path' row 2 is NA, not a whole number from 0 to 4294967295"),
    list(args = list(modifyList(mta, list(path = c(1, 1, Inf))), equal_mmm, mmm_only),
         msg = "mta element 'path' row 3 is Inf, not a whole number from 0 to 4294967295"),
    list(args = list(modifyList(mta, list(attribution = 1)), equal_mmm, mmm_only),
         msg = "mta elements 'path', 'channel' and 'attribution' differ in length: 3, 3 and 1"),
    list(args = list(mta, list(channel = c("A", "B"), attribution = 1), mmm_only),
         msg = "mmm elements 'channel' and 'attribution' differ in length: 2 and 1"),
    list(args = list(mta, equal_mmm, list(channel = "A", mta_weight = c(0, 0))),
         msg = "weights elements 'channel' and 'mta_weight' differ in length: 1 and 2"),
    list(args = list(mta, list(channel = c("A", "B", "C"), attribution = 1:3), mmm_only),
         msg = "mmm channel 'C' is not among the mta channels"),
    list(args = list(mta, equal_mmm, list(channel = c("A", "b"), mta_weight = c(0, 0))),
         msg = "weight channel 'b' is not among the mta channels"),
    list(args = list(mta, list(channel = "A", attribution = 1), mmm_only),
         msg = "mta channel 'B' has no mmm total"),
    list(args = list(mta, equal_mmm, list(channel = "B", mta_weight = 0)),
         msg = "mta channel 'A' has no weight"),
    list(args = list(mta, list(channel = c("A", "B", "A"), attribution = 1:3), mmm_only),
         msg = "mmm names channel 'A' twice: give each channel once"),
    list(args = list(mta, equal_mmm, list(channel = c("B", "A", "B"), mta_weight = c(0, 0, 0))),
         msg = "weights names channel 'B' twice: give each channel once"),
    list(args = list(list(path = numeric(), channel = character(), attribution = numeric()),
                     list(channel = character(), attribution = numeric()),
                     list(channel = character(), mta_weight = numeric())),
         msg = "mta has no rows: there is nothing to reconcile"),
    list(args = list(list(path = numeric(), channel = character(), attribution = numeric()),
                     equal_mmm, mmm_only),
         msg = "mta has no rows: there is nothing to reconcile"),
    # an attribution NA, NaN or infinite is refused naming the row; zero sums leave no
    # finite ratio
    list(args = list(modifyList(mta, list(attribution = c(0.6, NA, 1))), equal_mmm, mmm_only),
         msg = "mta element 'attribution' row 2 is NA or NaN, not a finite number of 0 or more"),
    list(args = list(modifyList(mta, list(attribution = c(0.6, 0.4, NaN))), equal_mmm, mmm_only),
         msg = "mta element 'attribution' row 3 is NA or NaN, not a finite number of 0 or more"),
    list(args = list(modifyList(mta, list(attribution = c(0, 0, 0))), equal_mmm, mmm_only),
         msg = no_ratio),
    list(args = list(mta, list(channel = c("A", "B"), attribution = c(0, 0)), mmm_only),
         msg = no_ratio),
    list(args = list(modifyList(mta, list(attribution = c(0.6, Inf, 1))), equal_mmm, mmm_only),
         msg = "mta element 'attribution' row 2 is Inf, not a finite number of 0 or more"),
    list(args = list(mta, equal_mmm, mmm_only, NA),
         msg = "argument 'max_steps' must be a whole number from 0 to 4294967295, not NA"),
    list(args = list(mta, equal_mmm, mmm_only, 1, NA), msg = "argument 'tol' must be a number, not NA"),
    list(args = list(mta, equal_mmm, mmm_only, 1, NaN), msg = "argument 'tol' must be a number, not NaN"),
    list(args = list(mta, equal_mmm, mmm_only, 1, 0, NA),
         msg = "argument 'verbose' must be a finite number, not NA"),
    list(args = list(mta, equal_mmm, mmm_only, 1, 0, NaN),
         msg = "argument 'verbose' must be a finite number, not NaN"),
    list(args = list(mta, equal_mmm, mmm_only, 1, 0, -Inf),
         msg = "argument 'verbose' must be a finite number, not -Inf"),
    list(args = list(mta, equal_mmm, mmm_only, c(1, 2)),
         msg = "argument 'max_steps' must be a single value, not 2 values"),
    list(args = list(mta, equal_mmm, mmm_only, 1, "0"),
         msg = "argument 'tol' must be a number, not a character vector"),
    list(args = list(mta, equal_mmm, mmm_only, 1, 0, list(0)),
         msg = "argument 'verbose' must be a number, not a list"))
  for (cs in cases) {
    e <- cpp_error(do.call(combine, cs$args))
    expect_identical(conditionMessage(e), cs$msg)
    expect_true(inherits(e, "C++Error"), label = cs$msg)
  }
  for (n in c(0, 5, 7)) {
    e <- cpp_error(do.call(.Call, c(list("combine_mta_mmm_R"), as.list(numeric(n)))))
    expect_identical(conditionMessage(e), sprintf(
      "Incorrect number of arguments (%d), expecting 6 for 'combine_mta_mmm_R'", n))
  }
})

test_that("the call survives a garbage collection at every allocation and leaves the locale", {
  loc <- local_other_numeric_locale()
  before <- Sys.getlocale("LC_NUMERIC")
  mta <- list(path = c(1L, 1L, 2L), channel = factor(c("A", "B", "A")),
              attribution = c(0.6, 0.4, 1))
  run <- function() combine(mta, equal_mmm, mmm_only, max_steps = 5)
  gctorture(TRUE)
  r <- tryCatch(run(), finally = gctorture(FALSE))
  gctorture(TRUE)
  e <- tryCatch(cpp_error(combine(mta, equal_mmm, list(channel = "A", mta_weight = 0))),
                finally = gctorture(FALSE))
  expect_identical(r, run())
  expect_identical(r$channel, c("A", "B", "A"))
  expect_equal(sum(r$attribution[1:2]), 1)
  expect_identical(conditionMessage(e), "mta channel 'B' has no weight")
  expect_identical(Sys.getlocale("LC_NUMERIC"), before)
})
