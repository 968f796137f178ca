# The Markov model's walks: the step limit, channels no walk touched, and when the
# sub-samples are compared.

near <- function(x, want, tol, label = NULL) {
  expect_true(all(abs(x - want) <= tol), label = paste(label, format(x, digits = 8)))
}

# Exact order-1 results of a path table, independent of the engine: the chain from
# "(start)" through each path's channels to "(conversion)" and "(null)" is solved as an
# absorbing chain, once whole and once per channel with that channel removed (a walk that
# enters it is lost). A channel's converting walks are the conversions lost without it.
exact_touches <- function(df) {
  paths <- lapply(strsplit(df$path, ">", fixed = TRUE), trimws)
  channels <- unique(unlist(paths))
  states <- c("(start)", channels)
  n <- length(states)
  Q <- matrix(0, n, n, dimnames = list(states, states))
  to_conv <- to_null <- setNames(numeric(n), states)
  for (i in seq_along(paths)) {
    s <- c("(start)", paths[[i]])
    for (k in seq_along(paths[[i]])) {
      Q[s[k], s[k + 1]] <- Q[s[k], s[k + 1]] + df$conv[i] + df$nulls[i]
    }
    last <- s[length(s)]
    to_conv[last] <- to_conv[last] + df$conv[i]
    to_null[last] <- to_null[last] + df$nulls[i]
  }
  total <- rowSums(Q) + to_conv + to_null
  P <- Q / total
  p_end <- function(P, to) solve(diag(n) - P, to / total)[[1]]
  all <- p_end(P, to_conv)
  without <- lapply(channels, function(ch) {
    P[, ch] <- 0
    P
  })
  touched <- vapply(without, function(P) all - p_end(P, to_conv), 0)
  # a walk that never enters the channel ends in one of the two ends
  reach <- vapply(without, function(P) 1 - p_end(P, to_conv + to_null), 0)
  list(channels = channels, p_conv = all, index0 = touched / all,
       glob = sum(df$conv) * touched / sum(touched), reach = reach, rate = touched / reach)
}

# x repeats: a walk through x goes on with chance 0.9 at each draw, so the first limit, 12
# (the most states in one path plus 2), cuts about 14 % of the walks, nearly all through x.
repeats <- data.frame(path = c("x > x > x > x > x > x > x > x > x > x", "y"),
                      conv = c(10, 10), nulls = c(10, 10))

finished_share <- function(lines) {
  line <- grep("^Percentage of simulated paths", lines, value = TRUE)
  as.numeric(sub(".*is reached: ([0-9.]+)%$", "\\1", line))
}

test_that("with max_step 0 the limit rises until the shares are the exact removal effects", {
  cases <- list(
    list(name = "a repeating channel", df = repeats),
    list(name = "repeats on several paths",
         df = data.frame(path = c("a > b > a > b > a > b", "b > c > c > c > c", "c", "a > c"),
                         conv = c(5, 3, 2, 4), nulls = c(5, 6, 10, 2))))
  for (cs in cases) {
    exact <- exact_touches(cs$df)
    out <- capture.output(r <- markov(cs$df, null = "nulls", nsim = 2e5, nsub = 1,
                                      verbose = 1))
    expect_match(out[3], "^Step limit raised from \\d+ to \\d+: \\d+\\.\\d\\d% of the walks had not ended$",
                 label = cs$name)
    expect_gte(finished_share(out), 99.9)
    expect_identical(r$vchannels, exact$channels, label = cs$name)
    near(r$vattr_convs_glob, exact$glob, 0.01 * sum(cs$df$conv), label = cs$name)
  }
})

test_that("type 0's index is each channel's removal effect, 1 - P(conv without it) / P(conv)", {
  cases <- list(
    quick_start = data.frame(path = c("search > display > email", "search > email",
                                      "display > search", "email", "display"),
                             conv = c(3, 2, 1, 1, 0), nulls = c(12, 5, 8, 6, 20)),
    # every converting journey passes b, yet walks also convert without it (c > a)
    all_through_b = data.frame(path = c("a > b", "b > c > a", "c", "b"),
                               conv = c(4, 2, 0, 1), nulls = c(1, 3, 5, 2)))
  n <- 1e6
  for (name in names(cases)) {
    df <- cases[[name]]
    exact <- exact_touches(df)
    r <- markov(df, null = "nulls", nsim = n, nsub = 1)
    expect_identical(r$vchannels, exact$channels, label = name)
    # a share of the converting walks, of which there are about n * P(conversion)
    sd <- sqrt(0.25 / (n * exact$p_conv))
    near(r$vindex, exact$index0, 5 * sd, label = name)
    near(r$vattr_convs_glob, exact$glob, 5 * sd * sum(df$conv), label = name)
  }
})

test_that("types 1 and 3 follow the touched walks' ends: a rate, and a count that grows with the walks", {
  readme <- data.frame(path = c("search > display > email", "search > email",
                                "display > search", "email", "display"),
                       conv = c(3, 2, 1, 1, 0), nulls = c(12, 5, 8, 6, 20))
  exact <- exact_touches(readme)
  # the exact figures the README sets beside its example's estimates
  expect_equal(round(exact$rate, 4), c(0.1255, 0.0962, 0.2069))
  expect_equal(exact$p_conv, 7 / 58)
  type3 <- function(n) (n * (2 * exact$index0 * exact$p_conv - exact$reach) + 1) / 2
  expect_equal(round(type3(1e5)), c(-18033, -27600, -14655))

  n <- 1e6
  r1 <- markov(readme, null = "nulls", type = 1, nsim = n, nsub = 1)
  # rates of about 0.1 over the walks that touched a channel, at least a third of them
  near(r1$vindex, c(exact$rate, 7 / 58), 5 * sqrt(0.25 / (n / 3)))
  r3 <- markov(readme, null = "nulls", type = 3, nsim = n, nsub = 1)
  near(r3$vindex[1:3], type3(n), 5 * sqrt(n) / 2)
})

test_that("a raised limit gives the run of that limit; a sufficient first limit changes nothing", {
  out <- capture.output(raised <- markov(repeats, null = "nulls", type = 1, verbose = 1))
  limit <- as.numeric(sub(".*steps \\((\\d+)\\).*", "\\1", out[length(out)]))
  expect_gt(limit, 11)
  expect_identical(raised, markov(repeats, null = "nulls", type = 1, max_step = limit))

  # no channel leads back to one before it: every walk ends within the first limit, 4
  plain <- data.frame(path = c("a > b > c", "b", "a > c"), conv = c(3, 1, 2), nulls = c(2, 4, 1))
  for (type in 0:1) {
    auto <- markov(plain, null = "nulls", type = type)
    expect_identical(auto, markov(plain, null = "nulls", type = type, max_step = 4))
  }
})

test_that("a max_step that cuts more than 0.1 % of the walks warns, naming share and limit", {
  warned <- function(share, limit) paste0(
    share, "% of the simulated walks were cut at the step limit ", limit, " before they ",
    "ended, and channels on long walks lose credit: raise max_step, or set it to 0 to have ",
    "the limit raised until at most 0.1% are cut")
  cases <- list(
    list(df = repeats, max_step = 11, want = warned("\\d+\\.\\d\\d", 11)),
    list(df = data.frame(path = "a>b>c", conv = 1, nulls = 0), max_step = 1,
         want = warned("100\\.00", 1)),
    list(df = repeats, max_step = 200, want = NULL),
    # no walk can leave the start: a longer limit would not help
    list(df = data.frame(path = "a>b", conv = 0, nulls = 0), max_step = 1, want = NULL))
  for (cs in cases) {
    for (type in c(0, 2)) {
      label <- paste("max_step", cs$max_step, "type", type)
      call <- quote(markov(cs$df, null = "nulls", type = type, max_step = cs$max_step))
      if (is.null(cs$want)) {
        expect_no_warning(eval(call), message = label)
      } else {
        w <- expect_warning(eval(call), paste0("^", cs$want, "$"), label = label)
      }
    }
  }
  # x loses credit under the cut, as the warning says
  r <- suppressWarnings(markov(repeats, null = "nulls", max_step = 11, nsim = 2e5, nsub = 1))
  expect_lt(r$vattr_convs_glob[1], 9)
  withr::local_options(warn = 2)
  expect_error(markov(repeats, null = "nulls", max_step = 11), "were cut at the step limit 11")
})

test_that("a channel no walk touched weighs 0 with types 1, 2 and 4; its paths go to the others", {
  cases <- list(
    # rare's one conversion weighs 1 in 12 million: no walk of these runs meets it
    list(df = data.frame(path = c("search", "display > search", "email", "rare > email"),
                         conv = c(2e5, 1.5e5, 1e5, 1), nulls = c(5e6, 4e6, 3e6, 0)),
         channel = "rare", loc = c(email = 100001)),
    # z is met only on a row with no conversion and no null
    list(df = data.frame(path = c("a", "z"), conv = c(1, 0), nulls = c(1, 0)),
         channel = "z", loc = c(a = 1, z = 0)))
  for (cs in cases) {
    for (type in 1:4) {
      label <- paste(cs$channel, "type", type)
      r <- markov(cs$df, null = "nulls", type = type)
      index <- setNames(head(r$vindex, -1), r$vchannels)
      expect_identical(index[[cs$channel]], if (type == 3) 0.5 else 0, label = label)
      if (type == 3) next  # a difference of counts, kept as it is
      expect_true(all(is.finite(r$vindex)), label = label)
      loc <- setNames(r$vattr_convs_loc, r$vchannels)
      expect_equal(loc[names(cs$loc)], cs$loc, label = label)
      expect_equal(sum(r$vattr_convs_loc), sum(cs$df$conv), label = label)
    }
  }
  # as Shapley weighs it, and a fit read back gives the other channel all
  z <- cases[[2]]$df
  for (type in c(1, 2, 4)) {
    fit <- markov(z, null = "nulls", type = type)
    expect_identical(fit$vindex[2], shapley(z, null = "nulls", type = type)$vindex[2])
    r <- new_paths(data.frame(path = "a > z", conv = 2), fit)
    expect_identical(r$vpath_attr_convs, c(2, 0))
    expect_identical(r$vattr_convs_loc, c(2, 0))
  }
})

test_that("a channel that some runs miss leaves the other channels' totals whole", {
  # a walk meets rare with chance 1e-5: at 1e5 walks about one run in three misses it
  df <- data.frame(path = c("a", "a > rare"), conv = c(1000, 1), nulls = c(1e5, 0))
  missed <- 0
  for (seed in 1:6) {
    r <- markov(df, null = "nulls", type = 1, nsim = 1e5, seed = seed)
    expect_true(all(is.finite(r$vattr_convs_loc)), label = paste("seed", seed))
    expect_equal(sum(r$vattr_convs_loc), 1001, label = paste("seed", seed))
    missed <- missed + (r$vindex[2] == 0)
  }
  expect_gt(missed, 0)
})

test_that("sub-samples are compared only once each holds converting walks", {
  # about one walk in 200,000 converts
  rare <- data.frame(path = c("a > b", "b > c", "c", "a"), conv = c(1, 1, 0, 0),
                     nulls = c(99999, 99999, 1e5, 1e5))
  for (seed in 1:3) {
    # a growth that passes 2^32 walks at once ends the run after its first batch
    out <- capture.output(r <- markov(rare, null = "nulls", nsim = 0, nsub = 5, seed = seed,
                                      growth = 1e5, verbose = 1))
    expect_match(out[3], paste("^Number of simulations: 100000 - Reaching convergence",
                               "\\(wait...\\): [1-5] of 5 sub-samples hold no converting walk$"))
    expect_identical(out[4], paste("Stopped before convergence: more than 4,294,967,295",
                                   "simulations would be needed"))
  }

  # converting walks in 1 of 1,000: the converged shares are the exact ones, seed by seed
  low <- data.frame(path = c("a > b", "b > c", "c", "a", "c > a"), conv = c(3, 2, 1, 1, 2),
                    nulls = c(2997, 1998, 999, 999, 1998))
  exact <- exact_touches(low)
  for (seed in 1:5) {
    out <- capture.output(r <- markov(low, null = "nulls", nsim = 2000, nsub = 10, seed = seed,
                                      threshold = 0.1, verbose = 1))
    expect_gt(length(grep("^Number of simulations", out)), 1)
    near(r$vindex, exact$index0, 0.06, label = paste("seed", seed))
  }

  # 30 conversions in 100,000 journeys on each of two paths
  two <- data.frame(path = c("a > b", "c"), conv = 30, nulls = 99970)
  exact <- exact_touches(two)
  for (seed in 1:5) {
    r <- markov(two, null = "nulls", nsim = 2000, nsub = 10, seed = seed, threshold = 0.1)
    near(r$vattr_convs_glob, exact$glob, 0.05 * 60, label = paste("seed", seed))
  }
})

test_that("a chain where no walk can convert within the limit ends after one batch", {
  one <- "Number of simulations: 20000 - Convergence reached: 0.00% < 5.00%"
  cases <- list(
    list(df = data.frame(path = c("a>b", "c"), conv = 0, nulls = c(3, 1)), max_step = 0),
    list(df = data.frame(path = c("a>b", "c"), conv = 0, nulls = 0), max_step = 0),
    list(df = data.frame(path = c("a>b>c", "d"), conv = c(1, 0), nulls = c(0, 5)),
         max_step = 1))
  for (cs in cases) {
    out <- suppressWarnings(capture.output(markov(cs$df, null = "nulls",
                                                  max_step = cs$max_step, verbose = 1)))
    expect_identical(grep("^Number of simulations", out, value = TRUE), one)
  }
})
