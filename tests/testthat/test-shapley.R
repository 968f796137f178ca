filled <- function(r) names(r)[lengths(r) > 0]

# Each channel's share of a path's conversions in proportion to weights w.
share <- function(w, channels, conv) conv * w[channels] / sum(w[channels])

test_that("every case returns the eleven results, filled by case, alike from file and data frame", {
  df <- data.frame(path = c("a", "a>b", "x>y"), conv = c(3, 1, 0), value = c(6, 2, 0),
                   null = c(1, 3, 1))
  file <- local_table(c("null,path,value,conv", "1,a,6,3", "3,a>b,2,1", "1,x>y,0,0"))
  totals <- c("vchannels", "vindex", "vattr_convs_glob")
  rows <- c("vchannels", "vindex", "vpath_id", "vpath_channel", "vpath_chpos",
            "vpath_attr_convs", "vattr_convs_loc")
  cases <- list(
    list(args = list(type = 0), filled = totals, nindex = 4),
    list(args = list(type = 0, value = "value"), filled = c(totals, "vattr_value_glob"), nindex = 4),
    list(args = list(type = 0, out_file = local_out()), filled = totals, nindex = 4))
  for (type in 1:4) {
    cases <- c(cases, list(
      list(args = list(type = type, null = "null"), filled = rows, nindex = 5),
      list(args = list(type = type, null = "null", value = "value", name = 1),
           filled = c(rows, "vpath_attr_value", "vpath_name"), nindex = 5),
      list(args = list(type = type, value = "value"),
           filled = c(rows, "vpath_attr_value", "vattr_convs_glob"), nindex = 5)))
  }
  for (cs in cases) {
    for (split in 0:1) {
      args <- c(cs$args, list(equal_split = split))
      label <- paste(names(args), args, collapse = " ")
      r_df <- do.call(shapley, c(list(df), args))
      # any non-zero input-file flag reads the file; the fifteenth argument is ignored
      r_file <- do.call(shapley, c(list(file = file, from_file = 2, unused = 7), args))
      expect_identical(names(r_df), shapley_names, label = label)
      expect_identical(r_file, r_df, label = label)
      expect_setequal(filled(r_df), cs$filled)
      expect_identical(r_df$vchannels, c("a", "b", "x", "y"), label = label)
      expect_length(r_df$vindex, cs$nindex)
      if (cs$args$type == 0) expect_identical(r_df$vindex, c(0, 0, 0, 0))
    }
  }
})

test_that("the worked examples give the hand-computed shares", {
  for (split in 0:1) {
    one <- shapley(data.frame(path = c("a", "a>a"), conv = c(2, 3)), equal_split = split)
    expect_equal(one$vattr_convs_glob, 5)

    # {a} with 2 and {a, b} with 4: worths 2, 0, 6 and every weight 1/2
    ab <- shapley(data.frame(path = c("a", "b>a"), conv = c(2, 4), value = c(20, 40)),
                  value = "value", equal_split = split)
    expect_identical(ab$vchannels, c("a", "b"))
    expect_equal(ab$vattr_convs_glob, c(4, 2))
    expect_equal(ab$vattr_value_glob, c(40, 20))

    # odds: {b} converts without nulls and takes the largest ratio, 3; global C / N = 5
    odds <- shapley(data.frame(path = c("a", "b"), conv = c(3, 2), null = c(1, 0)),
                    null = "null", type = 2, equal_split = split)
    expect_equal(odds$vindex, c(3, 3, 5))
    expect_equal(odds$vpath_attr_convs, c(3, 2))
  }

  # C = 10 and N = 4 over the table give the global index of types 3 and 4
  df <- data.frame(path = c("a", "b>a", "b"), conv = c(6, 4, 0), null = c(1, 0, 3))
  expect_equal(shapley(df, null = "null", type = 3)$vindex[3], 3.5)
  expect_equal(shapley(df, null = "null", type = 4)$vindex[3], 1 - exp(-2.5))

  # with nulls the coalition indices are shared out and weigh the per-path rows
  r <- shapley(data.frame(path = c("a", "a>b"), conv = c(3, 1), null = c(1, 3)), null = "null",
               type = 1)
  expect_equal(r$vindex, c(0.875, 0.125, 0.5))  # 3/4 to a; 1/4 split; C / (C + N)
  expect_equal(r$vpath_attr_convs, c(3, 0.875, 0.125))
  expect_equal(r$vattr_convs_loc, c(3.875, 0.125))
})

test_that("without nulls a coalition takes the others' largest odds with type 2, 0 if none converts, and 1 with type 4", {
  # {c} has no nulls; {a} has the largest odds, 1/3
  ties <- data.frame(path = c("a", "b > a", "c", "b"), conv = c(10, 5, 4, 2),
                     null = c(30, 20, 0, 10))
  # {a} has no nulls and {b} no conversions
  alone <- data.frame(path = c("a", "b"), conv = c(5, 0), null = c(0, 3))
  cases <- list(
    list(df = ties, type = 2, want = c(1 / 3 + 1 / 8, 1 / 8 + 1 / 5, 1 / 3, 21 / 60)),
    list(df = ties, type = 4, want = c(1 - exp(-1 / 3) + (1 - exp(-1 / 4)) / 2,
                                       (1 - exp(-1 / 4)) / 2 + 1 - exp(-1 / 5), 1,
                                       1 - exp(-21 / 60))),
    list(df = alone, type = 2, want = c(0, 0, 5 / 3)),
    list(df = alone, type = 4, want = c(1, 0, 1 - exp(-5 / 3))))
  for (cs in cases) {
    for (split in 0:1) {
      r <- shapley(cs$df, null = "null", type = cs$type, equal_split = split)
      expect_equal(r$vindex, cs$want, label = paste("type", cs$type, "split", split,
                                                    deparse(cs$df$path)))
    }
  }
  # a's path keeps its conversions although every weight on it is 0
  expect_equal(shapley(alone, null = "null", type = 2)$vattr_convs_loc, c(5, 0))
})

test_that("without nulls every index type returns the calibration weights and a trailing 1", {
  df <- data.frame(path = c("a>c", "b>c", "a"), conv = c(1, 3, 2), null = c(5, 0, 1))
  runs <- lapply(1:4, function(type) shapley(df, type = type))
  for (r in runs[-1]) expect_identical(r, runs[[1]])
  r <- runs[[1]]
  expect_identical(r$vchannels, c("a", "c", "b"))
  g <- c(a = 0.5 + 2, c = 0.5 + 1.5, b = 1.5)
  expect_equal(r$vattr_convs_glob, unname(g))
  first <- c(share(g, c("a", "c"), 1), share(g, c("b", "c"), 3), share(g, "a", 2))
  loc <- c(a = first[[1]] + first[[5]], c = first[[2]] + first[[4]], b = first[[3]])
  w <- (g + 10) / (loc + 10)
  expect_equal(r$vindex, c(unname(w), 1))
  second <- c(share(w, c("a", "c"), 1), share(w, c("b", "c"), 3), share(w, "a", 2))
  expect_equal(r$vpath_attr_convs, unname(second))
  expect_equal(r$vattr_convs_loc, c(second[[1]] + second[[5]], second[[2]] + second[[4]],
                                    second[[3]]))
  expect_identical(r$vpath_channel, c("a", "c", "b", "c", "a"))
  expect_equal(r$vpath_id, c(0, 0, 1, 1, 2))
})

test_that("the calibration is one ratio step, which can overshoot the type-0 totals", {
  # type 0 gives a 150, b 50; the first pass 175, 25; the step turns b's shortfall of 25
  # into a surplus, more so as the counts grow and the + 10 matters less
  cases <- list(list(k = 0.01, b = 0.511399), list(k = 1, b = 0.664671),
                list(k = 1000, b = 0.699956))
  for (cs in cases) {
    df <- data.frame(path = c("a", "a > b"), conv = c(100, 100) * cs$k)
    glob <- shapley(df)$vattr_convs_glob
    expect_equal(glob, c(150, 50) * cs$k)
    # the first pass: rows weighed by the type-0 totals
    first <- new_paths(df, list(vchannels = c("a", "b"), vindex = c(glob, 1)))
    expect_equal(first$vattr_convs_loc, c(175, 25) * cs$k)
    r <- shapley(df, type = 1)
    expect_equal(r$vpath_attr_convs[3] / (100 * cs$k), cs$b, tolerance = 1e-6, label = cs$k)
    expect_equal(r$vattr_convs_loc, c(200 * cs$k - r$vpath_attr_convs[3], r$vpath_attr_convs[3]))
  }
})

test_that("counts adding up past 2^32 give the shares of the same table scaled down", {
  small <- data.frame(path = c("a", "b>a", "b", "a>c"), conv = c(3, 4, 1, 2),
                      null = c(1, 2, 4, 1))
  scale <- 1e9
  big <- transform(small, conv = conv * scale, null = null * scale)
  for (split in 0:1) {
    for (type in 0:2) {
      label <- paste("split", split, "type", type)
      r_big <- shapley(big, null = "null", type = type, equal_split = split)
      r_small <- shapley(small, null = "null", type = type, equal_split = split)
      expect_equal(r_big$vattr_convs_glob, r_small$vattr_convs_glob * scale, label = label)
      expect_equal(r_big$vindex, r_small$vindex, label = label)
      expect_equal(r_big$vpath_attr_convs, r_small$vpath_attr_convs * scale, label = label)
    }
  }
})

test_that("values adding up past the largest double give the shares of the same table scaled down", {
  # times 2^1023 the coalition {a, b} and the table's total pass the largest double, while
  # every channel's value stays below it (a 1.5, b 1, c 0.25 times 2^1023)
  small <- data.frame(path = c("a > b", "b > a", "a", "c", "a > a"), conv = c(3, 4, 1, 2, 1),
                      value = c(1, 1, 0.25, 0.25, 0.25))
  for (k in c(2^1023, 2^1000)) {
    big <- transform(small, value = value * k)
    for (split in 0:1) {
      label <- paste("split", split, "times", k)
      r_big <- shapley(big, value = "value", equal_split = split)
      r_small <- shapley(small, value = "value", equal_split = split)
      expect_true(all(is.finite(r_big$vattr_value_glob)), label = label)
      expect_equal(r_big$vattr_value_glob / k, r_small$vattr_value_glob, label = label)
      expect_identical(r_big$vattr_convs_glob, r_small$vattr_convs_glob, label = label)
    }
  }
  # two paths of 1e308 each: each channel keeps its own
  r <- shapley(data.frame(path = c("a", "b"), conv = c(1, 1), value = c(1e308, 1e308)),
               value = "value")
  expect_equal(r$vattr_value_glob, c(1e308, 1e308))
})

test_that("a small value keeps its digits beside values near the largest double", {
  tiny <- 1.234567891234e-300
  cases <- list(
    list(path = c("a > b", "a", "c"), value = c(1e308, 1e308, tiny),
         want = c(1.5e308, 0.5e308, tiny)),
    # {a, b} adds up past the largest double; each of its channels still fits
    list(path = c("a > b", "b > a", "c"), value = c(1e308, 1e308, tiny),
         want = c(1e308, 1e308, tiny)),
    list(path = c("c", "b > a", "a > b"), value = c(tiny, 1e308, 1e308),
         want = c(tiny, 1e308, 1e308)))
  for (cs in cases) {
    for (split in 0:1) {
      label <- paste(paste(cs$path, collapse = ", "), "split", split)
      r <- shapley(data.frame(path = cs$path, conv = 1, value = cs$value), value = "value",
                   equal_split = split)
      expect_equal(r$vattr_value_glob, cs$want, tolerance = 1e-15, label = label)
      expect_identical(r$vattr_value_glob[r$vchannels == "c"], tiny, label = label)
    }
  }
})

test_that("the exact value keeps the digits of a channel met only alone at any scale", {
  # Channel c01 alone, every pair of the others: c01's value is its own measure, each
  # other channel's half of its n - 2 pairs. Over subsets, c01's gains and losses cancel
  # amounts near the table's total (c01 got 28.39 of 1 at 24 channels).
  cases <- list(
    list(n = 24, pair = 4e9, alone = 1, value = NULL),
    list(n = 20, pair = 4e9, alone = 1, value = c(pair = 1e9 / 171, alone = 1)),
    list(n = 20, pair = 1, alone = 1, value = c(pair = 6.8e11 / 171, alone = 0.01)),
    list(n = 12, pair = 7, alone = 3, value = c(pair = 1e300, alone = 1e290)),
    list(n = 12, pair = 7, alone = 3, value = c(pair = 1e-290, alone = 1e-300)))
  for (cs in cases) {
    ch <- sprintf("c%02d", seq_len(cs$n))
    pairs <- combn(ch[-1], 2, paste, collapse = " > ")
    df <- data.frame(path = c(ch[1], pairs), conv = c(cs$alone, rep(cs$pair, length(pairs))))
    measures <- list(conv = c(alone = cs$alone, pair = cs$pair))
    if (!is.null(cs$value)) {
      df$value <- c(cs$value[["alone"]], rep(cs$value[["pair"]], length(pairs)))
      measures$value <- cs$value
    }
    exact <- shapley(df, value = if (is.null(cs$value)) "" else "value")
    split <- shapley(df, value = if (is.null(cs$value)) "" else "value", equal_split = 1)
    expect_identical(exact$vchannels, ch)
    for (m in names(measures)) {
      label <- paste(cs$n, "channels,", m, "of pairs", measures[[m]][["pair"]])
      got <- if (m == "conv") exact$vattr_convs_glob else exact$vattr_value_glob
      want <- c(measures[[m]][["alone"]], rep(measures[[m]][["pair"]] * (cs$n - 2) / 2, cs$n - 1))
      expect_equal(got, want, tolerance = 1e-12, label = label)
      expect_equal(got[1], measures[[m]][["alone"]], tolerance = 1e-12, label = label)
      expect_equal(sum(got), sum(df[[m]]), tolerance = 1e-12, label = label)
      expect_equal(got, if (m == "conv") split$vattr_convs_glob else split$vattr_value_glob,
                   tolerance = 1e-12, label = label)
    }
  }
})

test_that("odds with a nulls column adding up to 0 are refused, naming the column", {
  df <- data.frame(path = c("a", "a > b"), conv = c(3, 1), no_nulls = c(0, 0))
  file <- local_table(c("path,conv,no_nulls", "a,3,0", "a>b,1,0"))
  for (split in 0:1) {
    for (args in list(list(df), list(file = file), list(df[0, ]))) {
      e <- cpp_error(do.call(shapley, c(args, list(null = "no_nulls", type = 2,
                                                   equal_split = split))))
      expect_identical(conditionMessage(e), paste0(
        "index type 2 (the odds, conversions / nulls) needs nulls, and the nulls column ",
        "'no_nulls' adds up to 0: the odds are not defined; use index type 1, 3 or 4, or a ",
        "table whose nulls column counts the journeys that did not convert"))
      expect_identical(class(e)[1], "std::invalid_argument")
    }
    # other types take such a column, and one null anywhere gives every coalition odds
    expect_equal(shapley(df, null = "no_nulls", type = 1, equal_split = split)$vindex,
                 c(1.5, 0.5, 1))
    one <- transform(df, no_nulls = c(0, 1))
    expect_equal(shapley(one, null = "no_nulls", type = 2, equal_split = split)$vindex,
                 c(1.5, 0.5, 4))
  }
})

test_that("exact and equal split agree unless a path has no channel", {
  set.seed(5)
  ch <- letters[1:6]
  paths <- replicate(60, paste(sample(ch, sample(1:4, 1), replace = TRUE), collapse = ">"))
  df <- data.frame(path = paths, conv = rpois(60, 2), value = round(runif(60, 0, 50), 2),
                   null = rpois(60, 3))
  for (args in list(list(type = 0, value = "value"), list(type = 1, null = "null"),
                    list(type = 3, null = "null"), list(type = 4, value = "value"))) {
    label <- paste(names(args), args, collapse = " ")
    exact <- do.call(shapley, c(list(df), args))
    split <- do.call(shapley, c(list(df, equal_split = 1), args))
    expect_equal(exact, split, tolerance = 1e-12, label = label)
  }

  # the empty coalition (a path without touchpoints: empty, or blanks only) is in every
  # subset: its measure / n to each channel
  n <- length(ch)
  base <- shapley(df, value = "value")
  for (nothing in c("", "   ")) {
    empty <- rbind(df, data.frame(path = nothing, conv = 12, value = 30, null = 0))
    exact <- shapley(empty, value = "value")
    split <- shapley(empty, value = "value", equal_split = 1)
    label <- shQuote(nothing)
    expect_equal(split$vattr_convs_glob, base$vattr_convs_glob, label = label)
    expect_equal(exact$vattr_convs_glob, base$vattr_convs_glob + 12 / n, label = label)
    expect_equal(exact$vattr_value_glob, base$vattr_value_glob + 30 / n, label = label)
  }

  # a coalition without conversions or nulls counts for nothing, whatever its value
  novalue <- rbind(df, data.frame(path = "a>b", conv = 0, value = 1e6, null = 0))
  for (split in 0:1) {
    expect_equal(shapley(novalue, value = "value", equal_split = split)$vattr_value_glob,
                 shapley(df, value = "value", equal_split = split)$vattr_value_glob)
  }
})

test_that("a channel only on coalitions that bring nothing gets exactly 0 from the exact value", {
  # c is only on a path without conversions: its gains and losses used to leave -1.4e-17,
  # and new paths through it rows of -2e-16 that the reconciliation refuses
  df <- data.frame(path = c("b", "a", "a > c"), conv = c(4, 3, 0), null = c(17, 20, 10))
  for (type in c(1, 2, 4)) {
    exact <- shapley(df, null = "null", type = type)
    split <- shapley(df, null = "null", type = type, equal_split = 1)
    expect_identical(exact$vindex[exact$vchannels == "c"], 0, label = paste("type", type))
    expect_equal(exact$vindex, split$vindex, tolerance = 1e-15, label = paste("type", type))
    rows <- new_paths(data.frame(path = "a > c", conv = 2), model = exact)
    expect_identical(rows$vpath_attr_convs, c(2, 0), label = paste("type", type))
  }
})

test_that("two calls with the same arguments give identical results", {
  set.seed(9)
  paths <- replicate(300, paste(sample(LETTERS[1:12], 3), collapse = ">"))
  df <- data.frame(path = paths, conv = rpois(300, 1), value = runif(300), null = rpois(300, 2))
  for (type in c(0, 2)) {
    run <- function() shapley(df, value = "value", null = "null", type = type)
    expect_identical(run(), run())
  }
})

test_that("the channel totals file carries the whole column separator", {
  cases <- list(
    list(args = list(file = local_table(c("path;;conv;;value", "a;;2;;20", "b>a;;4;;40")),
                     col_sep = ";;", value = "value"),
         want = lf("channel;;total_conversions;;total_conversion_value",
                   "a;;4.000000;;40.000000", "b;;2.000000;;20.000000")),
    list(args = list(data.frame(path = c("a", "b>a"), conv = c(2, 4)), col_sep = ", ",
                     equal_split = 1),
         want = lf("channel, total_conversions", "a, 4.000000", "b, 2.000000")))
  for (cs in cases) {
    out <- local_out()
    r <- do.call(shapley, c(cs$args, list(out_file = out)))
    expect_identical(read_bytes(out), cs$want)
    expect_equal(r$vattr_convs_glob, c(4, 2))
  }
})

test_that("the per-path attribution file holds the rows, after calibration its second pass", {
  df <- data.frame(path = c("a", "a>b", "x>y"), conv = c(3, 1, 0), value = c(6, 2, 0),
                   null = c(1, 3, 1))
  out <- local_out()
  r <- shapley(df, col_sep = ", ", value = "value", null = "null", type = 1, zero = 1,
               name = 1, out_file = out)
  expect_identical(read_bytes(out), lf(
    "path_id, path_name, channel, channel_position, total_conversions, total_conversion_value",
    "0,a,a,0,3.000000,6.000000",
    "1,a>b,a,0,0.875000,1.750000",
    "1,a>b,b,1,0.125000,0.250000",
    "2,x>y,x,0,0,0",
    "2,x>y,y,1,0,0"))
  expect_length(r$vpath_channel, 0)
  expect_equal(r$vattr_convs_loc, c(3.875, 0.125, 0, 0))

  # calibration writes the file twice; it ends with the rows the vectors would hold
  out <- local_out()
  shapley(df, value = "value", type = 3, out_file = out)
  v <- shapley(df, value = "value", type = 3)
  want <- lf("path_id,channel,channel_position,total_conversions,total_conversion_value",
             sprintf("%d,%s,%d,%f,%f", v$vpath_id, v$vpath_channel, v$vpath_chpos,
                     v$vpath_attr_convs, v$vpath_attr_value))
  expect_identical(read_bytes(out), want)
})

test_that("bad arguments and tables fail with the reader's or the model's error", {
  ab <- data.frame(path = c("a", "a>b"), conv = c(2, 4), null = c(1, 1))
  e <- cpp_error(shapley(ab, null = "nope", type = 1))
  expect_identical(conditionMessage(e),
                   "the data frame has no column 'nope' (its columns: 'path', 'conv', 'null')")
  expect_identical(class(e)[1], "std::invalid_argument")

  for (cs in bad_number_tables) {
    file <- local_table(cs$lines)
    e <- cpp_error(shapley(file = file, null = cs$null, value = cs$value, type = 1))
    expect_identical(conditionMessage(e), sprintf(cs$msg, file))
    expect_identical(class(e)[1], "std::invalid_argument")
  }

  out <- local_out()
  for (type in list(list(5, "index_type must be 0, 1, 2, 3 or 4, not 5"),
                    list(4294967295.5, "index_type must be 0, 1, 2, 3 or 4, not 4294967295.5"),
                   list(-1, "argument 'index_type' must be a whole number from 0 to 4294967295, not -1"))) {
    e <- cpp_error(shapley(ab, type = type[[1]], out_file = out))
    expect_identical(conditionMessage(e), type[[2]])
    expect_identical(class(e), c("std::invalid_argument", "C++Error", "error", "condition"))
  }
  expect_false(file.exists(out))

  many <- data.frame(path = paste0("c", 1:25, ">hub"), conv = 1)
  e <- cpp_error(shapley(many, out_file = out))
  expect_identical(conditionMessage(e), paste(
    "the exact Shapley method handles at most 24 channels and the table has 26;",
    "use the equal split (equal_split = 1) instead"))
  expect_identical(class(e)[1], "std::invalid_argument")
  expect_false(file.exists(out))
  r <- shapley(many, equal_split = 1)
  expect_equal(r$vattr_convs_glob[r$vchannels == "hub"], 12.5)
})

test_that("the call survives a garbage collection at every allocation and leaves the C locale", {
  loc <- local_other_numeric_locale()
  df <- data.frame(path = c("a > b", "c"), conv = c(2, 1), value = c(4, 1), null = c(1, 1))
  gctorture(TRUE)
  r <- tryCatch(shapley(df, value = "value", null = "null", type = 1, name = 1),
                finally = gctorture(FALSE))
  expect_identical(r$vpath_name, c("a > b", "a > b", "c"))
  expect_equal(r$vpath_attr_value, c(2, 2, 1))
  if (!is.null(loc)) expect_identical(Sys.getlocale("LC_NUMERIC"), "C")
})
