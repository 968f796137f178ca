abc_model <- list(vchannels = c("a", "b", "c"), vindex = c(0.2, 0.5, 0.3, 0.4))

test_that("listed channels take their fitted weight, others the trailing global value", {
  df <- data.frame(path = c("a>d", "b>c>b"), conv = c(10, 4), value = c(6, 0))
  r <- new_paths(df, abc_model, value = "value")
  expect_identical(names(r), new_paths_names)
  expect_identical(r$vchannels, abc_model$vchannels)
  expect_identical(r$vindex, abc_model$vindex)
  expect_equal(r$vpath_id, c(0, 0, 1, 1, 1))
  expect_identical(r$vpath_channel, c("a", "d", "b", "c", "b"))
  expect_equal(r$vpath_chpos, c(0, 1, 0, 1, 2))
  # b's share of 0.5 / 0.8 is split between its two touchpoints
  expect_equal(r$vpath_attr_convs, c(10 * 0.2 / 0.6, 10 * 0.4 / 0.6, 4 * 0.5 / 0.8 / 2,
                                     4 * 0.3 / 0.8, 4 * 0.5 / 0.8 / 2))
  expect_equal(r$vpath_attr_value, c(6 * 0.2 / 0.6, 6 * 0.4 / 0.6, 0, 0, 0))
  expect_equal(r$vattr_convs_loc, c(10 * 0.2 / 0.6, 4 * 0.5 / 0.8, 4 * 0.3 / 0.8))
  expect_length(r$vpath_name, 0)
})

test_that("a Shapley fit's default weight is a rate, its channel weights sums of shares", {
  # every set of four channels converts at 10 %: each channel weighs
  # 0.1 * (1 + 3/2 + 3/3 + 1/4) = 0.375, the default the overall rate 0.1
  sets <- unlist(lapply(1:4, function(k) apply(combn(letters[1:4], k), 2, paste, collapse = ">")))
  fit <- shapley(data.frame(path = sets, conv = 1, null = 9), null = "null", type = 1)
  expect_equal(fit$vindex, c(rep(0.375, 4), 0.1))
  r <- new_paths(data.frame(path = "a>x", conv = 1), fit)
  expect_equal(r$vpath_attr_convs, c(0.375, 0.1) / 0.475)
})

test_that("names that clean to one text take the weight of the last already clean, else the last", {
  # weights 1 and 3 for the two names; the path holds "x y" once, beside z at the default 1
  cases <- list(
    list(names = c("x y", " x y"), want = 1),
    list(names = c(" x y", "x y"), want = 3),
    list(names = c("x y", "x y"), want = 3),
    list(names = c(" x y", "x  y"), want = 3),
    list(names = c("x  y", " x y "), want = 3))
  for (cs in cases) {
    label <- paste(deparse(cs$names), collapse = "")
    r <- new_paths(data.frame(path = "x y > z", conv = 4),
                   list(vchannels = cs$names, vindex = c(1, 3, 1)))
    expect_equal(r$vpath_attr_convs, 4 * c(cs$want, 1) / (cs$want + 1), label = label)
  }
})

test_that("the dictionary holds the first n names; a repeated name takes its later place", {
  df <- data.frame(path = "a>c>d", conv = 7)
  # n = 2: c and d are not listed, so both weigh the global 0.5
  r <- new_paths(df, list(vchannels = c("x", "a", "c", "d"), vindex = c(9, 2, 0.5)))
  expect_identical(r$vchannels, c("x", "a", "c", "d"))
  expect_equal(r$vpath_attr_convs, 7 * c(2, 0.5, 0.5) / 3)
  expect_equal(r$vattr_convs_loc, c(0, 7 * 2 / 3))

  r <- new_paths(df, list(vchannels = c("a", "a"), vindex = c(1, 3, 0.5)))
  expect_equal(r$vattr_convs_loc, c(0, 7 * 3 / 4))
})

test_that("fitted names with runs of blanks still match the cleaned touchpoints", {
  df <- data.frame(path = "Paid  Search> tv", conv = 3)
  r <- new_paths(df, list(vchannels = c("Paid  Search", "tv"), vindex = c(2, 1, 100)))
  expect_identical(r$vpath_channel, c("Paid Search", "tv"))
  expect_equal(r$vattr_convs_loc, c(2, 1))
})

test_that("a data frame and a file give the same rows, to vectors or to the same file", {
  df <- data.frame(path = c("a>d", "c", "b>a"), conv = c(10, 0, 2), value = c(1.5, 2, 4))
  file <- local_table(c("value;conv;path", "1.5;10;a>d", "2;0;c", "4;2;b>a"))
  for (args in list(list(), list(zero = 1), list(name = 1), list(zero = 1, name = 1))) {
    label <- paste(names(args), collapse = " ")
    r_df <- do.call(new_paths, c(list(df, abc_model, value = "value", col_sep = ";"), args))
    r_file <- do.call(new_paths, c(list(data.frame(), abc_model, file = file,
                                        value = "value", col_sep = ";"), args))
    expect_identical(r_file, r_df, label = label)

    out_df <- local_out()
    out_file <- local_out()
    w_df <- do.call(new_paths, c(list(df, abc_model, value = "value", col_sep = ";",
                                      out_file = out_df), args))
    do.call(new_paths, c(list(NULL, abc_model, file = file, value = "value", col_sep = ";",
                              out_file = out_file), args))
    expect_identical(read_bytes(out_file), read_bytes(out_df), label = label)
    expect_true(all(lengths(w_df[3:8]) == 0), label = label)
    expect_equal(w_df$vattr_convs_loc, r_df$vattr_convs_loc, label = label)
  }
  out <- local_out()
  new_paths(df, abc_model, zero = 1, name = 1, out_file = out)
  expect_identical(read_bytes(out), lf(
    "path_id,path_name,channel,channel_position,total_conversions",
    "0,a>d,a,0,3.333333", "0,a>d,d,1,6.666667", "1,c,c,0,0",
    "2,b>a,b,0,1.428571", "2,b>a,a,1,0.571429"))
})

test_that("the emit flags are set by 1 only", {
  df <- data.frame(path = c("a", "b"), conv = c(0, 1))
  for (flag in c(0, 2, 4294967298)) {
    r <- new_paths(df, abc_model, zero = flag, name = flag)
    expect_equal(r$vpath_id, 1, label = flag)
    expect_length(r$vpath_name, 0)
  }
  r <- new_paths(df, abc_model, zero = 4294967297, name = 1)
  expect_equal(r$vpath_id, c(0, 1))
  expect_identical(r$vpath_name, c("a", "b"))
})

test_that("a Markov or Shapley fit attributes its own table as the fit itself did", {
  df <- data.frame(path = c("a>b", "a", "b>c>a", "c"), conv = c(3, 1, 2, 0),
                   null = c(1, 4, 0, 2), value = c(9, 1, 5, 0))
  for (type in 1:4) {
    for (null in c("null", "")) {
      label <- paste("type", type, "null", null)
      fit <- markov(df, value = "value", null = null, type = type)
      expect_identical(new_paths(df, fit, value = "value")[3:9], fit[3:9], label = label)
      fit <- shapley(df, value = "value", null = null, type = type)
      expect_identical(new_paths(df, fit, value = "value")[3:9], fit[3:9], label = label)
    }
  }
})

test_that("a path whose channels all weigh 0 shares out in equal parts, in every model", {
  # i is seen only on a path without conversions: types 1, 2 and 4 give it the index 0
  df <- data.frame(path = c("a", "i"), conv = c(1, 0), nulls = c(1, 3))
  fits <- list(
    "exact Shapley type 1" = shapley(df, null = "nulls", type = 1),
    "exact Shapley type 2" = shapley(df, null = "nulls", type = 2),
    "equal-split Shapley type 4" = shapley(df, null = "nulls", type = 4, equal_split = 1),
    "Markov type 1" = markov(df, null = "nulls", type = 1),
    "Markov type 2" = markov(df, null = "nulls", type = 2),
    "Markov type 4" = markov(df, null = "nulls", type = 4))
  new <- data.frame(path = c("i", "a > i", "i > i", "i > x"), conv = c(4, 2, 6, 8),
                    value = c(40, 20, 60, 80))
  for (label in names(fits)) {
    fit <- fits[[label]]
    i <- match("i", fit$vchannels)
    expect_identical(fit$vindex[i], 0, label = label)
    r <- new_paths(new[1:2, ], fit)  # the fit's own default weight for unlisted channels
    expect_equal(r$vpath_attr_convs, c(4, 2, 0), label = label)
    expect_equal(r$vattr_convs_loc[i], 4, label = label)
    zero_default <- fit
    zero_default$vindex[length(fit$vindex)] <- 0  # x, unlisted, weighs 0 too
    r <- new_paths(new, zero_default, value = "value")
    expect_identical(r$vpath_channel, c("i", "a", "i", "i", "i", "i", "x"), label = label)
    expect_equal(r$vpath_attr_convs, c(4, 2, 0, 3, 3, 4, 4), label = label)
    expect_equal(r$vpath_attr_value, c(40, 20, 0, 30, 30, 40, 40), label = label)
    expect_equal(r$vattr_convs_loc[c(i, match("a", fit$vchannels))], c(14, 2), label = label)
    # to a file as well
    out <- local_out()
    w <- new_paths(new, zero_default, value = "value", out_file = out)
    expect_false(grepl("nan", read_bytes(out), ignore.case = TRUE), label = label)
    expect_identical(w$vattr_convs_loc, r$vattr_convs_loc, label = label)
    # the rows reconcile with marketing-mix totals
    mta <- list(path = r$vpath_id, channel = r$vpath_channel, attribution = r$vpath_attr_convs)
    ch <- unique(r$vpath_channel)
    # path "a" alone keeps a at 2, short of its target: the steps end with a warning
    expect_warning(
      rec <- .Call("combine_mta_mmm_R", mta, list(channel = ch, attribution = rep(1, length(ch))),
                   list(channel = ch, mta_weight = rep(0.5, length(ch))), 100, 0.01, 0),
      "channel 'a' totals 2 against a target of 4.33333", fixed = TRUE)
    expect_equal(sum(rec$attribution), 20, label = label)
  }
})

test_that("weights that cancel to 0 share out in equal parts; a signed sum that is not 0 divides", {
  # type 3 gives x 0.5 and y -0.5 through the coalitions {x} (1 - 1 + 1) / 2, {y} (0 - 2 +
  # 1) / 2 and {x, y} (1 - 2 + 1) / 2 = 0
  df <- data.frame(path = c("x > y", "x", "y"), conv = c(1, 1, 0), nulls = c(2, 1, 2))
  for (split in 0:1) {
    fit <- shapley(df, null = "nulls", type = 3, equal_split = split)
    expect_equal(fit$vindex, c(0.5, -0.5, -1), label = split)
    expect_identical(fit$vpath_attr_convs, c(0.5, 0.5, 1), label = split)
  }
  model <- list(vchannels = c("x", "y", "z"), vindex = c(0.5, -0.5, 1.5, 1))
  r <- new_paths(data.frame(path = c("x > y", "y > z", "x > y > x"), conv = c(2, 2, 3)), model)
  expect_equal(r$vpath_attr_convs, c(1, 1, -1, 3, 0.75, 1.5, 0.75))
})

test_that("a value near the largest double is shared without overflow", {
  r <- new_paths(data.frame(path = c("a > b", "b > c"), conv = c(5, 1), value = c(1e308, 1e308)),
                 list(vchannels = c("a", "b", "c"), vindex = c(4, 1, 3, 1)), value = "value")
  expect_equal(r$vpath_attr_value, c(0.8e308, 0.2e308, 0.25e308, 0.75e308))
})

test_that("weights at the ends of the double range split by their proportions", {
  # model weights of a and b, then the default that i and every other channel weigh; the
  # parts follow from the weights divided by their largest size first, in R
  cases <- list(
    list(path = "a > i", w = c(a = 9e307, b = 1, i = 9e307)),
    list(path = "a > i", w = c(a = 9e307, b = 1, i = -9e307)),  # a sum of exactly 0
    list(path = "a > b", w = c(a = 1e308, b = 1e308, i = 1)),
    list(path = "a > b > i", w = c(a = 1.5e308, b = 1.5e308, i = 1.2e308)),
    list(path = "a > b", w = c(a = 1e308, b = -0.5e308, i = 1)),  # a signed sum divides
    list(path = "a > b > a", w = c(a = 4e-320, b = 1e-320, i = 1)))
  for (cs in cases) {
    label <- paste(cs$path, paste(cs$w, collapse = " "))
    model <- list(vchannels = c("a", "b"), vindex = unname(cs$w))
    r <- new_paths(data.frame(path = cs$path, conv = 3, value = 30), model, value = "value")
    touch <- trimws(strsplit(cs$path, ">")[[1]])
    distinct <- unique(touch)
    w <- cs$w[distinct] / max(abs(cs$w[distinct]))
    part <- if (sum(w) == 0) rep(1 / length(w), length(w)) else w / sum(w)
    names(part) <- distinct
    part <- part[touch] / as.vector(table(touch)[touch])
    expect_equal(r$vpath_attr_convs, unname(3 * part), tolerance = 1e-15, label = label)
    expect_equal(r$vpath_attr_value, unname(30 * part), tolerance = 1e-15, label = label)
    expect_equal(r$vpath_attr_value / 30, r$vpath_attr_convs / 3, tolerance = 1e-15,
                 label = label)
    # touchpoints of equal weight and as many repeats get identical parts
    key <- paste(cs$w[touch], table(touch)[touch])
    for (k in unique(key)) {
      expect_length(unique(r$vpath_attr_convs[key == k]), 1)
      expect_length(unique(r$vpath_attr_value[key == k]), 1)
    }
  }
})

test_that("a model that does not fit the index, or a missing element, is an R error", {
  df <- data.frame(path = "a", conv = 1)
  cases <- list(
    list(model = list(vchannels = "a", vindex = numeric()), msg = "no elements"),
    list(model = list(vchannels = "a", vindex = c(1, 2, 3)),
         msg = "1 channel names for 2 channel weights"),
    list(model = list(vchannels = character(), vindex = c(1, 1)),
         msg = "0 channel names for 1 channel weights"),
    list(model = list(vindex = c(1, 1)), msg = "model has no element 'vchannels' (its elements: 'vindex')", fixed = TRUE))
  for (cs in cases) {
    e <- cpp_error(new_paths(df, cs$model))
    expect_match(conditionMessage(e), cs$msg, fixed = TRUE)
  }
  e <- cpp_error(new_paths(data.frame(path = "a"), abc_model))
  expect_identical(conditionMessage(e), "the data frame has no column 'conv' (its columns: 'path')")
  # the frame's columns are not looked up when reading a file
  file <- local_table(c("path,conv", "a>b,2"))
  expect_equal(new_paths(data.frame(x = 1), abc_model, file = file)$vattr_convs_loc,
               c(2 * 0.2 / 0.7, 2 * 0.5 / 0.7, 0))
  file <- local_table(c("path,conv", "a,x"))
  e <- cpp_error(new_paths(file = file, model = abc_model))
  expect_identical(conditionMessage(e),
                   sprintf("path table file '%s' line 2: column 'conv' holds 'x', not a number",
                           file))
})

test_that("a model with an NA channel name or an NA weight is refused, naming the element", {
  df <- data.frame(path = "NA > b", conv = 1)
  named <- function(what, i) sprintf("model element '%s' element %d is NA: %s", what, i,
    if (what == "vchannels") "every channel of the model needs a name"
    else "every weight of the model must be a number")
  cases <- list(
    list(model = list(vchannels = c("a", NA), vindex = c(1, 2, 0.5)), msg = named("vchannels", 2)),
    list(model = list(vchannels = factor(c("a", NA, "c")), vindex = c(1, 2, 0.5)),
         msg = named("vchannels", 2)),
    # past the weights a name is not listed, but it is still a name the model returns
    list(model = list(vchannels = c("a", "b", NA), vindex = c(1, 2, 0.5)),
         msg = named("vchannels", 3)),
    list(model = list(vchannels = c("a", "b"), vindex = c(NA, 2, 0.5)), msg = named("vindex", 1)),
    list(model = list(vchannels = c("a", "b"), vindex = c(1L, 2L, NA)), msg = named("vindex", 3)),
    list(model = list(vchannels = c("a", "b"), vindex = c(TRUE, NA, TRUE)),
         msg = named("vindex", 2)))
  out <- local_out()
  for (cs in cases) {
    e <- cpp_error(new_paths(df, cs$model, out_file = out))
    expect_identical(conditionMessage(e), cs$msg)
    expect_identical(class(e)[1], "std::invalid_argument")
  }
  expect_false(file.exists(out))
})

test_that("a NaN weight is refused like NA, naming the element and where fits give one", {
  nan_msg <- function(i) sprintf(paste0(
    "model element 'vindex' element %d is NaN: every weight of the model must be a number ",
    "(a Markov fit of a table without conversions or nulls gives NaN weights: fit a table ",
    "with conversions)"), i)
  df <- data.frame(path = "a > b", conv = 1)
  # no walk converts and none is counted as a null: the rates of a and b are 0 / 0
  unconverted <- markov(data.frame(path = c("a > b", "b"), conv = c(0, 0)), type = 1)
  expect_identical(unconverted$vindex, c(NaN, NaN, 1))
  out <- local_out()
  for (cs in list(list(vindex = c(1, 2, NaN), i = 3), list(vindex = c(NaN, 2, 1), i = 1),
                  list(vindex = unconverted$vindex, i = 1))) {
    e <- cpp_error(new_paths(df, list(vchannels = c("a", "b"), vindex = cs$vindex),
                             out_file = out))
    expect_identical(conditionMessage(e), nan_msg(cs$i))
    expect_identical(class(e)[1], "std::invalid_argument")
  }
  expect_false(file.exists(out))
})

test_that("an index with as many elements as names, as a type-0 fit has, is refused", {
  # type 0 gives one value per channel and no default: the last channel would drop out
  df <- data.frame(path = c("a > b", "b > c", "c"), conv = c(2, 3, 1), null = c(1, 1, 2))
  msg <- function(k) sprintf(paste0(
    "the fitted model has %d channel names and %d index elements: the index needs one weight ",
    "per channel followed by the default weight of channels the model does not list, as fits ",
    "of index types 1 to 4 carry (a fit of type 0 has no default)"), k, k)
  models <- list(
    "Markov type 0" = markov(df, null = "null", type = 0),
    "Shapley type 0" = shapley(df, null = "null", type = 0),
    "one name, one weight" = list(vchannels = "a", vindex = 0.5),
    "three of each" = list(vchannels = c("a", "b", "c"), vindex = c(1, 2, 3)))
  for (label in names(models)) {
    m <- models[[label]]
    e <- cpp_error(new_paths(df, m))
    expect_identical(conditionMessage(e), msg(length(m$vchannels)), label = label)
    expect_identical(class(e)[1], "std::invalid_argument", label = label)
  }
  # with the trailing default the same fit attributes its own table
  fit <- markov(df, null = "null", type = 1)
  expect_length(fit$vindex, 4)
  expect_identical(new_paths(df, fit)[3:9], fit[3:9])
})

test_that("names that squeeze to one channel resolve the same way in a fit and in new paths", {
  # The Markov fit keeps "Paid  Search" and "Paid Search" apart; per-path rows squeeze both
  # to "Paid Search", which takes the weight of the channel already named so, in either order.
  for (paths in list(c("Paid  Search>Email", "Paid Search", "Email>Paid Search"),
                     c("Paid Search", "Paid  Search>Email", "Email>Paid Search"))) {
    df <- data.frame(path = paths, conv = c(3, 1, 2), null = c(1, 4, 2))
    fit <- markov(df, null = "null", type = 1, nsim = 50000)
    again <- new_paths(df, model = fit)
    for (v in c("vpath_id", "vpath_channel", "vpath_chpos", "vpath_attr_convs")) {
      expect_identical(again[[v]], fit[[v]], label = v)
    }
    own <- match("Paid Search", fit$vchannels)
    expect_equal(fit$vattr_convs_loc[-own][fit$vchannels[-own] == "Paid  Search"], 0)
  }
})

test_that("the call survives a garbage collection at every allocation", {
  df <- data.frame(path = c("a > d", "x>y", "b"), conv = c(10, 0, 4), value = c(6, 1, 2))
  run <- function() new_paths(df, abc_model, value = "value", zero = 1, name = 1)
  gctorture(TRUE)
  r <- tryCatch(run(), finally = gctorture(FALSE))
  expect_identical(r, run())
  expect_identical(r$vpath_name, c("a > d", "a > d", "x>y", "x>y", "b"))
  expect_identical(r$vpath_channel, c("a", "d", "x", "y", "b"))
  expect_equal(r$vpath_attr_convs, c(10 * 0.2 / 0.6, 10 * 0.4 / 0.6, 0, 0, 4))
  expect_equal(r$vattr_convs_loc, c(10 * 0.2 / 0.6, 4, 0))
})
