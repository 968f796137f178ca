# The traffic-simulation model as R calls it.

# Made-up journeys of the model's settings (a given rate, no carry-over, no delay),
# independently of the engine: per period k converting users and Binomial(k / rate, 1 - rate)
# non-converting ones; each unit is a touch with chance pe and joins a random user of the
# side its channel's chance pc picks. Every journey with a touch is drawn into the test part
# with chance `share`; a test journey is scored by the train rate of its channel set, else
# by the train part's rate. A simulation whose test or train part lacks a kind draws no
# curve. Returns the median ROC area over the others, the median share of converting
# journeys, and how many drew a curve.
indep_curve <- function(traffic, k, rate, pc, pe, share, N, n_sim) {
  one <- function() {
    sets <- integer(0)
    converting <- logical(0)
    for (t in seq_len(nrow(traffic))) {
      if (k[t] == 0 || sum(traffic[t, ]) == 0) next
      n <- rbinom(1, floor(k[t] / rate), 1 - rate)
      conv <- integer(k[t])
      null <- integer(n)
      for (ch in seq_len(ncol(traffic))) {
        to_conv <- runif(rbinom(1, traffic[t, ch], pe[ch])) <= pc[ch]
        s <- sample.int(k[t], sum(to_conv), replace = TRUE)
        conv[s] <- bitwOr(conv[s], 2L^(ch - 1L))
        if (n > 0) {
          s <- sample.int(n, sum(!to_conv), replace = TRUE)
          null[s] <- bitwOr(null[s], 2L^(ch - 1L))
        }
      }
      sets <- c(sets, conv[conv > 0], null[null > 0])
      converting <- c(converting, rep(c(TRUE, FALSE), c(sum(conv > 0), sum(null > 0))))
    }
    test <- runif(length(sets)) <= share
    y <- converting[test]
    trained <- converting[!test]
    if (length(unique(y)) < 2 || length(unique(trained)) < 2) return(c(NA, mean(converting)))
    rate_of <- tapply(trained, sets[!test], mean)
    score <- unname(rate_of[as.character(sets[test])])
    score[is.na(score)] <- mean(trained)
    points <- sapply(seq_len(N) / N, function(h) {
      c(sum(score > h & !y) / sum(!y), sum(score > h & y) / sum(y))
    })
    x <- c(1, points[1, ])
    tpr <- c(1, points[2, ])
    c(sum(-diff(x) * (head(tpr, -1) + tpr[-1]) / 2), mean(converting))
  }
  r <- replicate(n_sim, one())
  c(area = median(r[1, ], na.rm = TRUE), rate = median(r[2, ]), drawn = sum(!is.na(r[1, ])))
}

test_that("the result list follows the curve option and the values", {
  cases <- list(
    list(roc = 0, values = numeric(0), names = "conversions"),
    list(roc = 0, values = c(10, 20, 30), names = c("conversions", "conversion_value")),
    list(roc = 1, values = numeric(0), names = c("conversions", "roc_y", "roc_x", "auc")),
    list(roc = 1, values = c(10, 20, 30),
         names = c("conversions", "conversion_value", "roc_y", "roc_x", "auc")))
  for (case in cases) {
    out <- capture.output(r <- hta(roc = case$roc, values = case$values))
    expect_identical(names(r), case$names)
    expect_length(r$conversions, 2)
    expect_true(all(lengths(r$conversions) == 3))
    if (case$roc == 1) {
      expect_length(r$roc_y, 11)
      expect_length(r$roc_x, 11)
      expect_length(r$auc, 1)
      expect_identical(out[1], "Generate ROC")
      expect_match(out[length(out)], "^Global conversion rate = [0-9.]+%$")
    } else {
      expect_length(out, 0)
    }
  }
  # the whole part counts, as for the input-file flag
  capture.output(expect_identical(hta(roc = 1.5, roc_mode = 0.5), hta(roc = 1, roc_mode = 0)))
})

test_that("roc and roc_mode other than 0 and 1 are refused before anything runs", {
  # they used to run every simulation and return an empty list
  for (arg in c("roc", "roc_mode")) {
    given <- list(NA, NA_integer_, NaN, -1, 2, 2.5, Inf, 5e9)
    shown <- c("NA", "NA", "NaN", "-1", "2", "2.5", "Inf", "5000000000")
    for (i in seq_along(given)) {
      args <- setNames(list(given[[i]], 1), c(arg, "verbose"))
      expect_warning(out <- capture.output(e <- cpp_error(do.call(hta, args))), NA)
      expect_identical(conditionMessage(e), paste0(arg, " must be 0 or 1, not ", shown[i]))
      expect_s3_class(e, "std::invalid_argument")
      expect_length(out, 0)
    }
  }
  # the whole part counts, as for the input-file flag
  capture.output(expect_identical(hta(roc = 1.5, roc_mode = 0.5), hta(roc = 1, roc_mode = 0)))
})

test_that("each period's conversions are shared out and values follow them", {
  # Plenty of traffic: every simulation keeps converting paths in every period.
  traffic <- matrix(c(400, 300, 500, 200, 350, 450), nrow = 3)
  r <- hta(traffic = traffic, values = c(100, 60, 0), conversions = c(4, 6, 3), nsim = 4)
  totals <- Reduce(`+`, r$conversions)
  expect_equal(totals, c(4, 6, 3))
  value_totals <- Reduce(`+`, r$conversion_value)
  expect_equal(value_totals, c(100, 60, 0))
  expect_equal(r$conversion_value[[1]], r$conversions[[1]] / c(4, 6, 3) * c(100, 60, 0))

  # A period without conversions attributes and values nothing.
  r <- hta(traffic = traffic, values = c(1, 2, 3), conversions = c(4, 0, 3))
  expect_equal(sapply(r$conversions, `[`, 2), c(0, 0))
  expect_equal(sapply(r$conversion_value, `[`, 2), c(0, 0))
})

test_that("one seed gives one result, the random seed another each time", {
  capture.output(a <- hta(seed = 7, roc = 1), b <- hta(seed = 7, roc = 1))
  expect_identical(a, b)
  a <- hta(seed = -1, nsim = 3, traffic = matrix(1000, 3, 2))
  b <- hta(seed = -1, nsim = 3, traffic = matrix(1000, 3, 2))
  expect_false(identical(a, b))
})

test_that("a call in which no simulation's test part holds both kinds has no curve", {
  # each used to come back as an area of 1 (ROC) and a curve of ones
  tail <- paste("; a curve needs both kinds: use a larger test_share or more journeys;",
                "nor could any of the other 4 simulations draw a curve")
  # none drawn into the test part
  none <- "simulation 1 of 5: its test part holds 0 converting paths and 0 non-converting paths"
  for (mode in 0:1) {
    out <- capture.output(e <- cpp_error(hta(test_share = 1e-6, roc = 1, roc_mode = mode)))
    expect_identical(conditionMessage(e), paste0(none, tail))
    expect_s3_class(e, "std::invalid_argument")
  }
  # the attribution alone needs no test part (without journeys it warns)
  expect_named(hta(test_share = 1e-6), "conversions")
  expect_true(all(unlist(suppressWarnings(hta(p_effective = c(0, 0))$conversions)) == 0))
})

test_that("a simulation that keeps no journey of a kind is refused naming the cause", {
  # each used to ask for a larger test_share or more journeys, which cannot help
  head <- "simulation 1 of 5 kept %s; a curve needs both kinds: "
  nothing <- sprintf(head, "0 converting paths and 0 non-converting paths")
  cases <- list(
    list(args = list(traffic = matrix(0, 3, 2)),
         msg = paste0(nothing, "traffic holds no unit; give the channels traffic")),
    list(args = list(conversions = c(0, 0, 0)),
         msg = paste0(nothing, "every period has 0 conversions, and journeys are made only in ",
                      "periods with conversions")),
    list(args = list(p_effective = c(0, 0)),
         msg = paste0(nothing, "every p_effective is 0, so no traffic unit becomes a touch; ",
                      "give a channel a chance above 0")),
    list(args = list(delay_scale = 1e6),
         msg = paste0(nothing, "no traffic reached a period with conversions after the delays ",
                      "(delay_scale 1000000 moves units past the last period or into periods ",
                      "without conversions); use a smaller delay_scale")),
    list(args = list(conversions = c(5, 0, 0), traffic = cbind(c(0, 30, 40), c(0, 10, 20)),
                     delay_scale = 0),
         msg = paste0(nothing, "no traffic is in a period with conversions; give those ",
                      "periods traffic")),
    list(args = list(rate = 1, p_converter = c(0.5, 0.5)),
         msg = paste0(sprintf(head, "12 converting paths and 0 non-converting paths"),
                      "with conversion_rate 1 no non-converting user was drawn; give a rate ",
                      "below it")),
    list(args = list(rate = 0.5, p_converter = c(1, 1)),
         msg = paste0(sprintf(head, "12 converting paths and 0 non-converting paths"),
                      "every p_converter_touch is 1, so every touch joins a converting ",
                      "journey; give a channel a chance below 1")),
    # each period's conversions outnumber its traffic: derived rates above 1
    list(args = list(conversions = c(500, 300, 400)),
         msg = paste0(sprintf(head, "119 converting paths and 0 non-converting paths"),
                      "each period's rate derived from its traffic is 1 or more (its ",
                      "conversions reach its effective traffic), so no non-converting user ",
                      "was drawn; give more traffic or a conversion_rate below 1")))
  for (cs in cases) {
    for (mode in 0:1) {
      out <- capture.output(e <- cpp_error(do.call(hta, c(cs$args, roc = 1, roc_mode = mode))))
      expect_identical(conditionMessage(e),
                       paste0(cs$msg, "; nor could any of the other 4 simulations draw a curve"))
      expect_s3_class(e, "std::invalid_argument")
    }
  }
  # the advice works: the same calls with the cause removed make their curves
  capture.output({
    expect_length(hta(rate = 0.3, p_converter = c(0.5, 0.5), roc = 1)$auc, 1)
    expect_length(hta(rate = 0.3, p_converter = c(0.9, 0.5), roc = 1)$auc, 1)
    expect_length(hta(delay_scale = 1, roc = 1)$auc, 1)
  })
})

test_that("every test path is scored: the area is the one over all test paths", {
  # Only the sets of test conversions were scored before, and the better the channels told
  # journeys apart the nearer the area fell to 0.5.
  traffic <- cbind(A = rep(200, 6), B = rep(800, 6))
  # (area before: 0.821, 0.533, 0.500)
  for (pc in list(c(0.99, 0.01), c(0.95, 0.05), c(0.8, 0.2), c(0.6, 0.4))) {
    want <- withr::with_seed(1, indep_curve(traffic, rep(20, 6), 0.1, pc, c(1, 1), 0.3, 100,
                                            200))[["area"]]
    capture.output(r <- hta(conversions = rep(20, 6), traffic = traffic, rate = 0.1,
                            p_converter = pc, p_effective = c(1, 1), delay_scale = 0,
                            p_carry = c(0, 0), nsim = 21, roc = 1, thresholds = 100))
    expect_lt(abs(r$auc - want), 0.015, label = paste(pc, collapse = " "))
  }
  # channels that separate journeys completely: every area 1; it used to be refused, as no
  # test null had the channel set of a test conversion
  for (mode in 0:1) {
    capture.output(r <- hta(conversions = rep(20, 6), traffic = traffic, rate = 0.1,
                            p_converter = c(1, 0), p_effective = c(1, 1), delay_scale = 0,
                            p_carry = c(0, 0), nsim = 5, roc = 1, roc_mode = mode,
                            thresholds = 100))
    expect_identical(r$auc, 1)
  }
})

test_that("every journey is drawn into the train or the test part, its period attributing or not", {
  # The journeys of periods in which no converting journey got a touch were left out of
  # both parts and of the printed rate: an area of 0.625 and 35.23 % for the first case.
  cases <- list(
    list(k = c(1, 20, 1, 20), traffic = rbind(c(40, 0), c(10, 120), c(40, 0), c(10, 120)),
         pc = c(0.02, 0.6), pe = c(0.5, 0.5)),
    # few touches: many periods keep no converting journey
    list(k = c(2, 10, 2, 10), traffic = rbind(c(40, 10), c(20, 120), c(40, 10), c(20, 120)),
         pc = c(0.05, 0.6), pe = c(0.2, 0.3)))
  for (cs in cases) {
    want <- withr::with_seed(1, indep_curve(cs$traffic, cs$k, 0.05, cs$pc, cs$pe, 0.3, 20, 400))
    out <- capture.output(r <- suppressWarnings(hta(
      conversions = cs$k, traffic = cs$traffic, rate = 0.05, p_converter = cs$pc,
      p_effective = cs$pe, delay_scale = 0, p_carry = c(0, 0), nsim = 301, roc = 1,
      thresholds = 20)))
    rate <- as.numeric(sub("^Global conversion rate = ([0-9.]+)%$", "\\1", out[length(out)]))
    expect_lt(abs(r$auc - want[["area"]]), 0.02, label = paste(cs$k, collapse = " "))
    expect_lt(abs(rate / 100 - want[["rate"]]), 0.01, label = paste(cs$k, collapse = " "))
  }
})

test_that("a channel set the train part never met is scored by the train part's rate", {
  # Every channel has one unit in one period, and each channel of a converting chance of 1
  # is alone in its period's one converting journey, so every journey has its own channel
  # set and every test journey is scored by the train part's rate: 8 converting journeys
  # (periods 1 to 8) and 36 non-converting ones (3 per period; 10^9 users make a shared
  # one unlikely). With one threshold the refusal names that score; the precision of the
  # curve that predicts every test journey to convert is the test part's converting share.
  # From the two and the totals the train part's counts follow. The score used to be the
  # share over both parts, 8/44 whatever the split.
  periods <- c(1:8, rep(1:12, 3))
  traffic <- outer(1:12, periods, "==") * 1
  call <- function(seed, n, mode) {
    hta(conversions = rep(1, 12), traffic = traffic, rate = 1e-9,
        p_converter = rep(c(1, 0), c(8, 36)), p_effective = rep(1, 44), delay_scale = 0,
        p_carry = rep(0, 44), nsim = 1, seed = seed, roc = 1, roc_mode = mode,
        thresholds = n, test_share = 0.5)
  }
  for (seed in 1:6) {
    capture.output(e <- suppressWarnings(cpp_error(call(seed, 1, 0))))
    score <- as.numeric(sub(".*\\(the highest is ([0-9.e-]+)\\).*", "\\1", conditionMessage(e)))
    capture.output(r <- suppressWarnings(call(seed, 1000, 1)))
    precision <- r$roc_y[2]
    split <- expand.grid(tc = 0:8, tt = 1:44)
    split <- split[split$tc <= split$tt & split$tt - split$tc <= 36 & split$tt < 44, ]
    split <- split[abs(split$tc / split$tt - precision) < 1e-12, ]
    train_rate <- (8 - split$tc) / (44 - split$tt)
    expect_true(any(abs(train_rate - score) < 1e-15), label = paste("seed", seed))
    expect_false(isTRUE(all.equal(score, 8 / 44)), label = paste("seed", seed))
  }
})

test_that("simulations that cannot draw a curve are left out of its medians, with a warning", {
  # One such simulation used to refuse the whole call, so more simulations made a refusal
  # more likely.
  warning_pattern <- paste0(
    "^([0-9]+) of ([0-9]+) simulations could draw no curve and are left out of roc_y, roc_x ",
    "and auc, the medians over the other ([0-9]+) \\(a curve needs converting and ",
    "non-converting paths in both the test and the train part; (.*)\\); the first, ",
    "simulation ([0-9]+) of ([0-9]+): (.*)$")
  cases <- list(
    list(args = list(conversions = c(1, 4, 1, 4),
                     traffic = rbind(c(20, 0), c(10, 30), c(20, 0), c(10, 30)), rate = 0.05,
                     p_converter = c(0.02, 0.6), p_effective = c(0.5, 0.5), delay_scale = 0,
                     p_carry = c(0, 0), nsim = 50, thresholds = 20),
         why = "a kind missing in the test part: ", indep = TRUE),
    list(args = list(test_share = 0.05), why = "a kind missing in the test part: ", indep = FALSE),
    list(args = list(test_share = 0.8, seed = 3, nsim = 3),
         why = "a kind missing in the train part: ", indep = FALSE))
  for (cs in cases) {
    for (mode in 0:1) {
      w <- NULL
      capture.output(r <- withCallingHandlers(
        do.call(hta, c(cs$args, roc = 1, roc_mode = mode)),
        warning = function(c) {
          if (grepl("could draw no curve", conditionMessage(c))) {
            w <<- conditionMessage(c)
            invokeRestart("muffleWarning")
          }
        }))
      expect_match(w, warning_pattern)
      parts <- regmatches(w, regexec(warning_pattern, w))[[1]]
      n <- as.numeric(parts[3])
      expect_identical(n, if (is.null(cs$args$nsim)) 5 else cs$args$nsim)
      expect_identical(as.numeric(parts[2]) + as.numeric(parts[4]), n)
      expect_true(startsWith(parts[5], cs$why), label = w)
      expect_true(is.finite(r$auc) && all(is.finite(r$roc_y)) && all(is.finite(r$roc_x)))
    }
    if (cs$indep) {
      a <- cs$args
      capture.output(r <- suppressWarnings(do.call(hta, c(a[names(a) != "nsim"], nsim = 301,
                                                            roc = 1))))
      want <- withr::with_seed(1, indep_curve(a$traffic, a$conversions, a$rate, a$p_converter,
                                              a$p_effective, 0.3, 20, 400))
      expect_lt(abs(r$auc - want[["area"]]), 0.02)
    }
  }
})

test_that("values per period that are not finite numbers are refused naming the period", {
  # they were taken, and the period's value rows held them
  cases <- list(list(c(NA, 2, 3), "element 1 (period 1) must be a finite number, not NA"),
                list(c(1, NaN, 3), "element 2 (period 2) must be a finite number, not NaN"),
                list(c(1, 2, Inf), "element 3 (period 3) must be a finite number, not Inf"),
                list(c(-Inf, 2, 3), "element 1 (period 1) must be a finite number, not -Inf"),
                list(c(1, NA_integer_, 3), "element 2 (period 2) must be a finite number, not NA"))
  for (cs in cases) {
    e <- cpp_error(hta(values = cs[[1]]))
    expect_identical(conditionMessage(e), paste("argument 'value_per_period'", cs[[2]]))
    expect_s3_class(e, "std::invalid_argument")
  }
  expect_length(hta(values = c(-1, 0, 1e300))$conversion_value, 2)
})

test_that("a period's row is the mean over the simulations that could attribute it", {
  # Simulations whose period kept no converting path used to count as 0 in the mean:
  # rows fell short of the period's conversions without a word.
  cases <- list(
    # one unit, a touch in about half the simulations: a used to get about 2 of 4
    list(args = list(conversions = 4, traffic = cbind(a = 1, b = 0), rate = 0.1,
                     p_converter = c(1, 1), p_effective = c(0.5, 0.5), delay_scale = 0,
                     p_carry = c(0, 0), nsim = 200),
         rows = 4, warn = NULL),
    # a few units per period: some simulations touch no converting journey
    list(args = list(conversions = c(3, 7, 2, 5), traffic = cbind(c(1, 2, 0, 1), c(0, 1, 1, 2)),
                     p_effective = c(0.4, 0.3), p_carry = c(0.3, 0.3), nsim = 300),
         rows = c(3, 7, 2, 5), warn = NULL),
    list(args = list(conversions = c(5, 5, 5), traffic = cbind(a = c(100, 0, 100), b = c(50, 0, 50)),
                     rate = 0.1, p_converter = c(1, 1), p_effective = c(0.5, 0.5),
                     delay_scale = 0, p_carry = c(0, 0), nsim = 20),
         rows = c(5, 0, 5),
         warn = paste("period 2 of 3 keeps its conversions unattributed (0 in every channel):",
                      "no traffic reached it in any of the 20 simulations (traffic 0 after the",
                      "carry-over and the delays)")),
    list(args = list(p_effective = c(0, 0), nsim = 1),
         rows = c(0, 0, 0),
         warn = paste("periods 1, 2 and 3 of 3 keep their conversions unattributed (0 in every",
                      "channel): no touch joined a converting journey in the one simulation",
                      "(raise p_effective, p_converter_touch with a rate given, or n_simulations)")),
    # period 2 has traffic only when period 1's unit is carried over, and never a touch;
    # period 1 has no conversions to attribute
    list(args = list(conversions = c(0, 3), traffic = cbind(a = c(1, 0)), p_effective = 0,
                     p_carry = 0.5, delay_scale = 0, nsim = 20),
         rows = c(0, 0),
         warn = paste("period 2 of 2 keeps its conversions unattributed (0 in every channel):",
                      "in each of the 20 simulations either no traffic reached it or no touch",
                      "joined a converting journey")),
    list(args = list(conversions = rep(1, 12), traffic = matrix(0, 12, 2), nsim = 2),
         rows = rep(0, 12),
         warn = paste("12 periods of 12 (1, 2, 3, 4, 5, 6, 7, 8, 9, 10, ...) keep their",
                      "conversions unattributed (0 in every channel): no traffic reached them in",
                      "any of the 2 simulations (traffic 0 after the carry-over and the delays)")))
  for (cs in cases) {
    if (is.null(cs$warn)) {
      expect_warning(r <- do.call(hta, cs$args), NA)
    } else {
      expect_warning(r <- do.call(hta, cs$args), cs$warn, fixed = TRUE)
    }
    expect_equal(Reduce(`+`, r$conversions), cs$rows)
  }
  # with values, the unattributed period's value stays 0 too
  expect_warning(r <- do.call(hta, c(cases[[3]]$args, list(values = c(50, 50, 50)))),
                 "period 2 of 3")
  expect_equal(Reduce(`+`, r$conversion_value), c(50, 0, 50))
  # a warning turned into an error still ends the call cleanly
  withr::local_options(warn = 2)
  expect_error(do.call(hta, cases[[3]]$args), "period 2 of 3 keeps")
})

test_that("a rate with every p_converter_touch 0 is refused: nothing could be attributed", {
  # it gave every row 0 with no word
  for (args in list(list(rate = 0.1, p_converter = c(0, 0)),
                    list(rate = 1, p_converter = c(0, 0), roc = 1))) {
    e <- cpp_error(do.call(hta, args))
    expect_identical(conditionMessage(e), paste(
      "argument 'p_converter_touch' is 0 for every channel: with a conversion_rate given no",
      "touch joins a converting journey, so no conversion can be attributed; give a channel a",
      "chance above 0, or conversion_rate 0 to derive each period's rate from its traffic"))
    expect_s3_class(e, "std::invalid_argument")
  }
  # without a rate the chances are not read; one channel above 0 is enough
  expect_length(hta(p_converter = c(0, 0))$conversions, 2)
  expect_length(hta(rate = 0.1, p_converter = c(0, 0.2))$conversions, 2)
})

test_that("a call in which no simulation's train part holds both kinds learns no score", {
  # these used to give 0.5 (ROC) and 0.5555 (precision-recall): every score the overall rate
  tail <- "; the scores need both kinds: use a smaller test_share or more journeys"
  others <- function(n) paste0("; nor could any of the other ", n, " simulations draw a curve")
  cases <- list(
    list(args = list(test_share = 1 - 1e-9),
         msg = paste0("simulation 1 of 5: its train part holds 0 converting paths and 0 ",
                      "non-converting paths", tail, others(4))),
    list(args = list(test_share = 0.999),
         msg = paste0("simulation 1 of 5: its train part holds 0 converting paths and 0 ",
                      "non-converting paths", tail, others(4))),
    # the test part holds both kinds, the train part one of them
    list(args = list(test_share = 0.8, seed = 3, nsim = 1),
         msg = paste0("simulation 1 of 1: its train part holds 0 converting paths and 8 ",
                      "non-converting paths", tail)),
    list(args = list(rate = 0.5, p_converter = c(0.95, 0.95), test_share = 0.5, seed = 2, nsim = 3),
         msg = paste0("simulation 1 of 3: its train part holds 6 converting paths and 0 ",
                      "non-converting paths", tail, others(2))))
  for (cs in cases) {
    for (mode in 0:1) {
      out <- capture.output(e <- cpp_error(do.call(hta, c(cs$args, roc = 1, roc_mode = mode))))
      expect_identical(conditionMessage(e), cs$msg)
      expect_s3_class(e, "std::invalid_argument")
    }
  }
})

test_that("curves whose scores pass no threshold are refused once, with the N for them all", {
  # With 4 thresholds no score passes 1/4: the curve was the diagonal, area 0.5, whatever
  # the journeys. The hint used to come from the first simulation that failed, and at the
  # N it gave a later one could fail with a larger one.
  cases <- list(list(seed = 1, n = 4, sim = 5, want = 6, more = TRUE),
                list(seed = 1, n = 5, sim = 5, want = 6, more = FALSE),
                list(seed = 7, n = 4, sim = 5, want = 6, more = TRUE))
  for (cs in cases) {
    for (mode in 0:1) {
      call <- function(n) hta(roc = 1, roc_mode = mode, thresholds = n, seed = cs$seed)
      capture.output(e <- cpp_error(call(cs$n)))
      msg <- conditionMessage(e)
      pattern <- paste0("^simulation ([0-9]+) of 5: no test path's score is above the first ",
                        "threshold 1/", cs$n, " \\(the highest is ([0-9.e-]+)\\): the curve ",
                        "has no point between its ends(, nor ha(s the curve of 1 other ",
                        "simulation|ve the curves of [0-9]+ other simulations))?; use ",
                        "n_thresholds ([0-9]+) or more(, which gives every curve a point)?$")
      expect_match(msg, pattern)
      expect_s3_class(e, "std::invalid_argument")
      parts <- regmatches(msg, regexec(pattern, msg))[[1]]
      expect_identical(as.numeric(parts[2]), cs$sim)
      expect_identical(nzchar(parts[4]), cs$more, label = msg)
      # the smallest n with highest > 1 / n (the score as shown may be rounded)
      highest <- as.numeric(parts[3])
      n <- as.numeric(parts[6])
      expect_identical(n, floor(1 / highest + 1e-9) + 1, label = msg)
      expect_identical(n, cs$want, label = msg)
      # the N named makes the call succeed, and no smaller one does
      capture.output(r <- call(n))
      expect_false(is.na(r$auc))
      capture.output(expect_error(call(n - 1), "no point between its ends"))
    }
  }
})

test_that("curves that cannot fit are refused before the first simulation, with the bytes", {
  # without the curve nothing is kept per simulation; with it, each simulation's points
  e <- cpp_error(hta(nsim = 4294967295, roc = 1, thresholds = 10))
  expect_match(conditionMessage(e), paste0(
    "^n_thresholds 10 with n_simulations 4294967295 \\(curves\\) asks for 858993459176 bytes, ",
    "more than the [0-9]+ bytes this process can use$"))
  expect_s3_class(e, "std::length_error")
})

test_that("verbose prints the moves and the paths of every period", {
  out <- capture.output(r <- hta(nsim = 1, verbose = 1))
  expect_length(out, 3 + 2 * 3 + 3)
  expect_identical(out[1], "Move Traffic part 1: | Simulation: 1/1; Time: 1/3")
  expect_identical(out[4], "Move Traffic part 2: | Simulation: 1/1; Channel: 1/2; Time: 1/3")
  expect_identical(out[12], "Generate Paths | Simulation: 1/1; Time: 3/3")
})

test_that("bad arguments are R errors naming what is wrong", {
  cases <- list(
    list(args = list(nsim = 0), msg = "n_simulations must be at least 1, not 0"),
    list(args = list(nsim = 0.25), msg = "n_simulations must be at least 1, not 0.25"),
    list(args = list(nsim = NA), msg = "'n_simulations' must be a whole number from 0 to 4294967295, not NA"),
    list(args = list(conversions = c(5, 3)), msg = "conversions_per_period has 2 values for 3 periods"),
    list(args = list(values = 1), msg = "value_per_period has 1 values for 3 periods"),
    list(args = list(p_effective = 0.5), msg = "p_effective has 1 values for 2 channels"),
    list(args = list(p_carry = numeric(0)), msg = "p_carry_over has 0 values for 2 channels"),
    list(args = list(rate = 0.1, p_converter = 0.3), msg = "p_converter_touch has 1 values for 2 channels"),
    list(args = list(conversions = c(5, NA, 4)), msg = "'conversions_per_period' element 2 is NA"),
    list(args = list(conversions = c(5, -1, 4)), msg = "'conversions_per_period' element 2 holds -1, not a count"),
    list(args = list(traffic = matrix(c(1, 2, NA, 4), 2)), msg = "'traffic' row 1 column 2 is NA"),
    list(args = list(traffic = matrix(c(1, 2, 3, 5e9), 2)), msg = "'traffic' row 2 column 2 holds 5000000000, not a count"),
    list(args = list(traffic = c(1, 2, 3)),
         msg = "argument 'traffic' must be a numeric matrix, not a numeric vector", fixed = TRUE),
    list(args = list(traffic = data.frame(a = 1:3, b = 1:3)),
         msg = "argument 'traffic' must be a numeric matrix, not a data frame", fixed = TRUE),
    list(args = list(traffic = matrix(letters[1:6], 3)),
         msg = "argument 'traffic' must be a numeric matrix, not a character matrix", fixed = TRUE),
    list(args = list(values = c("1", "2", "3")),
         msg = "argument 'value_per_period' must be a numeric vector, not a character vector",
         fixed = TRUE),
    list(args = list(rate = "0"), msg = "argument 'conversion_rate' must be a number, not a character vector",
         fixed = TRUE),
    list(args = list(roc = c(1, 1)), msg = "argument 'roc' must be a single value, not 2 values",
         fixed = TRUE),
    list(args = list(traffic = matrix(1e9, 3, 2), nsim = 4294967295, roc = 1,
                     thresholds = 4294967295), msg = "more than the"))
  for (case in cases) {
    expect_error(do.call(hta, case$args), case$msg, fixed = isTRUE(case$fixed))
  }
  expect_error(.Call("hta_model_R", 1, 2, 3), "Incorrect number of arguments")
})

test_that("chances, rates and delay scales that are NA or out of range are refused by element", {
  # one NA in p_effective used to attribute none of the period's conversions
  cases <- list(
    list(list(p_effective = c(0.6, NA)),
         "argument 'p_effective' element 2 must be a chance from 0 to 1, not NA"),
    list(list(p_effective = c(NaN, 0.8)),
         "argument 'p_effective' element 1 must be a chance from 0 to 1, not NaN"),
    list(list(p_carry = c(0.2, 1.5)),
         "argument 'p_carry_over' element 2 must be a chance from 0 to 1, not 1.5"),
    list(list(p_carry = c(-0.1, 0.1)),
         "argument 'p_carry_over' element 1 must be a chance from 0 to 1, not -0.1"),
    list(list(rate = 0.1, p_converter = c(0.3, Inf)),
         "argument 'p_converter_touch' element 2 must be a chance from 0 to 1, not Inf"),
    list(list(rate = NA), "argument 'conversion_rate' must be a chance from 0 to 1, not NA"),
    list(list(rate = 1.5), "argument 'conversion_rate' must be a chance from 0 to 1, not 1.5"),
    list(list(rate = -0.5), "argument 'conversion_rate' must be a chance from 0 to 1, not -0.5"),
    # 5 conversions at this rate are more users than a count holds
    list(list(rate = 1e-300, p_converter = c(0.3, 0.3)),
         paste("argument 'conversion_rate' is 1e-300: with 5 conversions in a period that makes",
               "more than 2^62 users; give a larger rate, or 0 to derive each period's rate",
               "from its traffic")),
    list(list(delay_scale = NaN), "argument 'delay_scale' must be a number, not NaN"),
    list(list(delay_scale = NA), "argument 'delay_scale' must be a number, not NA"),
    # a negative scale moved traffic into earlier periods and lost the last period's
    # conversions; an infinite one sent every unit past the last period
    list(list(delay_scale = -1),
         "argument 'delay_scale' must be 0 (no delay) or a finite positive number, not -1"),
    list(list(delay_scale = -1e-300),
         "argument 'delay_scale' must be 0 (no delay) or a finite positive number, not -1e-300"),
    list(list(delay_scale = Inf),
         "argument 'delay_scale' must be 0 (no delay) or a finite positive number, not Inf"),
    list(list(delay_scale = -Inf),
         "argument 'delay_scale' must be 0 (no delay) or a finite positive number, not -Inf"),
    list(list(test_share = NA), "argument 'test_share' must be a number, not NA"),
    list(list(test_share = NaN, roc = 1), "argument 'test_share' must be a number, not NaN"),
    # with the curve something must be tested and something must train
    list(list(test_share = 0, roc = 1), "argument 'test_share' must be above 0 and below 1, not 0"),
    list(list(test_share = 1, roc = 1), "argument 'test_share' must be above 0 and below 1, not 1"),
    list(list(test_share = -0.5, roc = 1), "argument 'test_share' must be above 0 and below 1, not -0.5"),
    list(list(test_share = 1.5, roc = 1), "argument 'test_share' must be above 0 and below 1, not 1.5"),
    list(list(test_share = Inf, roc = 1), "argument 'test_share' must be above 0 and below 1, not Inf"))
  for (cs in cases) {
    e <- cpp_error(do.call(hta, cs[[1]]))
    expect_identical(conditionMessage(e), cs[[2]])
    expect_identical(class(e)[1], "std::invalid_argument")
  }
  # the bounds themselves are chances; p_converter_touch is not read without a rate
  expect_length(hta(p_effective = c(0, 1), p_carry = c(1, 0))$conversions, 2)
  expect_identical(hta(p_converter = c(NA, 7)), hta())
  # without the curve the share is not used
  for (share in c(0, 1, -3, Inf)) expect_identical(hta(test_share = share), hta())
  capture.output(r <- hta(roc = 1, test_share = 0.7))
  expect_named(r, c("conversions", "roc_y", "roc_x", "auc"))
  expect_length(hta(rate = 1, p_converter = c(0, 1))$conversions, 2)
  expect_length(hta(rate = 1e-12, p_converter = c(0.3, 0.3))$conversions, 2)
  # no delay, and the least delay that is one
  expect_length(hta(delay_scale = 0)$conversions, 2)
  expect_length(hta(delay_scale = 1e-300)$conversions, 2)
})

test_that("per-period and per-channel vectors longer than the traffic are refused too", {
  # c(10, 5, 8, 999) used to give the result of c(10, 5, 8)
  cases <- list(
    list(list(conversions = c(5, 3, 4, 999)),
         "conversions_per_period has 4 values for 3 periods (rows of traffic)"),
    list(list(values = c(1, 2, 3, 4)), "value_per_period has 4 values for 3 periods (rows of traffic)"),
    list(list(p_effective = c(0.6, 0.8, 0.9)),
         "p_effective has 3 values for 2 channels (columns of traffic)"),
    list(list(p_carry = c(0.2, 0.1, 0)), "p_carry_over has 3 values for 2 channels (columns of traffic)"),
    list(list(rate = 0.1, p_converter = c(0.3, 0.3, 0.3)),
         "p_converter_touch has 3 values for 2 channels (columns of traffic)"))
  for (cs in cases) {
    expect_identical(conditionMessage(cpp_error(do.call(hta, cs[[1]]))), cs[[2]])
  }
})

test_that("empty inputs give empty results, not a crash", {
  r <- hta(conversions = numeric(0), traffic = matrix(numeric(0), 0, 2))
  expect_identical(r$conversions, list(numeric(0), numeric(0)))
  # without channels no traffic reaches the periods' conversions
  expect_warning(r <- hta(traffic = matrix(numeric(0), 3, 0), p_effective = numeric(0),
                          p_carry = numeric(0)),
                 "periods 1, 2 and 3 of 3 keep their conversions unattributed")
  expect_identical(r$conversions, list())
})

test_that("a billion drawn non-converting users cost only their touches", {
  skip_if_not(file.exists("/bin/bash"), "needs bash for ulimit")
  out <- run_child(ulimit_kb = 1500000, c(
    "r <- hta(conversions = c(1000, 1000, 1000), rate = 1e-6, p_converter = c(0.5, 0.5),",
    "         traffic = matrix(100, 3, 2), nsim = 2, roc = 1)",
    "cat('ok', length(r$roc_y), '\\n')"))
  expect_identical(attr(out, "status"), 0L)
  expect_match(out[length(out)], "ok 11")
})

test_that("the call survives a garbage collection at every allocation and leaves the C locale", {
  loc <- local_other_numeric_locale()
  gctorture(TRUE)
  r <- tryCatch(hta(values = c(1, 2, 3), nsim = 2), finally = gctorture(FALSE))
  expect_length(r$conversion_value, 2)
  if (!is.null(loc)) expect_identical(Sys.getlocale("LC_NUMERIC"), "C")
})
