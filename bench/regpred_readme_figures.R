# Figures the README states for regpred_R: differencing with diff_flag and the coverage of
# differenced models' intervals, the "<->" mean near a gap's edges, how often the residual
# lags are sought at all, and the intervals' one-step errors next to gaps.
# Usage: Rscript bench/regpred_readme_figures.R [LIB] [RUNS]
# LIB: the library holding Quorvex (default .lib); RUNS: series per experiment (default 200).
args <- commandArgs(trailingOnly = TRUE)
lib <- if (length(args) >= 1) args[[1]] else ".lib"
runs <- if (length(args) >= 2) as.integer(args[[2]]) else 200L
.libPaths(c(normalizePath(lib), .libPaths()))
library(Quorvex)

regpred <- function(X, max_lag = 4, alpha = 0.1, nsim = 200, direction = "->",
                    diff_flag = FALSE) {
  .Call("regpred_R", X, 1, max_lag, alpha, nsim, FALSE, direction, "LS", FALSE, TRUE,
        diff_flag, list())
}
n_diff <- function(r, which = "forward") r$model[[which]][[1]][[6]]
# The last 10 of 100 rows hidden and forecast with diff_flag: the hidden values, the forward
# table and the differencing count selected.
gap <- 91:100
fit_gap <- function(y) {
  truth <- y[gap]
  y[gap] <- NA
  r <- regpred(cbind(y), diff_flag = TRUE)
  list(y = y, truth = truth, p = r$prediction$forward, d = n_diff(r))
}

# 1. A random walk with drift (0.5 a step, unit errors), 100 rows, the last 10 to forecast.
cat("1. diff_flag on random walks with drift, 100 rows, last 10 forecast, forward, alpha 0.1\n")
set.seed(101)
width10 <- covered <- covered10 <- err_model <- err_drift <- width10_twice <- numeric(0)
once <- logical(0)
err_diff <- err_level <- err_twice_level <- numeric(0)
counts <- c(0, 0, 0)
for (k in seq_len(runs)) {
  f <- fit_gap(cumsum(0.5 + rnorm(100)))
  y <- f$y
  truth <- f$truth
  p <- f$p
  d <- f$d
  counts[d + 1] <- counts[d + 1] + 1
  width10 <- c(width10, p[100, 5] - p[100, 3])
  once <- c(once, d == 1)
  err_diff <- c(err_diff, abs(p[100, 2] - truth[10]))
  err_level <- c(err_level, abs(regpred(cbind(y))$prediction$forward[100, 2] - truth[10]))
  covered <- c(covered, mean(truth >= p[gap, 3] & truth <= p[gap, 5]))
  covered10 <- c(covered10, truth[10] >= p[100, 3] & truth[10] <= p[100, 5])
  if (d == 2) {
    err_twice_level <- c(err_twice_level, abs(err_level[length(err_level)]))
    drift <- mean(diff(y[1:90]))
    err_model <- c(err_model, abs(p[100, 2] - truth[10]))
    err_drift <- c(err_drift, abs(y[90] + 10 * drift - truth[10]))
    r80 <- regpred(cbind(y), diff_flag = TRUE, alpha = 0.2)$prediction$forward
    width10_twice <- c(width10_twice, r80[100, 5] - r80[100, 3])
  }
}
right <- 2 * qnorm(0.95) * sqrt(10)
cat(sprintf("  differenced 0, 1, 2 times: %d, %d, %d of %d\n", counts[1], counts[2], counts[3], runs))
cat(sprintf("  90 %% width at step 10: %.1f against %.1f for a random walk (%.1f times)\n",
            mean(width10), right, mean(width10) / right))
cat(sprintf("  differenced once: width %.1f (%.1f times)\n", mean(width10[once]), mean(width10[once]) / right))
cat(sprintf("  mean error at step 10: %.2f with diff_flag, %.2f without\n", mean(err_diff), mean(err_level)))
cat(sprintf("  coverage of the 90 %% intervals over the 10 steps: %.1f %%, at step 10: %.1f %%\n",
            100 * mean(covered), 100 * mean(covered10)))
cat(sprintf("  by differencing count 1 and 2: %.1f %% and %.1f %% over the 10 steps\n",
            100 * mean(covered[once]), 100 * mean(covered[!once])))
if (length(err_model) > 0) {
  cat(sprintf("  twice differenced: mean error at step 10 %.2f against %.2f for the drift forecast, %.2f without diff_flag; 80 %% width %.1f against %.1f\n",
              mean(err_model), mean(err_drift), mean(err_twice_level), mean(width10_twice),
              2 * qnorm(0.9) * sqrt(10)))
}

# 1b. Twice-integrated series (unit errors summed twice), 100 rows, the last 10 forecast.
cat("1b. diff_flag on twice-integrated series, 100 rows, last 10 forecast, forward, alpha 0.1\n")
set.seed(111)
counts <- c(0, 0, 0)
cov_by_d <- list(numeric(0), numeric(0), numeric(0))
ratio2 <- numeric(0)
right2 <- 2 * qnorm(0.95) * sqrt(sum((1:10)^2))
for (k in seq_len(runs)) {
  f <- fit_gap(cumsum(cumsum(rnorm(100))))
  truth <- f$truth
  p <- f$p
  d <- f$d
  counts[d + 1] <- counts[d + 1] + 1
  cov_by_d[[d + 1]] <- c(cov_by_d[[d + 1]], mean(truth >= p[gap, 3] & truth <= p[gap, 5]))
  if (d == 2) ratio2 <- c(ratio2, (p[100, 5] - p[100, 3]) / right2)
}
cat(sprintf("  differenced 0, 1, 2 times: %d, %d, %d of %d\n", counts[1], counts[2], counts[3], runs))
cat(sprintf("  coverage of the 90 %% intervals over the 10 steps: %.1f %% (differenced twice: %.1f %%, once: %.1f %%)\n",
            100 * mean(unlist(cov_by_d)), 100 * mean(cov_by_d[[3]]), 100 * mean(cov_by_d[[2]])))
if (length(ratio2) > 0) {
  cat(sprintf("  differenced twice: 90 %% width at step 10 %.2f times the right one (%.1f)\n",
              mean(ratio2), right2))
}

# 1c. The true models given: coverage of the simulation itself, d = 1 and d = 2.
cat("1c. given true models (drift 0.5, d = 1; twice integrated, d = 2), 90 % intervals over 10 steps\n")
set.seed(112)
for (d in 1:2) {
  m <- list(list(numeric(0), numeric(0), if (d == 1) 0.5 else 0, numeric(0), numeric(0), d))
  cov <- numeric(0)
  for (k in seq_len(runs)) {
    y <- if (d == 1) cumsum(0.5 + rnorm(100)) else cumsum(cumsum(rnorm(100)))
    truth <- y[gap]
    y[gap] <- NA
    p <- .Call("regpred_R", cbind(y), 1, 4, 0.1, 200, FALSE, "->", "LS", TRUE, TRUE, FALSE,
               list(m, list()))$prediction$forward
    cov <- c(cov, mean(truth >= p[gap, 3] & truth <= p[gap, 5]))
  }
  cat(sprintf("  d = %d: %.1f %%\n", d, 100 * mean(cov)))
}

# 2. Stationary AR(1) series, 100 rows: how often diff_flag differences them.
cat("2. diff_flag on stationary AR(1) series, 100 rows\n")
for (phi in c(0.8, 0.5)) {
  set.seed(202)
  differenced <- 0
  err_flag <- err_none <- numeric(0)
  for (k in seq_len(runs)) {
    y <- as.numeric(arima.sim(list(ar = phi), 100))
    truth <- y[gap]
    y[gap] <- NA
    r <- regpred(cbind(y), diff_flag = TRUE)
    if (n_diff(r) > 0) {
      differenced <- differenced + 1
      err_flag <- c(err_flag, mean(abs(r$prediction$forward[gap, 2] - truth)))
      err_none <- c(err_none, mean(abs(regpred(cbind(y))$prediction$forward[gap, 2] - truth)))
    }
  }
  cat(sprintf("  coefficient %.1f: differenced in %d of %d runs; there the mean error over the 10 steps %.2f with diff_flag, %.2f without\n",
              phi, differenced, runs, mean(err_flag), mean(err_none)))
}

# 3. "<->" on AR(2) series (1.5, -0.54), 200 rows, rows 101 to 110 hidden, max_lag 5.
cat("3. \"<->\" on AR(2) series (1.5, -0.54), 200 rows, a 10-row gap, max_lag 5\n")
set.seed(303)
gap <- 101:110
sq <- list(final = NULL, forward = NULL, backward = NULL, linear = NULL)
for (k in seq_len(runs)) {
  y <- as.numeric(arima.sim(list(ar = c(1.5, -0.54)), 200))
  truth <- y[gap]
  y[gap] <- NA
  r <- regpred(cbind(y), max_lag = 5, direction = "<->")
  lin <- approx(c(100, 111), y[c(100, 111)], xout = gap)$y
  e <- rbind(final = r$prediction$final[gap, 2], forward = r$prediction$forward[gap, 2],
             backward = r$prediction$backward[gap, 2], linear = lin) -
       matrix(truth, 4, length(gap), byrow = TRUE)
  for (w in names(sq)) sq[[w]] <- rbind(sq[[w]], e[w, ]^2)
}
rmse <- sapply(sq, function(m) sqrt(mean(m)))
by_row <- sapply(sq, function(m) sqrt(colMeans(m)))
cat(sprintf("  RMSE over the gap: final %.2f, forward %.2f, backward %.2f, linear interpolation %.2f\n",
            rmse[["final"]], rmse[["forward"]], rmse[["backward"]], rmse[["linear"]]))
cat("  RMSE per gap row:\n")
print(round(data.frame(row = seq_along(gap), by_row), 2), row.names = FALSE)

# 4. y = 5 x + u, u an AR(1) of 0.9, 200 rows, rows 151 to 160 hidden.
cat("4. y = 5 x + u, u AR(1) 0.9, 200 rows, a 10-row gap\n")
set.seed(404)
gap <- 151:160
no_lag <- 0
acf_no_lag <- sq_no <- sq_lag <- numeric(0)
for (k in seq_len(runs)) {
  x <- rnorm(200)
  u <- as.numeric(arima.sim(list(ar = 0.9), 200))
  y <- 5 * x + u
  truth <- y[gap]
  y[gap] <- NA
  r <- regpred(cbind(y, x))
  m <- r$model$forward[[1]]
  e2 <- (r$prediction$forward[gap, 2] - truth)^2
  if (length(m[[2]]) == 0 && length(m[[4]]) == 0) {
    no_lag <- no_lag + 1
    res <- y - r$prediction$forward[, 2]
    acf_no_lag <- c(acf_no_lag, acf(res, na.action = na.pass, plot = FALSE)$acf[2])
    sq_no <- c(sq_no, e2)
  } else {
    sq_lag <- c(sq_lag, e2)
  }
}
cat(sprintf("  no lag of the target and no residual lag kept: %d of %d fits\n", no_lag, runs))
if (no_lag > 0) {
  cat(sprintf("  their residuals' lag-1 autocorrelation: mean %.2f; gap RMSE %.2f against %.2f in the other fits\n",
              mean(acf_no_lag), sqrt(mean(sq_no)), if (length(sq_lag)) sqrt(mean(sq_lag)) else NaN))
}

# 5. One-step errors beside gaps: AR(1) 0.95, 300 rows, the model given, 95 % one-step
# intervals on the rows after an observed row; 14 single holes, then seven 10-row blocks too.
cat("5. AR(1) 0.95, 300 rows, given model, 95 % one-step intervals beside holes and gaps\n")
set.seed(505)
m <- list(list(numeric(0), 1, c(0.95, 0), numeric(0), numeric(0), 0))
for (blocks in c(FALSE, TRUE)) {
  width <- cover <- numeric(0)
  for (k in seq_len(runs)) {
    y <- as.numeric(arima.sim(list(ar = 0.95), 300))
    full <- y
    holes <- seq(20, 280, by = 20)
    y[holes] <- NA
    if (blocks) for (b in seq(30, 270, length.out = 7)) y[b + 0:9] <- NA
    p <- .Call("regpred_R", cbind(y), 1, 4, 0.05, 1000, FALSE, "->", "LS", TRUE, TRUE, FALSE,
               list(m, list()))$prediction$forward
    rows <- which(is.finite(y) & c(FALSE, is.finite(y[-300])))
    rows <- rows[rows >= 3]  # lag 1: the first two rows have no forecast
    width <- c(width, mean(p[rows, 5] - p[rows, 3]))
    cover <- c(cover, mean(full[rows] >= p[rows, 3] & full[rows] <= p[rows, 5]))
  }
  cat(sprintf("  %s: width %.2f (correct %.2f), coverage %.1f %%\n",
              if (blocks) "holes and blocks" else "holes", mean(width), 2 * qnorm(0.975),
              100 * mean(cover)))
}
