# a>b converts twice; a alone ends in null twice: every converting walk touches a and b.
ab_null <- data.frame(path = c("a>b", "a"), conv = c(2, 0), null = c(0, 2), value = c(5, 0))
ab_null_lines <- c("path,conv,null,value", "a>b,2,0,5", "a,0,2,0")

expect_near <- function(x, want, tol, label = NULL) {
  expect_true(all(abs(x - want) <= tol), label = paste(label, format(x, digits = 8)))
}

filled <- function(r) names(r)[lengths(r) > 0]

test_that("every mode returns the 14 results in order, filled by mode", {
  file <- local_table(ab_null_lines)
  mtx <- c("vchannels", "vchannel_from_mtx", "vchannel_to_mtx", "vtran_prob_mtx")
  totals <- c("vchannels", "vindex", "vattr_convs_glob", "vattr_value_glob")
  rows <- c("vchannels", "vindex", "vpath_id", "vpath_channel", "vpath_chpos",
            "vpath_attr_convs", "vpath_attr_value", "vattr_convs_loc")
  cases <- list(
    list(args = list(transition_only = 1), filled = mtx, nindex = 0),
    list(args = list(type = 0), filled = totals, nindex = 2),
    list(args = list(type = 0, null = ""), filled = totals, nindex = 2),
    list(args = list(type = 0, out_file = local_out()), filled = totals, nindex = 2))
  for (type in 1:4) {
    cases <- c(cases, list(
      list(args = list(type = type), filled = rows, nindex = 3),
      list(args = list(type = type, null = ""),
           filled = c(rows, "vattr_convs_glob", "vattr_value_glob"), nindex = 3)))
  }
  for (cs in cases) {
    args <- modifyList(list(value = "value", null = "null"), cs$args)
    label <- paste(names(cs$args), cs$args, collapse = " ")
    r_df <- do.call(markov, c(list(ab_null), args))
    r_file <- do.call(markov, c(list(file = file), args))
    expect_identical(names(r_df), markov_names, label = label)
    expect_identical(r_file, r_df, label = label)
    expect_setequal(filled(r_df), cs$filled)
    expect_identical(r_df$vchannels, c("a", "b"), label = label)
    expect_length(r_df$vindex, cs$nindex)
  }
})

test_that("the transition matrix holds the hand-counted probabilities", {
  want_from <- c("(start)", "(start)", "0", "1", "1")
  want_to <- c("0", "1", "1", "(conversion)", "(null)")
  want_prob <- c(1 / 3, 2 / 3, 1, 1 / 3, 2 / 3)
  df <- data.frame(path = c("a>b", "b"), conv = c(1, 0), null = c(0, 2))
  file <- local_table(c("null;conv;path", "0;1;a>b", "2;0;b"))
  # settings the simulation would refuse do not matter here
  for (r in list(markov(df, null = "null", transition_only = 1, nthreads = 0, growth = 1),
                 markov(file = file, col_sep = ";", null = "null", transition_only = 1,
                        type = 9, threshold = 0))) {
    expect_identical(r$vchannels, c("a", "b"))
    expect_identical(r$vchannel_from_mtx, want_from)
    expect_identical(r$vchannel_to_mtx, want_to)
    expect_equal(r$vtran_prob_mtx, want_prob)
  }
})

test_that("states are windows of channel ids; blanks and empty tokens are skipped", {
  cases <- list(
    list(path = "a>b>c", order = 2, channels = c("a", "b", "c"),
         from = c("(start)", "0 1", "1 2"), to = c("0 1", "1 2", "(conversion)"), prob = c(1, 1, 1)),
    list(path = "a>b", order = 3, channels = c("a", "b"),
         from = c("(start)", "0 1"), to = c("0 1", "(conversion)"), prob = c(1, 1)),
    list(path = "a>a>a", order = 1, channels = "a",
         from = c("(start)", "0", "0"), to = c("0", "0", "(conversion)"), prob = c(1, 2 / 3, 1 / 3)),
    list(path = " a > b  >  > a ", order = 1, channels = c("a", "b"),
         from = c("(start)", "0", "0", "1"), to = c("0", "1", "(conversion)", "0"),
         prob = c(1, 0.5, 0.5, 1)),
    list(path = "Paid  Search> >Email>", order = 1, channels = c("Paid  Search", "Email"),
         from = c("(start)", "0", "1"), to = c("0", "1", "(conversion)"), prob = c(1, 1, 1)),
    list(path = " > >", order = 2, channels = character(0),
         from = "(start)", to = "(conversion)", prob = 1))
  for (cs in cases) {
    r <- markov(data.frame(path = cs$path, conv = 2), order = cs$order, transition_only = 1)
    label <- paste(cs$path, "order", cs$order)
    expect_identical(r$vchannels, cs$channels, label = label)
    expect_identical(r$vchannel_from_mtx, cs$from, label = label)
    expect_identical(r$vchannel_to_mtx, cs$to, label = label)
    expect_equal(r$vtran_prob_mtx, cs$prob, label = label)
  }

  # a path without conversions or nulls names its channels but records no transition
  r <- markov(data.frame(path = c("x>y", "a"), conv = c(0, 1)), transition_only = 1)
  expect_identical(r$vchannels, c("x", "y", "a"))
  expect_identical(r$vchannel_from_mtx, c("(start)", "2"))
})

test_that("the same seed repeats a run exactly; the random seed does not", {
  df <- data.frame(path = c("a", "b", "c", "a>b"), conv = c(3, 1, 2, 1), null = c(1, 3, 0, 1))
  run <- function(seed, nthreads = 2) {
    markov(df, null = "null", type = 1, nsim = 100000, nsub = 1, seed = seed, nthreads = nthreads)
  }
  expect_identical(run(7), run(7))
  expect_false(identical(run(7)$vindex, run(8)$vindex))
  expect_false(identical(run(-1)$vindex, run(-1)$vindex))
  expect_false(identical(run(4294967295)$vindex, run(4294967295)$vindex))
})

test_that("seed s on T threads makes the walks of seeds s to s + T - 1 on one thread", {
  df <- data.frame(path = c("search > display > email", "search > email", "display > search",
                            "email", "display"),
                   conv = c(3, 2, 1, 1, 0), null = c(12, 5, 8, 6, 20))
  # type 3 gives conv - null per channel and C - N overall: walk counts, which add up
  counts <- function(seed, nthreads, nsim) {
    2 * markov(df, null = "null", type = 3, nsim = nsim, max_step = 50, nthreads = nthreads,
               nsub = 1, seed = seed)$vindex - 1
  }
  for (cs in list(c(seed = 1, T = 2), c(seed = 1000, T = 3), c(seed = 7, T = 8),
                  c(seed = 4294967290, T = 4))) {
    one_thread <- lapply(cs[["seed"]] + 0:(cs[["T"]] - 1), counts, nthreads = 1,
                         nsim = 24000 / cs[["T"]])
    expect_identical(counts(cs[["seed"]], cs[["T"]], 24000), Reduce(`+`, one_thread),
                     label = paste("seed", cs[["seed"]], "threads", cs[["T"]]))
  }
})

test_that("a seed whose worker offset reaches 4294967295 still repeats exactly", {
  df <- data.frame(path = c("a", "b", "c", "a>b"), conv = c(3, 1, 2, 1), null = c(1, 3, 0, 1))
  run <- function() markov(df, null = "null", type = 1, nsim = 100000, nsub = 1, seed = -2)
  expect_identical(run(), run())
})

test_that("global attribution matches the hand-worked chain within eight sigma", {
  # start -> a (1/4) or b (3/4), then c, then conversion: every walk touches c
  df <- data.frame(path = c("a>c", "b>c"), conv = c(1, 3), value = c(10, 30))
  n <- 40000
  r <- markov(df, value = "value", nsim = n)
  expect_identical(r$vchannels, c("a", "c", "b"))
  sd_a <- 2 * sqrt(3 / 16 / n)
  expect_equal(r$vattr_convs_glob[2], 2)
  expect_near(r$vattr_convs_glob[c(1, 3)], c(0.5, 1.5), 8 * sd_a)
  expect_equal(sum(r$vattr_convs_glob[c(1, 3)]), 2)
  expect_equal(r$vattr_value_glob, r$vattr_convs_glob * 10)
  expect_near(r$vindex, c(0.25, 1, 0.75), 8 * sd_a / 2)
  expect_equal(r$vindex[2], 1)
})

test_that("counts adding up past 2^32 give the shares of the same table scaled down", {
  n <- 20000
  tol <- 8 * sqrt(0.25 / n)
  cases <- list(
    list(df = data.frame(path = c("a > b", "b"), conv = c(3e9, 1e9), null = c(1e9, 0)),
         scale = 1000),
    list(df = data.frame(path = c("a > b", "c"), conv = c(3e9, 2e9), null = c(0, 0)),
         scale = 1e9),
    # a > b: 2^32 conversions over two rows, 2^31 nulls; b > a: 2^31 of each
    list(df = data.frame(path = c("a > b", "a > b", "b > a"), conv = c(2^32 - 1, 1, 2^31),
                         null = c(2^31 - 1, 1, 2^31)),
         small = data.frame(path = c("a > b", "b > a"), conv = c(2, 1), null = c(1, 1))))
  for (cs in cases) {
    small <- if (is.null(cs$small)) {
      transform(cs$df, conv = conv / cs$scale, null = null / cs$scale)
    } else {
      cs$small
    }
    for (type in c(0, 1)) {
      label <- paste(deparse(cs$df$conv), "type", type)
      big <- markov(cs$df, null = "null", type = type, nsim = n, nthreads = 1)
      ref <- markov(small, null = "null", type = type, nsim = n, nthreads = 1)
      if (type == 0) {
        expect_equal(sum(big$vattr_convs_glob), sum(cs$df$conv), label = label)
        expect_near(big$vattr_convs_glob / sum(cs$df$conv),
                    ref$vattr_convs_glob / sum(small$conv), tol, label = label)
      } else {
        expect_near(big$vindex, ref$vindex, tol, label = label)
      }
    }
  }
})

test_that("values adding up past the largest double are shared as the same table's scaled down", {
  small <- data.frame(path = c("a > b", "b", "a"), conv = c(3, 1, 2), value = c(1, 0.5, 0.75))
  ref <- markov(small, value = "value")
  for (k in c(2^1023, 1e308)) {
    r <- markov(transform(small, value = value * k), value = "value")
    expect_true(all(is.finite(r$vattr_value_glob)), label = k)
    expect_equal(r$vattr_value_glob / k, ref$vattr_value_glob, label = k)
  }
})

test_that("pair weights past 2^32 give one transition per pair and exact shares", {
  # "(start)" -> s weighs 2^32 + 29; s -> d1 weighs 2^32
  df <- data.frame(path = paste("s >", c("d1", "d1", paste0("d", 2:30))),
                   conv = c(4294967295, 1, rep(1, 29)))
  r <- markov(df, transition_only = 1)
  from_s <- r$vchannel_from_mtx == "0"
  expect_identical(r$vchannel_to_mtx[from_s], as.character(1:30))
  expect_equal(r$vtran_prob_mtx[from_s], c(2^32, rep(1, 29)) / (2^32 + 29))
  expect_equal(r$vtran_prob_mtx[r$vchannel_from_mtx == "(start)"], 1)
})

test_that("walks through a and b: totals exact, indices bounded by the null share", {
  n <- 40000
  run <- function(type) markov(ab_null, null = "null", type = type, nsim = n, nsub = 1)
  r0 <- run(0)
  expect_equal(r0$vattr_convs_glob, c(1, 1))
  expect_equal(r0$vindex, c(1, 1))

  tol <- 8 * sqrt(0.25 / n)
  r1 <- run(1)
  expect_near(r1$vindex[1], 0.5, tol)
  expect_equal(r1$vindex[2:3], c(1, r1$vindex[1]))
  w <- r1$vindex[1]
  expect_equal(r1$vpath_attr_convs, c(2 * w, 2) / (w + 1))
  expect_equal(r1$vattr_convs_loc, c(2 * w, 2) / (w + 1))
  expect_length(r1$vattr_convs_glob, 0)

  # C + N covers every walk exactly: (C + 1) / 2 for b, (C - N + 1) / 2 for a and overall
  r3 <- run(3)
  conv <- 2 * r3$vindex[2] - 1
  nulls <- conv + 1 - 2 * r3$vindex[1]
  expect_equal(conv + nulls, n)
  expect_near(conv, n / 2, 8 * sqrt(n / 4))
  expect_equal(r3$vindex[3], r3$vindex[1])
})

test_that("indices with nulls follow each channel's conversion and null counts", {
  # a converts 3 of 4 walks, b 1 of 4, c always; start -> a 0.4, b 0.4, c 0.2
  df <- data.frame(path = c("a", "b", "c"), conv = c(3, 1, 2), null = c(1, 3, 0))
  n <- 40000
  cases <- list(
    list(type = 1, want = c(0.75, 0.25, 1, 0.6), tol = c(0.03, 0.03, 0, 0.02)),
    list(type = 2, want = c(3, 1 / 3, 3, 1.5), tol = c(0.5, 0.05, 0.5, 0.13)),
    list(type = 3, want = c(4000.5, -3999.5, 4000.5, 4000.5), tol = c(500, 500, 330, 800)),
    list(type = 4, want = 1 - exp(-c(3, 1 / 3, Inf, 1.5)), tol = c(0.025, 0.035, 0, 0.03)))
  for (cs in cases) {
    r <- markov(df, null = "null", type = cs$type, nsim = n, nsub = 1)
    label <- paste("type", cs$type)
    expect_near(r$vindex, cs$want, cs$tol, label = label)
    # single-channel paths keep all their conversions whatever the weight
    expect_equal(r$vpath_attr_convs, c(3, 1, 2), label = label)
    expect_equal(r$vattr_convs_loc, c(3, 1, 2), label = label)
    if (cs$type == 2) expect_identical(r$vindex[3], r$vindex[1])
  }

  # a channel without null walks among channels without conversions: odds 0, type 4 1
  alone <- data.frame(path = c("a", "b"), conv = c(5, 0), null = c(0, 3))
  expect_identical(markov(alone, null = "null", type = 2)$vindex[1:2], c(0, 0))
  expect_identical(markov(alone, null = "null", type = 4)$vindex[1:2], c(1, 0))

  # without any null walk every odds index is -Inf and the global one +Inf
  r <- markov(data.frame(path = c("a", "b"), conv = 1, null = 0), null = "null", type = 2)
  expect_identical(r$vindex, c(-Inf, -Inf, Inf))
})

test_that("without nulls every index type returns the calibration weights and a trailing 1", {
  df <- data.frame(path = c("a>c", "b>c"), conv = c(1, 3))
  runs <- lapply(1:4, function(type) markov(df, type = type))
  for (r in runs[-1]) expect_identical(r, runs[[1]])
  r <- runs[[1]]
  g <- setNames(r$vattr_convs_glob, r$vchannels)
  expect_equal(g[["c"]], 2)
  # first pass: rows weighted by the global totals
  share <- function(w, x, y, conv) conv * c(w[[x]], w[[y]]) / (w[[x]] + w[[y]])
  first <- c(share(g, "a", "c", 1), share(g, "b", "c", 3))
  w <- (g + 10) / (c(a = first[1], c = first[2] + first[4], b = first[3]) + 10)
  expect_equal(r$vindex, c(unname(w), 1))
  rows <- c(share(w, "a", "c", 1), share(w, "b", "c", 3))
  expect_equal(r$vpath_attr_convs, rows)
  expect_equal(r$vattr_convs_loc, c(rows[1], rows[2] + rows[4], rows[3]))
  expect_identical(r$vpath_channel, c("a", "c", "b", "c"))
  expect_equal(r$vpath_id, c(0, 0, 1, 1))
})

test_that("a channel with inner blanks gets its own weight in the per-path rows", {
  df <- data.frame(path = c("Paid  Search", "Email", "Paid  Search>Email"),
                   conv = c(9, 1, 2), null = c(1, 9, 0))
  r <- markov(df, null = "null", type = 1, name = 1)
  expect_identical(r$vchannels, c("Paid  Search", "Email"))
  w <- r$vindex
  expect_gt(abs(w[1] - w[3]), 0.1)  # own weight and default weight are told apart
  third <- r$vpath_id == 2
  expect_identical(r$vpath_channel[third], c("Paid Search", "Email"))
  expect_equal(r$vpath_attr_convs[third], 2 * w[1:2] / (w[1] + w[2]))
  expect_equal(r$vattr_convs_loc, c(9, 1) + 2 * w[1:2] / (w[1] + w[2]))
  expect_identical(unique(r$vpath_name[third]), "Paid  Search>Email")
})

test_that("the channel totals file is written with the whole column separator", {
  cases <- list(
    list(args = list(file = local_table(c("path;;conv;;value;;null", "a>b;;2;;5;;0", "a;;0;;0;;2")),
                     col_sep = ";;", value = "value"),
         want = lf("channel;;total_conversions;;total_conversion_value",
                   "a;;1.000000;;2.500000", "b;;1.000000;;2.500000")),
    list(args = list(ab_null, col_sep = ", "),
         want = lf("channel, total_conversions", "a, 1.000000", "b, 1.000000")))
  for (cs in cases) {
    out <- local_out()
    r <- do.call(markov, c(cs$args, list(null = "null", out_file = out)))
    expect_identical(read_bytes(out), cs$want)
    expect_equal(r$vattr_convs_glob, c(1, 1))
  }
})

test_that("the per-path attribution file joins the header by the whole separator", {
  lines <- c("path,conv,value,null", "a,3,6,1", "b,1,2,3", "x>y,0,0,1", "a>a,2,4,0")
  want <- lf("path_id, path_name, channel, channel_position, total_conversions, total_conversion_value",
             "0,a,a,0,3.000000,6.000000",
             "1,b,b,0,1.000000,2.000000",
             "2,x>y,x,0,0,0",
             "2,x>y,y,1,0,0",
             "3,a>a,a,0,1.000000,2.000000",
             "3,a>a,a,1,1.000000,2.000000")
  df <- data.frame(path = c("a", "b", "x>y", "a>a"), conv = c(3, 1, 0, 2), value = c(6, 2, 0, 4),
                   null = c(1, 3, 1, 0))
  cases <- list(list(type = 2, null = "null", input = list(file = local_table(lines))),
                list(type = 3, null = "", input = list(df)),
                list(type = 4, null = "null", input = list(df)))
  for (cs in cases) {
    out <- local_out()
    r <- do.call(markov, c(cs$input, list(col_sep = ", ", value = "value", null = cs$null,
                                          type = cs$type, zero = 1, name = 1, out_file = out)))
    expect_identical(read_bytes(out), want, label = paste("type", cs$type))
    expect_length(r$vpath_channel, 0)
    expect_length(r$vattr_convs_loc, 4)
  }
})

test_that("verbose reports the build, each iteration and the finished walks", {
  finished <- function(limit, perc) {
    paste0("Percentage of simulated paths that successfully end before maximum number of steps (",
           limit, ") is reached: ", perc, "%")
  }
  lines <- function(...) capture.output(invisible(markov(verbose = 1, ...)))
  expect_identical(lines(ab_null, null = "null", nsub = 1), c(
    "**markov model estimation**",
    "Building transition matrix, number of paths elaborated: 2",
    "Number of simulations: 20000 - Convergence reached: 0.00% < 5.00%",
    finished(4, "100.00")))
  expect_identical(lines(ab_null, nsub = 1, nsim = 0)[3],
                   "Number of simulations: 100000 - Convergence reached: 0.00% < 5.00%")
  expect_identical(lines(ab_null, transition_only = 1), c(
    "**markov model estimation**", "Building transition matrix, number of paths elaborated: 2"))
  expect_identical(lines(file = local_table("path,conv")),
                   c("**markov model estimation**",
                     "Building transition matrix, number of paths elaborated: 0",
                     "Number of simulations: 20000 - Convergence reached: 0.00% < 5.00%",
                     finished(1, "0.00")))
  expect_identical(capture.output(invisible(markov(ab_null, verbose = 2))), character(0))

  # walks cut short by the step limit: none converts, so every total is NaN
  expect_warning(out <- capture.output(r <- markov(data.frame(path = "a>b>c", conv = 1),
                                                   max_step = 1, verbose = 1)),
                 "100.00% of the simulated walks were cut at the step limit 1", fixed = TRUE)
  expect_identical(out[4], finished(1, "0.00"))
  expect_true(all(is.nan(r$vattr_convs_glob)))
})

test_that("the walk target grows by the growth factor until convergence or a stop", {
  two <- data.frame(path = c("a", "b"), conv = 1)
  out <- capture.output(r <- markov(two, nsim = 1000, growth = 2, nsub = 1000, nthreads = 1,
                               threshold = 0.2, verbose = 1))
  iters <- grep("^Number of simulations: ", out, value = TRUE)
  expect_gt(length(iters), 3)
  targets <- as.numeric(sub("^Number of simulations: (\\d+) .*", "\\1", iters))
  expect_equal(targets, 1000 * 2^(seq_along(targets) - 1))
  k <- length(iters)
  expect_true(all(grepl(" - Reaching convergence \\(wait...\\): \\d+\\.\\d+% > 20.00%$", iters[-k])))
  expect_match(iters[k], " - Convergence reached: 1?\\d\\.\\d\\d% < 20.00%$")

  stops <- list(
    list(nsim = 1000, growth = 1.0005,
         last = "Stopped before convergence: the growth factor adds no simulations to 1000"),
    list(nsim = 1000, growth = 1e7,
         last = "Stopped before convergence: more than 4,294,967,295 simulations would be needed"))
  for (cs in stops) {
    out <- capture.output(r <- markov(two, nsim = cs$nsim, growth = cs$growth, threshold = 1e-12,
                                 verbose = 1))
    expect_match(out[3], paste0("^Number of simulations: ", cs$nsim, " - Reaching convergence"))
    expect_identical(out[4], cs$last)
    expect_length(out, 5)
  }
})

test_that("bad settings fail before any work", {
  cases <- list(
    list(args = list(from_file = 2), msg = "from_file must be 0 or 1, not 2"),
    list(args = list(order = 0), msg = "order must be at least 1, not 0"),
    list(args = list(order = 0, transition_only = 1), msg = "order must be at least 1, not 0"),
    list(args = list(order = 2^24, transition_only = 1), msg = "order must be at most 10737418, not 16777216"),
    list(args = list(order = 10737419), msg = "order must be at most 10737418, not 10737419"),
    list(args = list(order = 1e9), msg = "order must be at most 10737418, not 1000000000"),
    list(args = list(type = 5), msg = "index_type must be 0, 1, 2, 3 or 4, not 5"),
    # the value given, not its whole part
    list(args = list(type = 7.5), msg = "index_type must be 0, 1, 2, 3 or 4, not 7.5"),
    list(args = list(nthreads = 0), msg = "nthreads must be at least 1, not 0"),
    list(args = list(nsub = 0), msg = "nsub must be at least 1, not 0"),
    # sizes below 1 show the value given, not the 0 left of it
    list(args = list(order = 0.5), msg = "order must be at least 1, not 0.5"),
    list(args = list(nthreads = 0.9), msg = "nthreads must be at least 1, not 0.9"),
    list(args = list(nsub = -0.5), msg = "nsub must be at least 1, not -0.5"),
    list(args = list(nsub = -0), msg = "nsub must be at least 1, not 0"),
    list(args = list(nthreads = 65536, nsub = 65536),
         msg = "nthreads * nsub must be below 4294967296, not 65536 * 65536"),
    list(args = list(nthreads = 1e9), msg = "nthreads * nsub must be below 4294967296, not 1000000000 * 10"),
    list(args = list(nsim = 5, nthreads = 2, nsub = 4),
         msg = paste("the first iteration's 5 walks (nsim) are fewer than nthreads 2 times",
                     "nsub 4: every sub-sample would run none")),
    list(args = list(nsim = 0, nthreads = 1000, nsub = 101),
         msg = paste("the first iteration's 100000 walks (nsim) are fewer than nthreads 1000",
                     "times nsub 101: every sub-sample would run none")))
  for (th in list(list(0, "0"), list(-0.1, "-0.1"), list(NaN, "NA or NaN"),
                  list(NA, "NA or NaN"), list(Inf, "Inf"))) {
    cases <- c(cases, list(list(args = list(threshold = th[[1]]),
                                msg = paste("conv_threshold must be a finite number above 0, not",
                                            th[[2]]))))
  }
  for (g in list(list(1, "1"), list(0.5, "0.5"), list(NaN, "NA or NaN"))) {
    cases <- c(cases, list(list(args = list(growth = g[[1]]),
                                msg = paste("growth must be above 1, not", g[[2]]))))
  }
  out <- local_out()
  for (cs in cases) {
    e <- cpp_error(do.call(markov, c(list(ab_null, out_file = out, verbose = 1), cs$args)))
    label <- paste(names(cs$args), cs$args, collapse = " ")
    expect_identical(conditionMessage(e), cs$msg, label = label)
    expect_identical(class(e), c("std::invalid_argument", "C++Error", "error", "condition"))
  }
  expect_false(file.exists(out))
})

test_that("an order whose store would pass 2^32 states is refused, naming the order", {
  # (1021 * 100 + 300) * 2^20 is a multiple of 2^32: in 32 bits the store's step was 0
  wide <- data.frame(path = paste0("c", 0:1020, collapse = ">"), conv = 1)
  for (transition_only in 0:1) {
    e <- cpp_error(markov(wide, order = 2^20, transition_only = transition_only))
    expect_identical(conditionMessage(e), paste(
      "order 1048576 is too large for 1021 channels: the transition store would need more",
      "than 4294967295 states"))
    expect_identical(class(e)[1], "std::invalid_argument")
  }
})

test_that("a table where no walk can leave the start ends at once, whatever the step limit", {
  finished <- paste("Percentage of simulated paths that successfully end before maximum",
                    "number of steps (4000000000) is reached: 0.00%")
  for (df in list(data.frame(path = character(0), conv = numeric(0)),
                  data.frame(path = c("a>b", "c"), conv = 0))) {
    out <- capture.output(r <- markov(df, max_step = 4e9, nsim = 1e6, verbose = 1))
    expect_identical(out[length(out)], finished)
    expect_true(all(is.nan(r$vattr_convs_glob)))
  }
})

test_that("missing columns and unparsable counts fail with the reader's error", {
  e <- cpp_error(markov(ab_null, null = "nope"))
  expect_identical(conditionMessage(e),
                   "the data frame has no column 'nope' (its columns: 'path', 'conv', 'null', 'value')")
  expect_identical(class(e)[1], "std::invalid_argument")

  for (cs in bad_number_tables) {
    file <- local_table(cs$lines)
    e <- cpp_error(markov(file = file, null = cs$null, value = cs$value))
    expect_identical(conditionMessage(e), sprintf(cs$msg, file))
    expect_identical(class(e)[1], "std::invalid_argument")
  }
})

test_that("the numeric locale is C after a call, even a failing one", {
  if (is.null(local_other_numeric_locale())) skip("no numeric locale other than C")
  expect_error(markov(ab_null, order = 0), "order must be at least 1")
  expect_identical(Sys.getlocale("LC_NUMERIC"), "C")
  local_other_numeric_locale()
  markov(ab_null, transition_only = 1)
  expect_identical(Sys.getlocale("LC_NUMERIC"), "C")
})

test_that("the call survives a garbage collection at every allocation", {
  df <- data.frame(path = c("a > b", "c"), conv = c(2, 1), value = c(4, 1), null = c(1, 1))
  # one thread and one sub-sample: a fixed seed repeats the run exactly
  run <- function(...) markov(df, value = "value", nsim = 2000, nthreads = 1, nsub = 1,
                              name = 1, ...)
  gctorture(TRUE)
  fit <- tryCatch(run(type = 1), finally = gctorture(FALSE))
  gctorture(TRUE)
  mtx <- tryCatch(run(null = "null", transition_only = 1), finally = gctorture(FALSE))
  expect_identical(fit, run(type = 1))
  expect_identical(mtx, run(null = "null", transition_only = 1))
  expect_identical(fit$vpath_name, c("a > b", "a > b", "c"))
  expect_identical(fit$vpath_channel, c("a", "b", "c"))
  # every walk through a goes on to b: equal totals, so calibration splits a > b evenly
  expect_identical(fit$vattr_convs_glob[1], fit$vattr_convs_glob[2])
  expect_equal(sum(fit$vattr_convs_glob), 3)
  expect_equal(fit$vpath_attr_convs, c(1, 1, 1))
  expect_equal(fit$vpath_attr_value, c(2, 2, 1))
  expect_identical(mtx$vchannel_from_mtx, c("(start)", "(start)", "0", "1", "1", "2", "2"))
  expect_equal(mtx$vtran_prob_mtx, c(3 / 5, 2 / 5, 1, 2 / 3, 1 / 3, 1 / 2, 1 / 2))
})
