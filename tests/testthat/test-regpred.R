# The regression prediction driver as R calls it.

test_that("the selection finds the regressor and the lag that made the series", {
  X <- lag1_series()
  r <- regpred(X)
  expect_identical(names(r), c("prediction", "performance", "model"))
  m <- r$model$forward[[1]]
  expect_length(m, 6)
  expect_true(1 %in% m[[1]])
  expect_true(1 %in% m[[2]])
  coef_x <- m[[3]][match(1, m[[1]])]
  coef_lag <- m[[3]][length(m[[1]]) + match(1, m[[2]])]
  expect_equal(coef_x, 2, tolerance = 0.1)
  expect_equal(coef_lag, 0.6, tolerance = 0.1)
  expect_identical(m[[6]], 0)

  pred <- r$prediction$forward
  expect_identical(dim(pred), c(200L, 5L))
  expect_identical(pred[, 1], X[, 1])
  gap <- 150:160
  expect_true(all(is.finite(pred[gap, 2])))
  expect_true(all(pred[gap, 3] <= pred[gap, 4] & pred[gap, 4] <= pred[gap, 5]))
  expect_gt(r$performance$forward[1], 0.8)
})

test_that("one call gives one result, and the host's matrix is never changed", {
  X <- lag1_series()
  before <- X
  a <- regpred(X, direction = "<->")
  expect_identical(regpred(X, direction = "<->"), a)
  expect_identical(X, before)
  expect_error(regpred(X, direction = "<->", models_given = TRUE,
                       models = list(a$model$forward, list(list(1, 1, 1, numeric(0),
                                                                 numeric(0), 7)))),
               "differencing count")
  expect_identical(X, before)
})

test_that("each direction fills its own tables and the final one combines them", {
  X <- lag1_series()
  fwd <- regpred(X, direction = "->")
  expect_identical(dim(fwd$prediction$backward), c(0L, 0L))
  expect_identical(fwd$performance$backward, numeric(0))
  expect_identical(fwd$model$backward, list())
  expect_identical(fwd$prediction$final, fwd$prediction$forward)
  expect_identical(fwd$performance$final, fwd$performance$forward)

  bwd <- regpred(X, direction = "<-")
  expect_identical(bwd$prediction$final, bwd$prediction$backward)
  expect_identical(bwd$prediction$backward[, 1], X[, 1])

  both <- regpred(X, direction = "<->")
  f <- both$prediction$forward[, 2]
  b <- both$prediction$backward[, 2]
  final <- both$prediction$final
  two <- is.finite(f) & is.finite(b)
  expect_equal(final[two, 2], (f[two] + b[two]) * 0.5)
  # The first rows have no forward forecast (lag 1): the backward row stands, bounds too.
  only_b <- !is.finite(f) & is.finite(b)
  expect_true(any(only_b))
  expect_identical(final[only_b, 2:5], both$prediction$backward[only_b, 2:5])
})

test_that("given models are used as they are and handed back", {
  X <- lag1_series()
  fit <- regpred(X, direction = "<->")
  again <- regpred(X, direction = "<->", models_given = TRUE, models = fit$model)
  expect_identical(again$model, fit$model)
  expect_identical(again$performance$forward, c(NaN, NaN))
  expect_identical(again$performance$final, c(NaN, NaN))
  expect_equal(again$prediction$forward, fit$prediction$forward)
  # Without simulations a given, undifferenced model still gives its point forecasts.
  points <- regpred(X, models_given = TRUE, models = fit$model, nsim = 0)
  expect_identical(ncol(points$prediction$forward), 2L)
  expect_equal(points$prediction$forward[, 2], fit$prediction$forward[, 2])
})

test_that("a series far from zero with nothing to explain it is forecast at its level", {
  set.seed(7)
  n <- 120
  X <- cbind(100 + rnorm(n), rnorm(n), rnorm(n))
  X[101:110, 1] <- NA
  r <- regpred(X, max_lag = 0)
  m <- r$model$forward[[1]]
  expect_identical(m[[1]], numeric(0))
  expect_equal(m[[3]], mean(X[, 1], na.rm = TRUE))
  expect_equal(r$prediction$forward[101:110, 2], rep(mean(X[, 1], na.rm = TRUE), 10))
  given <- regpred(X, max_lag = 0, models_given = TRUE, models = r$model)
  expect_equal(given$prediction$forward[, 2], r$prediction$forward[, 2])
})

test_that("a differenced series comes back in its own units", {
  set.seed(3)
  n <- 150
  y <- 50 + 3 * seq_len(n) + rnorm(n, sd = 0.5)
  y[141:150] <- NA
  r <- regpred(cbind(y), diff_flag = TRUE)
  d <- r$model$forward[[1]][[6]]
  expect_gte(d, 1)
  pred <- r$prediction$forward
  expect_identical(pred[, 1], y)
  expect_true(all(is.na(pred[seq_len(d), 2:5])))
  expect_equal(pred[141:150, 2], 50 + 3 * (141:150), tolerance = 0.05)
})

test_that("verbose prints one line per direction and the end", {
  X <- lag1_series()
  expect_identical(capture.output(r <- regpred(X, direction = "<->", verbose = TRUE)),
                   c("Forward prediction: model selection and prediction...",
                     "Backward prediction: model selection and prediction...",
                     "Process ended successfully!"))
  expect_length(capture.output(r <- regpred(X)), 0)
})

test_that("bad arguments are R errors naming what is wrong", {
  X <- lag1_series(n = 60, gap = 50:55)
  cases <- list(
    list(args = list(direction = "=>"), msg = "'direction' must be \"->\", \"<-\" or \"<->\", not \"=>\""),
    list(args = list(nsim = 0), msg = "'nsim' must be at least 1"),
    list(args = list(nsim = NA), msg = "'nsim' must be a number"),
    list(args = list(intercept = NA), msg = "'intercept' must be TRUE or FALSE"),
    list(args = list(min_lag = NA), msg = "'min_lag'"),
    list(args = list(max_lag = Inf), msg = "'max_lag'"),
    list(args = list(X = X[, 1]), msg = "argument 'X' must be a numeric matrix, not a numeric vector"),
    list(args = list(X = list(X)), msg = "argument 'X' must be a numeric matrix, not a list"),
    list(args = list(alpha = "0.1"), msg = "argument 'alpha' must be a number, not a character vector"),
    list(args = list(nsim = c(10, 20)), msg = "argument 'nsim' must be a single value, not 2 values"),
    list(args = list(verbose = "yes"), msg = "argument 'verbose' must be TRUE or FALSE, not a character vector"),
    list(args = list(intercept = logical(0)), msg = "argument 'intercept' must be a single value, not 0 values"),
    list(args = list(direction = list("->")), msg = "argument 'direction' must be a single text, not a list"),
    list(args = list(loss = c("LS", "MAE")), msg = "argument 'loss' must be a single value, not 2 values"),
    list(args = list(models_given = TRUE, models = list()), msg = "'models' must hold"),
    list(args = list(models_given = TRUE, direction = "<-", models = list(list(), list())),
         msg = "'models' has no backward model"))
  for (case in cases) {
    args <- modifyList(list(X = X), case$args)
    expect_error(do.call(regpred, args), case$msg, fixed = TRUE)
  }
  expect_error(.Call("regpred_R", X), "Incorrect number of arguments")
})

test_that("the call survives a garbage collection at every allocation", {
  X <- lag1_series(n = 40, gap = 35:38)
  gctorture(TRUE)
  r <- tryCatch(regpred(X, nsim = 5, max_lag = 0), finally = gctorture(FALSE))
  expect_identical(dim(r$prediction$final), c(40L, 5L))
})

# y = 2 + 0.5 x2 + x3 + noise, a hole at row 5 and the last six rows to predict.
launch_series <- function() {
  set.seed(1)
  n <- 60
  x2 <- cumsum(rnorm(n))
  x3 <- rnorm(n)
  y <- 2 + 0.5 * x2 + x3 + rnorm(n, sd = 0.3)
  y[c(5, 55:60)] <- NA
  cbind(y, x2, x3)
}

test_that("data that cannot be predicted is refused naming the column and the counts", {
  X <- launch_series()
  few <- X; few[-(10:11), 1] <- NA
  flat <- X; flat[is.finite(flat[, 1]), 1] <- 3
  empty <- X; empty[, 3] <- NA
  cases <- list(
    list(X = X[0, ], msg = "X has 0 rows: a prediction needs at least 3"),
    list(X = X[1, , drop = FALSE], msg = "X has 1 row: a prediction needs at least 3"),
    list(X = X[1:2, ], msg = "X has 2 rows: a prediction needs at least 3"),
    list(X = matrix(numeric(0), 5, 0), msg = "X has no column"),
    list(X = few, msg = "the target (X column 1 ('y')) has 2 observed values: selecting a model needs at least 3"),
    list(X = flat, msg = "the target (X column 1 ('y')) is constant (every observed value is 3)"),
    list(X = empty, msg = "X column 3 ('x3') has no observed value"),
    list(X = unname(empty), msg = "X column 3 has no observed value"),
    list(X = as.data.frame(X), msg = "argument 'X' must be a numeric matrix, not a data frame"),
    list(X = factor(X[, 1]), msg = "argument 'X' must be a numeric matrix, not a factor"),
    list(X = matrix(as.character(X), nrow(X)), msg = "argument 'X' must be a numeric matrix, not a character matrix"))
  for (case in cases) {
    for (direction in c("->", "<-", "<->")) {
      for (max_lag in c(-1, 0)) {
        expect_error(regpred(case$X, direction = direction, max_lag = max_lag), case$msg,
                     fixed = TRUE)
      }
    }
  }
  # The smallest data that can be predicted still is.
  expect_identical(dim(regpred(X[1:3, ])$prediction$final), c(3L, 5L))
  three <- X; three[-(10:12), 1] <- NA
  expect_true(all(is.finite(regpred(three, direction = "<->")$prediction$final[, 2])))
})

test_that("a regressor observed on a few rows names itself and the rows it leaves", {
  # A channel launched recently: observed on its last k rows, k - 6 of them beside the target.
  for (k in c(9, 10)) {
    X <- launch_series()
    X[1:(60 - k), 3] <- NA
    # Backward, the screening may leave the column out; then the model must not use it.
    back <- tryCatch(regpred(X, direction = "<-", max_lag = 3), error = function(e) e)
    if (!inherits(back, "error")) expect_false(2 %in% back$model$backward[[1]][[1]])
    for (direction in c("->", if (inherits(back, "error")) "<-")) {
      e <- cpp_error(regpred(X, direction = direction, max_lag = 3))
      expect_match(conditionMessage(e), paste0(
        "^X column 3 \\('x3'\\) has ", k, " observed values, which leave [0-9]+ complete rows? ",
        "\\(the target and all [0-9]+ screened candidates observed\\) where the joint selection ",
        "needs at least [0-9]+; leave the column out"))
      left <- as.integer(sub(".*which leave ([0-9]+) complete.*", "\\1", conditionMessage(e)))
      expect_lte(left, k - 6)
    }
  }
  # A lag too long for the rows left is named as such.
  X <- launch_series()
  X[1:48, 3] <- NA
  expect_error(regpred(X, direction = "<-"), "^target lag [0-9]+ leaves 0 complete rows|^X column 3")
})

test_that("bad scalar settings are refused naming the argument and the value", {
  X <- lag1_series(n = 60, gap = 50:55)
  cases <- list(
    list(args = list(alpha = NA), msg = "argument 'alpha' must be a number, not NA"),
    list(args = list(alpha = NaN), msg = "argument 'alpha' must be a number, not NaN"),
    list(args = list(alpha = 0), msg = "argument 'alpha' must lie between 0 and 1"),
    list(args = list(alpha = 1), msg = "argument 'alpha' must lie between 0 and 1"),
    list(args = list(alpha = 2), msg = "not 2"),
    list(args = list(alpha = -0.1), msg = "not -0.1"),
    list(args = list(nsim = 2^32), msg = "argument 'nsim' must be a whole number from 0 to 4294967295, not 4294967296"),
    list(args = list(nsim = -1), msg = "argument 'nsim' must be a whole number from 0 to 4294967295, not -1"),
    list(args = list(max_lag = 2^32), msg = "argument 'max_lag' must be a whole number from -1 to 4294967295, not 4294967296"),
    list(args = list(max_lag = -2), msg = "argument 'max_lag' must be a whole number from -1 to 4294967295, not -2"),
    list(args = list(min_lag = -1), msg = "argument 'min_lag' must be a whole number from 0 to 4294967295, not -1"),
    list(args = list(min_lag = 5e9), msg = "argument 'min_lag' must be a whole number from 0 to 4294967295, not 5000000000"))
  for (case in cases) {
    args <- modifyList(list(X = X), case$args)
    expect_error(do.call(regpred, args), case$msg, fixed = TRUE)
  }
})

test_that("lags and simulation counts drop a fraction like every whole-number argument", {
  X <- lag1_series(n = 80, gap = 70:75)
  expect_identical(regpred(X, min_lag = 1.5, max_lag = 3), regpred(X, min_lag = 1, max_lag = 3))
  expect_identical(regpred(X, max_lag = 3.7), regpred(X, max_lag = 3))
  expect_identical(regpred(X, max_lag = -1.5), regpred(X, max_lag = -1))
  expect_identical(regpred(X, nsim = 50.9), regpred(X, nsim = 50))
  # min_lag 0.5 is 0: with max_lag 0 the regressors are screened, not an empty window.
  half <- regpred(X, min_lag = 0.5, max_lag = 0)
  expect_identical(half, regpred(X, min_lag = 0, max_lag = 0))
  expect_true(1 %in% half$model$forward[[1]][[1]])
})

test_that("a given model that forecasts no observed row is refused, not resampled from nothing", {
  X <- lag1_series(n = 80, gap = 70:75)
  fit <- regpred(X, direction = "<->")
  blind <- X
  blind[, 1] <- NA
  expect_error(regpred(blind, direction = "<->", models_given = TRUE, models = fit$model),
               "argument 'models': the forward model forecasts no row where the target is observed",
               fixed = TRUE)
})

test_that("both directions: bounds and median are averaged like the point", {
  X <- lag1_series()
  both <- regpred(X, direction = "<->")
  fwd <- both$prediction$forward
  bwd <- both$prediction$backward
  final <- both$prediction$final
  two <- is.finite(fwd[, 2]) & is.finite(bwd[, 2])
  only_f <- is.finite(fwd[, 2]) & !is.finite(bwd[, 2])
  only_b <- !is.finite(fwd[, 2]) & is.finite(bwd[, 2])
  expect_true(any(two) && any(only_f) && any(only_b))
  expect_equal(final[two, 2:5], (fwd[two, 2:5] + bwd[two, 2:5]) * 0.5)
  expect_identical(final[only_f, 2:5], fwd[only_f, 2:5])
  expect_identical(final[only_b, 2:5], bwd[only_b, 2:5])
  # A point inside each direction's interval is inside the final one.
  inside <- two & fwd[, 3] <= fwd[, 2] & fwd[, 2] <= fwd[, 5] & bwd[, 3] <= bwd[, 2] &
    bwd[, 2] <= bwd[, 5]
  expect_true(all(final[inside, 3] <= final[inside, 2] & final[inside, 2] <= final[inside, 5]))
  # The final measures read the combined median.
  y <- X[, 1]
  ok <- is.finite(y) & is.finite(final[, 4])
  e <- sum(abs(y[ok] - final[ok, 4]))
  expect_equal(both$performance$final[1], 1 - e / sum(abs(y[ok] - mean(y[ok]))))
})

test_that("with nothing kept and an intercept the forecast is the mean, on every route", {
  set.seed(3)
  y <- replace(rnorm(60, 5, 1), 55:60, NA)
  noise <- rnorm(60)
  level <- mean(y, na.rm = TRUE)
  routes <- list(
    "lags screened, none kept" = list(X = cbind(y), min_lag = 1, max_lag = -1),
    "no lags asked for" = list(X = cbind(y), min_lag = 1, max_lag = 0),
    "an empty lag window" = list(X = cbind(y), min_lag = 50, max_lag = -1),
    "a regressor, no lags" = list(X = cbind(y, noise), min_lag = 1, max_lag = 0),
    "a regressor and lags" = list(X = cbind(y, noise), min_lag = 1, max_lag = -1))
  for (route in names(routes)) {
    for (direction in c("->", "<-", "<->")) {
      for (loss in c("LS", "MAE")) {
        label <- paste(route, direction, loss)
        r <- routes[[route]]
        out <- regpred(r$X, min_lag = r$min_lag, max_lag = r$max_lag, direction = direction,
                       loss = loss)
        for (m in Filter(length, out$model)) {
          m <- m[[1]]
          expect_identical(c(m[[1]], m[[2]], m[[4]]), numeric(0), label = label)
          expect_equal(m[[3]], level, label = label)
        }
        expect_equal(out$prediction$final[, 2], rep(level, 60), label = label)
      }
    }
  }
})

# y = 2 + 0.5 x2 + noise with x2 a random walk, a hole at row 5 and the last six rows to predict.
trend_series <- function() {
  set.seed(1)
  n <- 60
  x2 <- cumsum(rnorm(n))
  y <- 2 + 0.5 * x2 + rnorm(n, sd = .3)
  y[c(5, 55:60)] <- NA
  cbind(y, x2)
}

test_that("a copy of a column, an affine copy or a constant column changes nothing", {
  X <- trend_series()
  n <- nrow(X)
  x2 <- X[, "x2"]
  want <- regpred(X, direction = "<->")
  extra <- list("a copy" = x2, "an affine copy" = 2 * x2 + 1, "a constant" = rep(3, n),
                "a copy far from zero" = 2 * x2 + 1e6)
  for (what in names(extra)) {
    got <- regpred(cbind(X, extra[[what]]), direction = "<->")
    expect_identical(got$prediction, want$prediction, label = what)
    expect_identical(got$performance, want$performance, label = what)
    expect_identical(got$model, want$model, label = what)
  }
  # On a long series the noise threshold is below 0, where a constant's score used to sit.
  long <- lag1_series(n = 500)
  want <- regpred(long, direction = "<->")
  for (k in c(3, 0, -1e6)) {
    expect_identical(regpred(cbind(long, k), direction = "<->"), want, label = paste("constant", k))
  }
  # A regressor that is the target one period back duplicates its lag 1 (forward in time),
  # which stays: the lag is forecast through the gap, where that regressor is missing.
  set.seed(2)
  ar <- as.numeric(arima.sim(list(ar = 0.8), 120)) + 10
  ar[100:105] <- NA
  alone <- regpred(cbind(ar), max_lag = 5)
  expect_identical(alone$model$forward[[1]][[2]], 1)
  with_copy <- regpred(cbind(ar, c(NA, ar[-120])), max_lag = 5)
  expect_identical(with_copy, alone)
})

test_that("target and residual lags start at 1 whatever min_lag says", {
  X <- trend_series()
  for (max_lag in c(1, 5, -1)) {
    zero <- regpred(X, min_lag = 0, max_lag = max_lag, direction = "<->")
    expect_identical(zero, regpred(X, min_lag = 1, max_lag = max_lag, direction = "<->"),
                     label = paste("max_lag", max_lag))
    expect_true(all(is.finite(zero$prediction$final[55:60, 2])))
  }
  # min_lag 0 with max_lag 0 still screens the regressors; min_lag 1 empties the window.
  expect_identical(regpred(X, min_lag = 0, max_lag = 0)$model$forward[[1]][[1]], 1)
  expect_identical(regpred(X, min_lag = 1, max_lag = 0)$model$forward[[1]][[1]], numeric(0))
})

test_that("the same series in other units or far from zero selects the same model", {
  X <- trend_series()
  want <- regpred(X, direction = "<->")
  units <- list(c(scale = 1e-6, shift = 0), c(scale = 1e7, shift = 0), c(scale = 1, shift = 1e9),
                c(scale = 1e4, shift = -1e8))
  for (u in units) {
    label <- paste("scale", u[["scale"]], "shift", u[["shift"]])
    Z <- X
    Z[, 1] <- Z[, 1] * u[["scale"]] + u[["shift"]]
    got <- regpred(Z, direction = "<->")
    for (d in c("forward", "backward")) {
      m <- got$model[[d]][[1]]
      w <- want$model[[d]][[1]]
      expect_identical(m[c(1, 2, 4, 6)], w[c(1, 2, 4, 6)], label = label)
      expect_equal(m[[5]], w[[5]], tolerance = 1e-6, label = label)
    }
    expect_equal(got$performance, want$performance, tolerance = 1e-6, label = label)
    expect_equal((got$prediction$final[, 2:5] - u[["shift"]]) / u[["scale"]],
                 want$prediction$final[, 2:5], tolerance = 1e-6, label = label)
  }
})

test_that("a given model of the wrong shape or past X's columns is refused naming the fault", {
  X <- lag1_series(n = 80, gap = 70:75)
  ok <- list(1, 1, c(2, 0.6, 0), numeric(), numeric(), 0)
  spec <- function(k, v) { ok[k] <- list(v); ok }
  shape <- paste("must be a list of one list of six numeric vectors (columns, lags,",
                 "coefficients, residual lags, their coefficients, differencing count)")
  cases <- list(
    list(fwd = list(spec(1, 4)), msg = "the forward model uses column 4: X has columns 0 (the target) to 3"),
    list(fwd = list(spec(1, -1)), msg = "the forward model uses column -1: X has columns 0 (the target) to 3"),
    list(fwd = list(spec(1, NA_real_)), msg = "the forward model uses column NA: X has columns 0 (the target) to 3"),
    list(fwd = list(spec(3, c(2, 0.6))),
         msg = "the forward model has 2 coefficients for 1 columns and 1 lags and the intercept: it needs 3"),
    list(fwd = list(spec(3, c(2, 0.6, 0, 1))),
         msg = "the forward model has 4 coefficients for 1 columns and 1 lags and the intercept: it needs 3"),
    list(fwd = list(replace(ok, 4:5, list(c(1, 2), 0.1))),
         msg = "the forward model has 1 residual coefficients for 2 residual lags: it needs one per lag"),
    list(fwd = list(spec(6, numeric())),
         msg = "the forward model has 0 differencing counts: it needs one (0, 1 or 2)"),
    list(fwd = list(ok[1:2]), msg = paste("the forward model", shape)),
    list(fwd = ok, msg = paste("the forward model", shape)),
    list(bwd = list(spec(1, 9)), msg = "the backward model uses column 9: X has columns 0 (the target) to 3"),
    # the target is no regressor of itself; columns, lags and residual lags are whole numbers
    list(fwd = list(spec(1, 0)),
         msg = "the forward model uses column 0, the target itself: its regressors are columns 1 to 3"),
    list(bwd = list(spec(1, c(2, 1.5))), msg = "the backward model uses column 1.5: a column must be a whole number"),
    list(fwd = list(spec(2, 0)), msg = "the forward model has lag 0: lags must be whole numbers of at least 1"),
    list(fwd = list(spec(2, 1.5)), msg = "the forward model has lag 1.5: lags must be whole numbers of at least 1"),
    list(bwd = list(spec(2, -2)), msg = "the backward model has lag -2: lags must be whole numbers of at least 1"),
    list(fwd = list(spec(2, Inf)), msg = "the forward model has lag Inf: lags must be whole numbers of at least 1"),
    list(fwd = list(spec(2, NA_real_)), msg = "the forward model has lag NA: lags must be whole numbers of at least 1"),
    list(fwd = list(replace(ok, 4:5, list(0, 0.1))),
         msg = "the forward model has residual lag 0: residual lags must be whole numbers of at least 1"),
    list(bwd = list(replace(ok, 4:5, list(c(1, 2.5), c(0.1, 0.1)))),
         msg = "the backward model has residual lag 2.5: residual lags must be whole numbers of at least 1"),
    list(fwd = list(spec(2, "1")),
         msg = "the forward model element 2 (lags) must be a numeric vector, not a character vector"),
    list(bwd = list(spec(3, list(2, 0.6, 0))),
         msg = "the backward model element 3 (coefficients) must be a numeric vector, not a list"))
  for (cs in cases) {
    models <- list(if (is.null(cs$fwd)) list(ok) else cs$fwd, if (is.null(cs$bwd)) list(ok) else cs$bwd)
    e <- cpp_error(regpred(X, direction = "<->", models_given = TRUE, models = models))
    expect_identical(conditionMessage(e), paste0("argument 'models': ", cs$msg))
    expect_identical(class(e)[1], "std::invalid_argument")
  }
  # with X's target alone there is no regressor column to name
  e <- cpp_error(regpred(X[, 1, drop = FALSE], models_given = TRUE, models = list(list(ok), list())))
  expect_identical(conditionMessage(e), paste(
    "argument 'models': the forward model uses column 1: X has columns 0 (the target) to 0"))
  e <- cpp_error(regpred(X[, 0, drop = FALSE], models_given = TRUE, models = list(list(ok), list())))
  expect_identical(conditionMessage(e), "argument 'models': the forward model uses column 1: X has no column")
  e <- cpp_error(regpred(X[, 1, drop = FALSE], models_given = TRUE,
                         models = list(list(spec(1, 0)), list())))
  expect_identical(conditionMessage(e), paste(
    "argument 'models': the forward model uses column 0, the target itself: X has no other column"))
  # without the intercept the coefficients end with the last lag
  r <- regpred(X, direction = "->", models_given = TRUE, intercept = FALSE,
               models = list(list(spec(3, c(2, 0.6))), list()))
  expect_identical(dim(r$prediction$forward), c(80L, 5L))
})

test_that("a column that combines others linearly is left out and the rest keep their fit", {
  set.seed(1)
  n <- 104
  tv <- round(150 + 40 * sin(1:n / 5) + rnorm(n, 0, 10), 1)
  search <- round(60 + rnorm(n, 0, 8), 1)
  sales <- 200 + 1.2 * tv + 2.5 * search + rnorm(n, 0, 10)
  sales[c(40:50, 90:95)] <- NA
  X <- cbind(sales, tv, search)
  dependent <- list("a total of its parts" = tv + search,
                    "an affine combination" = tv - 2 * search + 3)
  for (loss in c("LS", "MAE")) {
    want <- regpred(X, min_lag = 0, max_lag = 0, direction = "<->", loss = loss)
    for (what in names(dependent)) {
      label <- paste(what, loss)
      got <- regpred(cbind(X, dependent[[what]]), min_lag = 0, max_lag = 0, direction = "<->",
                     loss = loss)
      for (direction in c("forward", "backward")) {
        m <- got$model[[direction]][[1]]
        expect_identical(m[[1]], c(1, 2), label = paste(label, direction))
        expect_true(all(is.finite(m[[3]])), label = paste(label, direction))
        expect_equal(m[[3]], want$model[[direction]][[1]][[3]], tolerance = 0.02,
                     label = paste(label, direction))
      }
      expect_equal(got$prediction$final, want$prediction$final, tolerance = 0.01, label = label)
      expect_gt(got$performance$final[1], want$performance$final[1] - 0.01)
    }
  }
})

test_that("a model without terms forecasts the mean, with or without the intercept option", {
  set.seed(101)
  y <- rnorm(80, 50, 5)
  x1 <- rnorm(80)
  y[61:70] <- NA
  level <- mean(y, na.rm = TRUE)
  routes <- list("lags screened" = list(X = cbind(y, x1), min_lag = 1, max_lag = 4),
                 "no lags" = list(X = cbind(y, x1), min_lag = 0, max_lag = 0),
                 "the target alone" = list(X = cbind(y), min_lag = 1, max_lag = 0))
  for (route in names(routes)) {
    for (direction in c("->", "<-", "<->")) {
      for (loss in c("LS", "MAE")) {
        label <- paste(route, direction, loss)
        r <- routes[[route]]
        call <- function(intercept, ...) {
          regpred(r$X, min_lag = r$min_lag, max_lag = r$max_lag, direction = direction,
                  loss = loss, intercept = intercept, ...)
        }
        without <- call(FALSE)
        for (m in Filter(length, without$model)) {
          expect_identical(c(m[[1]][[1]], m[[1]][[2]], m[[1]][[3]]), numeric(0), label = label)
        }
        expect_equal(without$prediction$final[, 2], rep(level, 80), label = label)
        # the same tables as with the intercept, whose coefficient is that mean
        with <- call(TRUE)
        expect_identical(without$prediction, with$prediction, label = label)
        expect_identical(without$performance, with$performance, label = label)
        given <- call(FALSE, models_given = TRUE, models = without$model)
        expect_identical(given$prediction, without$prediction, label = label)
      }
    }
  }
})

test_that("a target observed on a few scattered rows gives a result, not an index error", {
  set.seed(5)
  x <- rnorm(60)
  late <- replace(x, 1:59, NA)  # observed only where the target is missing
  for (rows in list(c(5, 25, 50), c(1, 30, 60), c(2, 3, 50), c(10, 11, 40))) {
    y <- replace(rep(NA_real_, 60), rows, c(3, 9, 4)[seq_along(rows)])
    for (X in list(cbind(y), cbind(y, x), cbind(y, late))) {
      label <- paste(c(rows, ncol(X)), collapse = " ")
      r <- regpred(X, min_lag = 1, max_lag = 4, direction = "<->")
      for (m in Filter(length, r$model)) expect_identical(m[[1]][[2]], numeric(0), label = label)
      expect_true(all(is.finite(r$prediction$final[, 2])), label = label)
      if (ncol(X) == 1 || identical(X[, 2], late)) {
        expect_equal(r$prediction$final[, 2], rep(mean(y, na.rm = TRUE), 60), label = label)
      }
    }
  }
})

test_that("a given model with a coefficient that is not a finite number names it", {
  X <- lag1_series(n = 80, gap = 70:75)
  ok <- list(1, 1, c(2, 0.6, 0), 2, 0.1, 0)
  cases <- list(
    list(k = 3, v = c(NA, 0.6, 0), msg = "has coefficient 1 (column 1) NA"),
    list(k = 3, v = c(2, Inf, 0), msg = "has coefficient 2 (lag 1) Inf"),
    list(k = 3, v = c(2, 0.6, NaN), msg = "has coefficient 3 (the intercept) NaN"),
    list(k = 5, v = -Inf, msg = "has residual coefficient 1 (residual lag 2) -Inf"))
  for (cs in cases) {
    bad <- replace(ok, cs$k, list(cs$v))
    e <- cpp_error(regpred(X, direction = "<->", models_given = TRUE,
                           models = list(list(ok), list(bad))))
    expect_identical(conditionMessage(e), paste0("argument 'models': the backward model ", cs$msg,
                                                 ": coefficients must be finite numbers"))
  }
})

# y = 2 x + u with u_t = 0.9 u_(t-1) + e, ten targets missing from row 101.
ar_residual_series <- function() {
  set.seed(5)
  n <- 200
  x <- rnorm(n, 10, 2)
  u <- numeric(n)
  for (t in 2:n) u[t] <- 0.9 * u[t - 1] + rnorm(1)
  y <- 2 * x + u
  list(x = x, y = y, u = u, X = cbind(replace(y, 101:110, NA), x))
}

test_that("a gap carries the residual of its own forecast through the residual lags", {
  s <- ar_residual_series()
  gap <- 101:110
  k <- seq_along(gap)
  u <- s$u
  # The residual part of the model's own gap forecasts, from its equations: the residual
  # lags applied to the residuals before the gap, then to the gap's own residual parts.
  carried <- function(theta, lags) {
    m <- c(u[1:100], rep(NA, 10))
    for (t in gap) m[t] <- sum(theta * m[t - lags])
    m[gap]
  }
  model <- function(resid_lags, theta, lags = numeric(0), coef = 2) {
    list(list(1, lags, coef, resid_lags, theta, 0))
  }
  cases <- list(
    list(what = "one residual lag: 0.9 times the row before",
         m = model(1, 0.9), want = 0.9^k * u[100]),
    list(what = "two residual lags", m = model(c(1, 2), c(0.5, 0.3)),
         want = carried(c(0.5, 0.3), c(1, 2))),
    list(what = "a residual lag of 2: every other row",
         m = model(2, 0.8), want = 0.8^ceiling(k / 2) * ifelse(k %% 2 == 1, u[99], u[100])),
    list(what = "a regressor missing inside the gap: that row has no forecast, the residual goes on",
         m = model(1, 0.9), want = replace(0.9^k * u[100], 5, NA), x_missing = 105),
    list(what = "backward: the gap is entered from its other end",
         m = model(1, 0.9), want = rev(0.9^k * u[111]), direction = "<-"))
  for (cs in cases) {
    X <- s$X
    if (!is.null(cs$x_missing)) X[cs$x_missing, 2] <- NA
    direction <- if (is.null(cs$direction)) "->" else cs$direction
    r <- regpred(X, direction = direction, models_given = TRUE, intercept = FALSE, nsim = 0,
                 models = list(cs$m, cs$m))
    table <- if (direction == "->") r$prediction$forward else r$prediction$backward
    expect_equal(table[gap, 2] - 2 * X[gap, 2], cs$want, label = cs$what)
  }
  # To two decimals: 2.00, then 0.9 times the row before.
  r <- regpred(s$X, models_given = TRUE, intercept = FALSE, nsim = 0,
               models = list(model(1, 0.9), list()))
  expect_identical(round(r$prediction$forward[gap[1:3], 2] - 2 * s$x[gap[1:3]], 2),
                   c(2.00, 1.80, 1.62))

  # A target lag and a residual lag: the gap follows both stages of the model.
  m <- model(1, 0.5, lags = 1, coef = c(2, 0.3))
  y <- s$X[, 1]
  want <- numeric(0)
  prev <- y[100]
  resid <- y[100] - 2 * s$x[100] - 0.3 * y[99]
  for (t in gap) {
    resid <- 0.5 * resid
    prev <- 2 * s$x[t] + 0.3 * prev + resid
    want <- c(want, prev)
  }
  r <- regpred(s$X, models_given = TRUE, intercept = FALSE, nsim = 0, models = list(m, list()))
  expect_equal(r$prediction$forward[gap, 2], want)
})

test_that("inside a gap the simulated residual persists: the median follows the point, the interval widens", {
  s <- ar_residual_series()
  gap <- 101:110
  m <- list(list(1, numeric(0), 2, 1, 0.9, 0))
  for (alpha in c(0.2, 0.05)) {
    r <- regpred(s$X, alpha = alpha, nsim = 2000, models_given = TRUE, intercept = FALSE,
                 models = list(m, list()))
    p <- r$prediction$forward[gap, ]
    label <- paste("alpha", alpha)
    expect_lt(max(abs(p[, 4] - p[, 2])), 0.4, label = label)
    width <- p[, 5] - p[, 3]
    # the spread of sum(0.9^j e): at ten steps 2.1 times that of one step
    expect_gt(width[10] / width[1], 1.7, label = label)
    expect_true(all(diff(width[1:6]) > 0), label = label)
  }
})

test_that("a given model's differencing count and overflowing coefficients are named", {
  X <- lag1_series(n = 80, gap = 70:75)
  ok <- list(1, 1, c(2, 0.6, 0), 2, 0.1, 0)
  counts <- list(NA, NA_real_, NA_integer_, NaN, 3, 1.5, -1, Inf)
  shown <- c("NA", "NA", "NA", "NaN", "3", "1.5", "-1", "Inf")
  for (i in seq_along(counts)) {
    bad <- replace(ok, 6, list(counts[[i]]))
    for (fwd in c(TRUE, FALSE)) {
      models <- if (fwd) list(list(bad), list(ok)) else list(list(ok), list(bad))
      e <- cpp_error(regpred(X, direction = "<->", models_given = TRUE, models = models))
      expect_identical(conditionMessage(e), paste0(
        "argument 'models': the ", if (fwd) "forward" else "backward",
        " model has differencing count ", shown[i], ": it must be 0, 1 or 2"))
    }
  }
  # column 1 and the target at most 4 in size, 4 at row 10
  big <- X
  big[, 1:2] <- pmin(pmax(X[, 1:2], -3), 3)
  big[10, 1:2] <- c(4, -4)
  tail <- " it overflows the forecasts (beyond half the largest double); the coefficients must suit the units of X"
  cases <- list(
    list(k = 3, v = c(1e308, 0.6, 0), msg = "coefficient 1 (column 1) 1e+308: times the largest of its values, 4,"),
    list(k = 3, v = c(2, -1e308, 0), msg = "coefficient 2 (lag 1) -1e+308: times the largest of its values, 4,"),
    list(k = 3, v = c(2, 0.6, 1e308), msg = "coefficient 3 (the intercept) 1e+308:"),
    list(k = 5, v = 5e307, msg = "residual coefficient 1 (residual lag 2) 5e+307: times the largest of its values, <value>,"),
    # the data can be what is out of range: the message shows it
    list(k = 3, v = c(2, 0.6, 0), msg = "coefficient 1 (column 1) 2: times the largest of its values, 1e+308,",
         X = replace(big, cbind(20, 2), 1e308)))
  for (cs in cases) {
    bad <- replace(ok, cs$k, list(cs$v))
    data <- if (is.null(cs$X)) big else cs$X
    # with data out of range, both models overflow and the forward one is named first
    for (fwd in if (is.null(cs$X)) c(TRUE, FALSE) else TRUE) {
      models <- if (fwd) list(list(bad), list(ok)) else list(list(ok), list(bad))
      e <- cpp_error(regpred(data, direction = "<->", models_given = TRUE, models = models))
      want <- paste0("argument 'models': the ", if (fwd) "forward" else "backward", " model has ",
                     cs$msg, tail)
      # <value>: a residual's size, not a round number
      parts <- strsplit(want, "<value>", fixed = TRUE)[[1]]
      if (length(parts) == 2) {
        got <- conditionMessage(e)
        expect_true(startsWith(got, parts[1]) && endsWith(got, parts[2]), label = got)
      } else {
        expect_identical(conditionMessage(e), want)
      }
    }
  }
  # Large but in range (up to half the largest double): the forecasts are the model's.
  # (An intercept of -8.9e307 beside a lag coefficient of 0.6 overflows inside the gap.)
  for (v in list(c(1e300, 0.6, 0), c(2, 0.6, 1e307), c(2, 0, -8.9e307))) {
    r <- regpred(big, direction = "->", models_given = TRUE,
                 models = list(list(replace(ok, 3, list(v))), list()))
    expect_true(any(is.finite(r$prediction$forward[, 2])), label = toString(v))
  }
})

test_that("a positive max_lag is cut to the longest observed run less 8, like -1", {
  y <- as.numeric(nottem)
  y[seq(20, 240, 20)] <- NA  # runs of 19: lags up to 11, never the seasonal 12
  want <- regpred(cbind(y), max_lag = 11, nsim = 50)
  expect_false(12 %in% want$model$forward[[1]][[2]])
  for (max_lag in c(12, 40, -1)) {
    expect_identical(regpred(cbind(y), max_lag = max_lag, nsim = 50), want, label = max_lag)
  }
})

test_that("a given model without terms forecasts its intercept, or the mean without one", {
  set.seed(3)
  y <- rnorm(60, 50, 3)
  y[40:45] <- NA
  none <- numeric(0)
  cases <- list(
    list(intercept = TRUE, coef = 7, want = 7),
    list(intercept = TRUE, coef = -2.5, want = -2.5),
    list(intercept = FALSE, coef = none, want = mean(y, na.rm = TRUE)))
  for (cs in cases) {
    m <- list(list(none, none, cs$coef, none, none, 0))
    r <- regpred(cbind(y), models_given = TRUE, intercept = cs$intercept, models = list(m, list()))
    expect_equal(r$prediction$forward[, 2], rep(cs$want, 60), label = toString(cs$coef))
  }
})

test_that("an interrupt ends a prediction of many simulations within two seconds", {
  # 4e6 simulations of 40 rows: seconds of resampling, then seconds of quantiles per direction
  cases <- list(list(direction = "->", delay = 1), list(direction = "->", delay = 3),
                list(direction = "<->", delay = 5))
  for (cs in cases) {
    start <- NULL
    r <- interrupt_when("X <- lag1_series(n = 40, gap = 35:38)",
      sprintf('regpred(X, nsim = 4e6, direction = "%s")', cs$direction),
      '"usable", dim(regpred(X, nsim = 5)$prediction$final)',
      function() {
        if (is.null(start)) start <<- Sys.time()
        Sys.time() - start > cs$delay
      })
    label <- paste(cs$direction, cs$delay)
    expect_lt(r$seconds, 2, label = label)
    expect_identical(r$lines, c("interrupted", "usable 40 5"), label = label)
  }
})

# The README's 60 weeks of sales, TV and search spend.
sales_series <- function() {
  set.seed(42)
  weeks <- 60
  tv <- round(100 + 30 * sin(seq_len(weeks) / 4) + rnorm(weeks, 0, 5))
  search <- round(50 + 0.3 * tv + rnorm(weeks, 0, 3))
  sales <- numeric(weeks)
  sales[1] <- 500
  for (t in 2:weeks)
    sales[t] <- 100 + 0.4 * sales[t - 1] + 1.5 * tv[t] + 2 * search[t] + rnorm(1, 0, 10)
  sales <- round(sales)
  sales[41:44] <- NA
  tv[30] <- NA
  cbind(sales, tv, search)
}

test_that("an infinite value in X is refused naming its row and column; NA and NaN stay missing", {
  X <- lag1_series(n = 80, gap = 70:75)
  fit <- regpred(X, direction = "<->")
  cases <- list(list(row = 1, col = 1, v = Inf, label = "column 1 ('y')"),
                list(row = 10, col = 2, v = Inf, label = "column 2 ('x')"),
                list(row = 72, col = 1, v = -Inf, label = "column 1 ('y')"),
                list(row = 80, col = 4, v = -Inf, label = "column 4"))
  for (cs in cases) {
    Z <- X
    Z[cs$row, cs$col] <- cs$v
    want <- sprintf("X row %d, %s is %s: X must hold finite numbers, NA where a value is missing",
                    cs$row, cs$label, format(cs$v))
    for (direction in c("->", "<-", "<->")) {
      for (given in c(FALSE, TRUE)) {
        e <- cpp_error(regpred(Z, direction = direction, models_given = given, models = fit$model))
        expect_identical(conditionMessage(e), want, label = paste(want, direction, given))
      }
    }
  }
  Z <- X
  Z[10, 2] <- NaN
  Z[11, 2] <- NA
  r <- regpred(Z)
  expect_true(all(is.na(r$prediction$forward[10:11, 2:5])))
})

test_that("a series at any scale selects the same model and forecasts the same, scaled", {
  cases <- list(list(X = sales_series(), min_lag = 1, max_lag = 4, diff_flag = FALSE),
                list(X = lag1_series(n = 120, gap = 110:115), min_lag = 1, max_lag = -1,
                     diff_flag = FALSE),
                list(X = local({
                       set.seed(3)
                       cbind(y = c(50 + 3 * (1:140) + rnorm(140, sd = 0.5), rep(NA, 10)))
                     }), min_lag = 1, max_lag = -1, diff_flag = TRUE))
  # One factor for every column, then each column its own.
  scales <- c(as.list(c(1e-250, 1e-200, 1e-150, 1e-100, 1e-50, 1e50, 1e100, 1e150, 1e151,
                        1e152, 1e200, 1e250)),
              list(c(2^-600, 1e50, 1, 1), c(1e250, 1, 1e-250 / 3, 1), c(1, 1e-300, 1e300, 1)))
  for (cs in cases) {
    call <- function(X) regpred(X, cs$min_lag, cs$max_lag, direction = "<->",
                                diff_flag = cs$diff_flag)
    want <- call(cs$X)
    for (s in scales) {
      s <- rep_len(s, ncol(cs$X))
      label <- paste(colnames(cs$X)[1], toString(s))
      got <- call(sweep(cs$X, 2, s, `*`))
      for (d in c("forward", "backward")) {
        m <- got$model[[d]][[1]]
        w <- want$model[[d]][[1]]
        expect_identical(m[c(1, 2, 4, 6)], w[c(1, 2, 4, 6)], label = label)
        # coefficients per unit of each column, then per lag, then the intercept
        unit <- c(s[1] / s[m[[1]] + 1], rep(1, length(m[[2]])), s[1])[seq_along(m[[3]])]
        expect_equal(m[[3]] / unit, w[[3]], tolerance = 1e-9, label = label)
        expect_equal(m[[5]], w[[5]], tolerance = 1e-9, label = label)
      }
      expect_equal(got$performance, want$performance, tolerance = 1e-9, label = label)
      expect_equal(got$prediction$final[, 2:5] / s[1], want$prediction$final[, 2:5],
                   tolerance = 1e-9, label = label)
      expect_identical(got$prediction$final[, 1], cs$X[, 1] * s[1], label = label)
    }
  }
})

test_that("a target or a column whose size a selected model cannot work in is named", {
  X <- lag1_series(n = 80, gap = 70:75)
  for (s in c(1e-301, 1e301, 1e306)) {
    Z <- X
    Z[, 1] <- Z[, 1] * s
    got <- conditionMessage(cpp_error(regpred(Z)))
    head <- "the target (X column 1 ('y')) has its largest value in size "
    tail <- paste(", outside 1e-300 to 1e+300, the range in which the forecasts and their",
                  "intervals are computed: rescale it")
    expect_true(startsWith(got, head) && endsWith(got, tail), label = got)
    shown <- as.numeric(substring(got, nchar(head) + 1, nchar(got) - nchar(tail)))
    expect_identical(shown, max(abs(Z[, 1]), na.rm = TRUE))
  }
  # a coefficient of about 2e500 in X's units
  Z <- X
  Z[, 1] <- Z[, 1] * 1e250
  Z[, 2] <- Z[, 2] * 1e-250
  got <- conditionMessage(cpp_error(regpred(Z)))
  expect_match(got, paste0("^the selected model's coefficient of X column 2 \\('x'\\) is .* times ",
                           "2\\^[0-9]+ in X's units, beyond the range of a double"))
  # A given model is used in X's units as they are.
  fit <- regpred(X)
  Z <- X
  Z[, 1] <- Z[, 1] * 1e-305
  m <- fit$model$forward
  m[[1]][[3]] <- m[[1]][[3]] * 1e-305
  r <- regpred(Z, models_given = TRUE, models = list(m, list()))
  expect_equal(r$prediction$forward[, 2] * 1e305, fit$prediction$forward[, 2], tolerance = 1e-9)
})

# The first row (of X) where a hand recursion of y = b x + phi y(t - 1) + a, reading its
# own forecast where y is missing, makes a forecast from finite values beyond half the
# largest double; the backward direction runs on the rows reversed.
first_overflow <- function(X, coef, backward = FALSE) {
  n <- nrow(X)
  rows <- if (backward) n:1 else 1:n
  y <- X[rows, 1]
  x <- X[rows, 2]
  known <- y
  for (t in 2:n) {
    f <- coef[1] * x[t] + coef[2] * known[t - 1] + coef[3]
    if (is.finite(x[t]) && is.finite(known[t - 1]) && !(abs(f) <= .Machine$double.xmax / 2))
      return(rows[t])
    if (!is.finite(y[t])) known[t] <- if (is.finite(f)) f else NA
  }
  NA
}

test_that("a given model whose recursion overflows is refused naming the direction and row", {
  X <- lag1_series(n = 80, gap = 70:75)
  ok <- list(1, 1, c(2, 0.6, 0), numeric(), numeric(), 0)
  message <- function(direction, row) {
    paste0("argument 'models': the ", direction, " model's forecast of X row ", row,
           ", made from finite values, is not finite or beyond half the largest double: ",
           "forecasts feed the lags of the rows after them, and this model's carry them out ",
           "of range; its coefficients must keep the forecasts within the range of X's units")
  }
  for (coef in list(c(2, 1e200, 0), c(2, 1e100, 0), c(2, -1e60, 5), c(2, 0.6, -8.9e307))) {
    for (backward in c(FALSE, TRUE)) {
      row <- first_overflow(X, coef, backward)
      expect_false(is.na(row))
      bad <- replace(ok, 3, list(coef))
      models <- if (backward) list(list(ok), list(bad)) else list(list(bad), list(ok))
      e <- cpp_error(regpred(X, direction = "<->", models_given = TRUE, models = models))
      expect_identical(conditionMessage(e), message(if (backward) "backward" else "forward", row),
                       label = toString(coef))
    }
  }
  # Residual lag 2 times 1e200: row 70 passes on a residual of about 1e199, which row 72
  # multiplies by 1e200 again.
  bad <- list(1, 1, c(2, 0.6, 0), 2, 1e200, 0)
  e <- cpp_error(regpred(X, models_given = TRUE, models = list(list(bad), list())))
  expect_identical(conditionMessage(e), message("forward", 72))
  # Without simulations the point forecasts are checked alike.
  e <- cpp_error(regpred(X, nsim = 0, models_given = TRUE,
                         models = list(list(replace(ok, 3, list(c(2, 1e200, 0)))), list())))
  expect_identical(conditionMessage(e), message("forward", 71))
})

test_that("a given lag that leaves no row to forecast is named with the longest that works", {
  X <- lag1_series(n = 80, gap = 70:75)
  ok <- list(1, 1, c(2, 0.6, 0), numeric(), numeric(), 0)
  cases <- list(list(k = 2, v = 79, kind = "lag", shown = "79"),
                list(k = 2, v = 80, kind = "lag", shown = "80"),
                list(k = 2, v = 1e6, kind = "lag", shown = "1000000"),
                list(k = 4, v = 79, kind = "residual lag", shown = "79"))
  for (cs in cases) {
    bad <- replace(ok, cs$k, list(cs$v))
    if (cs$k == 4) bad[[5]] <- 0.1
    for (backward in c(FALSE, TRUE)) {
      models <- if (backward) list(list(ok), list(bad)) else list(list(bad), list(ok))
      e <- cpp_error(regpred(X, direction = "<->", models_given = TRUE, models = models))
      expect_identical(conditionMessage(e), paste0(
        "argument 'models': the ", if (backward) "backward" else "forward", " model has ",
        cs$kind, " ", cs$shown, ": X has 80 rows, and a ", cs$kind, " of l leaves the first ",
        "l + 1 without a forecast; ", cs$kind, "s must be at most 78 to forecast a row"))
    }
  }
  # Lag 78 forecasts the last row alone.
  r <- regpred(X, models_given = TRUE, models = list(list(replace(ok, 2, 78)), list()))
  expect_identical(which(is.finite(r$prediction$forward[, 2])), 80L)
})

test_that("every refused setting shows the value given", {
  X <- lag1_series(n = 60, gap = 50:55)
  differencing <- list(list(list(numeric(), 1, c(0.5, 0), numeric(), numeric(), 1)), list())
  cases <- list(
    list(args = list(alpha = NA), msg = "argument 'alpha' must be a number, not NA"),
    list(args = list(alpha = NaN), msg = "argument 'alpha' must be a number, not NaN"),
    list(args = list(min_lag = NA), msg = "argument 'min_lag' must be a number, not NA"),
    list(args = list(max_lag = NaN), msg = "argument 'max_lag' must be a number, not NaN"),
    list(args = list(nsim = NA_integer_), msg = "argument 'nsim' must be a number, not NA"),
    list(args = list(max_lag = Inf),
         msg = "argument 'max_lag' must be a whole number from -1 to 4294967295, not Inf"),
    list(args = list(min_lag = -Inf),
         msg = "argument 'min_lag' must be a whole number from 0 to 4294967295, not -Inf"),
    list(args = list(nsim = Inf),
         msg = "argument 'nsim' must be a whole number from 0 to 4294967295, not Inf"),
    list(args = list(nsim = 0.5),
         msg = "argument 'nsim' must be at least 1 when models are selected, not 0.5"),
    list(args = list(nsim = 0),
         msg = "argument 'nsim' must be at least 1 when models are selected, not 0"),
    list(args = list(nsim = 0.25, models_given = TRUE, models = differencing),
         msg = "argument 'nsim' must be at least 1 when a given model differences the target, not 0.25"),
    # the settings are judged in their order
    list(args = list(min_lag = -1, alpha = NA),
         msg = "argument 'min_lag' must be a whole number from 0 to 4294967295, not -1"))
  for (case in cases) {
    e <- cpp_error(do.call(regpred, modifyList(list(X = X), case$args)))
    expect_identical(conditionMessage(e), case$msg)
  }
  # A missing model is still named before the simulations it would need.
  e <- cpp_error(regpred(X, nsim = 0, direction = "<->", models_given = TRUE,
                         models = list(list(), differencing[[1]])))
  expect_identical(conditionMessage(e), "argument 'models' has no forward model")
})

test_that("a series given alone as X is told how to make the matrix, and the advice works", {
  X <- lag1_series(n = 60, gap = 50:55)
  y <- X[, 1]
  advice <- " makes it a one-column matrix, the target without regressors (cbind(y, x1, x2) adds them)"
  cases <- list(list(X = y, kind = "a numeric vector", make = cbind),
                list(X = ts(y), kind = "a time series (ts)", make = as.matrix),
                list(X = as.integer(round(10 * y)), kind = "an integer vector", make = cbind),
                list(X = y > 0, kind = "a logical vector", make = cbind))
  for (case in cases) {
    e <- cpp_error(regpred(case$X))
    make <- if (identical(case$make, cbind)) "cbind(X)" else "as.matrix(X)"
    expect_identical(conditionMessage(e), paste0(
      "argument 'X' must be a numeric matrix, not ", case$kind, ": ", make, advice))
    expect_identical(dim(regpred(case$make(case$X))$prediction$final), c(60L, 5L))
  }
  # A multivariate ts is a matrix already.
  expect_identical(regpred(ts(X)), regpred(unclass(ts(X))))
})

test_that("candidates on too few complete rows for the joint search are named with the counts", {
  # Nine rows: backward, x2 and the target's lag pass the screening, and the rows where both
  # and the target are observed are too few for the search to compare models.
  X <- cbind(c(0.81, -0.45, NA, 0.61, -0.69, NA, 0.93, 1.84, 0.13),
             c(-0.47, 1.02, -0.98, -0.43, NA, -1.16, -0.69, -1.94, -0.31),
             c(-0.59, 1.92, -0.6, -1.4, NA, NA, 0.93, 0.6, -1.85))
  for (loss in c("LS", "MAE")) {
    e <- cpp_error(regpred(X, direction = "<-", loss = loss))
    expect_identical(conditionMessage(e), paste0(
      "the joint selection of 2 screened candidates (regressor columns and lags) has 4 complete ",
      "rows (the target and all of them observed) where its model search needs at least 5: ",
      "screen fewer candidates (min_lag 0 and max_lag 0 screen no lag), or leave out a column ",
      "observed on few rows"))
  }
  # Either advice gives a result.
  expect_identical(dim(regpred(X, direction = "<-", min_lag = 0, max_lag = 0)$prediction$final),
                   c(9L, 5L))
  expect_identical(dim(regpred(X[, -2], direction = "<-")$prediction$final), c(9L, 5L))
})

test_that("diff_flag differences a trend, and its intervals widen as the summed errors do", {
  right <- 2 * qnorm(0.95) * sqrt(10)  # 90 % width of a random walk with unit errors, 10 steps on
  set.seed(5)
  for (k in 1:5) {
    y <- cumsum(0.5 + rnorm(100))
    y[91:100] <- NA
    r <- regpred(cbind(y), max_lag = 4, diff_flag = TRUE)
    expect_identical(r$model$forward[[1]][[6]], 1)
    ratio <- (r$prediction$forward[100, 5] - r$prediction$forward[100, 3]) / right
    expect_gt(ratio, 0.75)
    expect_lt(ratio, 1.35)
  }
  # A stationary series can be differenced too: the test behind the flag is not a unit-root test.
  set.seed(6)
  counts <- vapply(1:10, function(k) {
    y <- as.numeric(arima.sim(list(ar = 0.8), 100))
    y[91:100] <- NA
    regpred(cbind(y), max_lag = 4, diff_flag = TRUE)$model$forward[[1]][[6]]
  }, numeric(1))
  expect_gte(sum(counts > 0), 5)
})

test_that("a trend observed on too few consecutive rows to difference is refused under diff_flag", {
  set.seed(1)
  every_other <- function(y) replace(y, seq(2, length(y), 2), NA)
  cases <- list(
    list(y = every_other(as.numeric(1:40)), pairs = "0 observed values"),
    list(y = every_other(1:40 + rnorm(40, sd = 0.1)), pairs = "0 observed values"),
    list(y = replace(every_other(1:40 + rnorm(40, sd = 0.1)), 10, 10), pairs = "2 observed values"))
  for (cs in cases) {
    for (direction in c("->", "<-")) {
      expect_error(regpred(cbind(cs$y), max_lag = 4, diff_flag = TRUE, direction = direction),
                   paste0("argument 'diff_flag': the target trends, but differenced once it would ",
                          "hold ", cs$pairs), fixed = TRUE)
    }
    # Without the flag the same series is modelled as it stands.
    expect_true(is.list(regpred(cbind(cs$y), max_lag = 4)))
  }
})

test_that("the two-way mean is worse than one direction near a gap's edges", {
  # AR(2) series whose two directions fit equally well: near the start of the gap the forward
  # forecast is better, near its end the backward one, and the mean of the two in neither.
  set.seed(7)
  gap <- 101:110
  sq <- 0
  for (k in 1:20) {
    y <- as.numeric(arima.sim(list(ar = c(1.5, -0.54)), 200))
    truth <- y[gap]
    y[gap] <- NA
    p <- regpred(cbind(y), max_lag = 5, direction = "<->")$prediction
    sq <- sq + (rbind(final = p$final[gap, 2], forward = p$forward[gap, 2],
                      backward = p$backward[gap, 2]) - rep(truth, each = 3))^2
  }
  rmse <- sqrt(sq / 20)
  expect_lt(rmse["forward", 1], rmse["final", 1] * 0.7)
  expect_lt(rmse["backward", 10], rmse["final", 10] * 0.7)
  # In the middle the mean does better than either.
  expect_lt(rmse["final", 5], min(rmse["forward", 5], rmse["backward", 5]))
})

test_that("the residual lags are sought only when the screening keeps a lag of the target", {
  # y = 5 x + u, u an AR(1) of 0.9: the regressor explains so much that no lag of y passes
  # the screening, and the autocorrelated residual is left as it is.
  fit <- function(seed) {
    set.seed(seed)
    x <- rnorm(200)
    y <- 5 * x + as.numeric(arima.sim(list(ar = 0.9), 200))
    y[151:160] <- NA
    r <- regpred(cbind(y, x))
    list(model = r$model$forward[[1]], resid = y - r$prediction$forward[, 2])
  }
  none <- fit(1)
  expect_length(none$model[[2]], 0)
  expect_length(none$model[[4]], 0)
  expect_gt(acf(none$resid, na.action = na.pass, plot = FALSE)$acf[2], 0.8)
  # Where a lag passes the screening the residual lags are sought, even when the joint
  # selection then drops the lag itself.
  some <- fit(2)
  expect_length(some$model[[2]], 0)
  expect_gte(length(some$model[[4]]), 1)
})

test_that("a target that is an exact linear function of a regressor keeps it, and nothing else", {
  X <- sales_series()
  exact <- X
  exact[, 1] <- 3 * X[, 3] + 5
  exact[41:44, 1] <- NA
  t80 <- 1:80
  smooth <- cbind(y = 2 * sin(t80 / 5) + 1, x = sin(t80 / 5))
  smooth[51:56, 1] <- NA
  through0 <- exact
  through0[, 1] <- -0.25 * X[, 3]
  through0[41:44, 1] <- NA
  cases <- list(
    list(X = exact, col = 2, max_lag = 4, intercept = TRUE, loss = "LS"),
    list(X = exact, col = 2, max_lag = 2, intercept = TRUE, loss = "LS"),
    list(X = exact, col = 2, max_lag = -1, intercept = TRUE, loss = "LS"),
    list(X = exact, col = 2, max_lag = 4, intercept = TRUE, loss = "MAE"),
    list(X = exact * 1e-250, col = 2, max_lag = 4, intercept = TRUE, loss = "LS"),
    list(X = through0, col = 2, max_lag = 4, intercept = FALSE, loss = "LS"),
    list(X = smooth, col = 1, max_lag = 4, intercept = TRUE, loss = "LS"))
  for (cs in cases) {
    label <- paste(colnames(cs$X)[1], cs$max_lag, cs$intercept, cs$loss, max(abs(cs$X), na.rm = TRUE))
    y <- cs$X[, 1]
    x <- cs$X[, cs$col + 1]
    ols <- if (cs$intercept) coef(lm(y ~ x)) else coef(lm(y ~ x - 1))
    want <- if (cs$intercept) unname(ols[c(2, 1)]) else unname(ols)
    gap <- which(is.na(y))
    truth <- if (cs$intercept) ols[1] + ols[2] * x[gap] else ols[1] * x[gap]
    r <- regpred(cs$X, max_lag = cs$max_lag, direction = "<->", loss = cs$loss,
                 intercept = cs$intercept)
    for (d in c("forward", "backward")) {
      m <- r$model[[d]][[1]]
      expect_identical(m[c(1, 2, 4, 5)], list(cs$col, numeric(0), numeric(0), numeric(0)),
                       label = paste(label, d))
      expect_equal(m[[3]], want, tolerance = 1e-9, label = paste(label, d))
      expect_equal(r$performance[[d]], c(1, 1), tolerance = 1e-9, label = paste(label, d))
    }
    expect_equal(unname(r$prediction$final[gap, 2]), unname(truth), tolerance = 1e-9,
                 label = label)
  }
  # Noise far below the target's size is scored like the exact fit.
  set.seed(1)
  noisy <- exact
  noisy[, 1] <- noisy[, 1] + rnorm(nrow(noisy), sd = 1e-6)
  m <- regpred(noisy, max_lag = 4)$model$forward[[1]]
  expect_identical(m[c(1, 2, 4)], list(2, numeric(0), numeric(0)))
})

test_that("differenced models give ordered bounds on every row, after gaps too", {
  set.seed(10)
  walk <- cumsum(rnorm(120, 0.5))
  walk[81:90] <- NA
  www <- as.numeric(WWWusage)
  www[c(55:64, 66)] <- NA
  set.seed(11)
  twice <- cumsum(cumsum(rnorm(100, 0.1)))
  twice[c(40:49, 51, 70:72)] <- NA
  given <- function(d, lag_coef) list(list(numeric(0), 1, c(lag_coef, 0), numeric(0), numeric(0), d))
  cases <- list(
    list(what = "a selected twice-differenced walk, both directions", X = cbind(walk),
         d = 2, max_lag = 4, nsim = 200),
    list(what = "WWWusage, selected, a hole after the gap", X = cbind(www), d = 2,
         max_lag = 5, nsim = 500),
    list(what = "a given model differencing once", X = cbind(www), d = 1,
         models = list(given(1, 0.8), given(1, 0.8))),
    list(what = "a given model differencing twice", X = cbind(twice), d = 2,
         models = list(given(2, 0.3), given(2, 0.3))))
  for (cs in cases) {
    given_models <- !is.null(cs$models)
    r <- regpred(cs$X, max_lag = if (is.null(cs$max_lag)) 4 else cs$max_lag,
                 nsim = if (is.null(cs$nsim)) 200 else cs$nsim, direction = "<->",
                 diff_flag = TRUE, models_given = given_models,
                 models = if (given_models) cs$models else list())
    if (!given_models) expect_identical(r$model$forward[[1]][[6]], cs$d, label = cs$what)
    for (w in c("forward", "backward", "final")) {
      p <- r$prediction[[w]]
      rows <- which(is.finite(p[, 3]))
      expect_gt(length(rows), 50)
      expect_true(all(p[rows, 3] <= p[rows, 4] & p[rows, 4] <= p[rows, 5]),
                  label = paste(cs$what, w))
    }
  }
})

test_that("a differenced model's bounds are quantiles of its summed simulated errors", {
  # A model without terms forecasts 0 for each difference, so a path rebuilt into the
  # gap is the last level plus the drawn errors, weighted 1 each (d = 1) or k, k - 1, ..., 1
  # (d = 2, the errors summed twice). The errors are the differences observed with every
  # value they read.
  set.seed(12)
  y <- cumsum(rnorm(120, 0.3, 1) + rexp(120) - 1)
  y[c(30, 101:110)] <- NA
  nsim <- 20000
  for (d in 1:2) {
    dy <- if (d == 1) diff(y) else diff(y, differences = 2)
    pool <- dy[is.finite(dy)]
    m <- list(list(numeric(0), numeric(0), 0, numeric(0), numeric(0), d))
    r <- regpred(cbind(y), nsim = nsim, models_given = TRUE, models = list(m, list()))
    p <- r$prediction$forward
    set.seed(13)
    for (k in c(1, 4, 10)) {
      w <- if (d == 1) rep(1, k) else k:1
      sums <- colSums(w * matrix(sample(pool, k * nsim, replace = TRUE), k))
      want <- unname(quantile(sums, c(0.05, 0.95), type = 5))
      label <- sprintf("d = %d, step %d", d, k)
      expect_equal(diff(p[100 + k, c(3, 5)]), diff(want), tolerance = 0.04, label = label)
      expect_equal(p[100 + k, 2], if (d == 1) y[100] else y[100] + k * (y[100] - y[99]),
                   label = label)
    }
  }
})

test_that("intervals of differenced models cover near their level", {
  # The true models given: a random walk with drift 0.5 (d = 1) and a twice-integrated
  # series (d = 2), the last 10 of 100 rows forecast, 90 % intervals.
  cases <- list(
    list(d = 1, make = function() cumsum(0.5 + rnorm(100)),
         m = list(list(numeric(0), numeric(0), 0.5, numeric(0), numeric(0), 1))),
    list(d = 2, make = function() cumsum(cumsum(rnorm(100))),
         m = list(list(numeric(0), numeric(0), 0, numeric(0), numeric(0), 2))))
  set.seed(14)
  for (cs in cases) {
    covered <- vapply(1:150, function(i) {
      y <- cs$make()
      truth <- y[91:100]
      y[91:100] <- NA
      p <- regpred(cbind(y), nsim = 300, models_given = TRUE,
                   models = list(cs$m, list()))$prediction$forward
      mean(truth >= p[91:100, 3] & truth <= p[91:100, 5])
    }, numeric(1))
    expect_gt(mean(covered), 0.84, label = paste("d =", cs$d))
    expect_lt(mean(covered), 0.95, label = paste("d =", cs$d))
  }
})

test_that("intervals draw only one-step errors: those of forecasts read from observed values", {
  # With alpha/2 below 0.5/nsim the bounds are the smallest and largest simulated values;
  # on a row whose forecast reads observed values only they are the forecast plus the
  # smallest and largest error drawn, and with 60 draws a row every error is drawn.
  set.seed(15)
  n <- 200
  x <- rnorm(n)
  y <- 2 * x + as.numeric(arima.sim(list(ar = 0.5), n))
  y[c(40:49, 120:129, 150)] <- NA
  y[c(50, 130)] <- y[c(50, 130)] + 30  # the errors after a gap stand out
  x[90] <- NA
  cases <- list(
    list(what = "a target lag", m = list(list(1, 1, c(2, 0.5, 0), numeric(0), numeric(0), 0)),
         resid = FALSE),
    list(what = "a target lag and a residual lag",
         m = list(list(1, 1, c(2, 0.5, 0), 1, 0.3, 0)), resid = TRUE))
  for (cs in cases) {
    r <- regpred(cbind(y, x), alpha = 0.01, nsim = 60, models_given = TRUE,
                 models = list(cs$m, list()))
    p <- r$prediction$forward
    # A residual y - 2 x - 0.5 y(t - 1) read from observed values on the forecast rows
    # (from row 3), and the rows whose forecast reads only such (a residual lag reaching
    # before row 3 reads nothing).
    forecast_row <- seq_len(n) >= 3
    res <- ifelse(forecast_row, y - 2 * x - 0.5 * c(NA, y[-n]), NA)
    one_step <- forecast_row & is.finite(res)
    if (cs$resid) one_step <- one_step & c(TRUE, is.finite(res[-n]) | !forecast_row[-n])
    errors <- (y - p[, 2])[one_step]
    drawn <- c(p[one_step, 3] - p[one_step, 2], p[one_step, 5] - p[one_step, 2])
    expect_equal(range(drawn), range(errors), tolerance = 1e-9, label = cs$what)
    # the errors left out, after the gaps, would have stood out
    expect_gt(max(y - p[, 2], na.rm = TRUE), max(errors) + 10, label = cs$what)
  }
})

test_that("a model with no one-step error is refused naming the direction", {
  # Every other value observed: a lag-1 forecast of an observed row reads the forecast of
  # the missing row before it.
  y <- rep(c(1, NA), 30) * (1:60)
  m <- list(list(numeric(0), 1, c(0.5, 0), numeric(0), numeric(0), 0))
  for (direction in c("->", "<-")) {
    name <- if (direction == "->") "forward" else "backward"
    e <- cpp_error(regpred(cbind(y), direction = direction, models_given = TRUE,
                           models = list(m, m)))
    expect_match(conditionMessage(e),
                 paste0("argument 'models': the ", name, " model forecasts no row where the target ",
                        "is observed from observed values only"), fixed = TRUE)
  }
})

test_that("a row whose residual is unknown passes on its expected part, as a missing target does", {
  s <- ar_residual_series()
  m <- list(list(1, numeric(0), 2, 1, 0.9, 0))
  u <- s$y - 2 * s$x
  cases <- list(
    list(what = "regressor missing before a gap", x_na = 100, y_na = 101:110),
    list(what = "regressor missing, the target observed after it", x_na = 100, y_na = integer(0)),
    list(what = "regressor and target missing before a gap", x_na = 100, y_na = 100:110))
  for (cs in cases) {
    X <- cbind(replace(s$y, cs$y_na, NA), replace(s$x, cs$x_na, NA))
    r <- regpred(X, models_given = TRUE, intercept = FALSE, nsim = 0, models = list(m, list()))
    # By hand: an unknown residual is 0.9 times the one before it.
    carried <- u
    carried[union(cs$x_na, cs$y_na)] <- NA
    want <- rep(NA_real_, 3)
    for (t in 101:103) {
      if (!is.finite(carried[t - 1])) carried[t - 1] <- 0.9 * carried[t - 2]
      want[t - 100] <- 2 * s$x[t] + 0.9 * carried[t - 1]
    }
    expect_equal(r$prediction$forward[101:103, 2], want, label = cs$what)
    expect_true(is.na(r$prediction$forward[100, 2]), label = cs$what)
  }
})
