# Gap forecasts of regpred_R where the model has residual lags: error and interval coverage
# per step into a gap, on simulated series and on real series of R's datasets.
# Usage: Rscript bench/regpred_gaps.R LIB [OUT.rds]
#        Rscript bench/regpred_gaps.R compare BEFORE.rds AFTER.rds
# The first form prints the figures of the package installed in LIB (and saves them);
# the second prints two saved runs side by side, e.g. before and after a change.
args <- commandArgs(trailingOnly = TRUE)

step_table <- function(res) {
  with(res, data.frame(step = seq_along(rmse), rmse = round(rmse, 2),
                       rmse_model = round(rmse_model, 2), cover80 = round(cover, 2)))
}

if (length(args) >= 1 && args[[1]] == "compare") {
  before <- readRDS(args[[2]])
  after <- readRDS(args[[3]])
  for (what in names(after$sim)) {
    b <- step_table(before$sim[[what]])
    a <- step_table(after$sim[[what]])
    cat(sprintf("\nSimulated series, %s: RMSE and 80 %% coverage per gap step\n", what))
    print(data.frame(step = a$step, rmse_before = b$rmse, rmse_after = a$rmse,
                     rmse_model = a$rmse_model, cover_before = b$cover80,
                     cover_after = a$cover80), row.names = FALSE)
  }
  cat("\nReal series, gap rows of runs whose forward model has residual lags\n")
  real <- merge(before$real, after$real, by = c("series", "runs"),
                suffixes = c("_before", "_after"))
  real <- real[real$runs > 0, ]
  options(width = 120)
  print(real[, c("series", "runs", "mae_before", "mae_after", "cover80_before",
                 "cover80_after", "cover95_before", "cover95_after")], row.names = FALSE)
  quit(save = "no")
}

.libPaths(c(normalizePath(args[[1]]), .libPaths()))
library(Quorvex)
out_file <- if (length(args) >= 2) args[[2]] else ""

regpred <- function(X, max_lag, alpha, direction = "->", models_given = FALSE,
                    intercept = TRUE, models = list(), nsim = 500) {
  .Call("regpred_R", X, 1, max_lag, alpha, nsim, FALSE, direction, "LS", models_given,
        intercept, FALSE, models)
}

# y = 2 x + u, u_t = 0.9 u_(t-1) + e; ten missing rows from row 101.
gap <- 101:110
simulate <- function(seed) {
  set.seed(seed)
  n <- 200
  x <- rnorm(n, 10, 2)
  u <- numeric(n)
  for (t in 2:n) u[t] <- 0.9 * u[t - 1] + rnorm(1)
  list(x = x, y = 2 * x + u, u = u)
}

# Per gap step: RMSE of the point forecast, RMSE of the model's own forecast
# (2 x + 0.9^k u at the row before the gap), coverage of the 80 % interval.
sim_figures <- function(given) {
  M <- list(list(1, numeric(0), 2, 1, 0.9, 0))
  err <- own <- inside <- matrix(NA_real_, 300, length(gap))
  n_resid <- 0
  for (s in 1:300) {
    d <- simulate(s)
    yo <- d$y
    yo[gap] <- NA
    X <- cbind(yo, d$x)
    r <- if (given) {
      regpred(X, 4, 0.2, models_given = TRUE, intercept = FALSE, models = list(M, M))
    } else {
      regpred(X, 4, 0.2)
    }
    if (!given) n_resid <- n_resid + (length(r$model$forward[[1]][[4]]) > 0)
    p <- r$prediction$forward[gap, ]
    err[s, ] <- p[, 2] - d$y[gap]
    own[s, ] <- 2 * d$x[gap] + 0.9^seq_along(gap) * d$u[gap[1] - 1] - d$y[gap]
    inside[s, ] <- p[, 3] <= d$y[gap] & d$y[gap] <= p[, 5]
  }
  list(rmse = sqrt(colMeans(err^2)), rmse_model = sqrt(colMeans(own^2)),
       cover = colMeans(inside), with_resid_lags = if (given) 300 else n_resid)
}

sim <- list("the true model given" = sim_figures(TRUE),
            "models selected (max_lag 4)" = sim_figures(FALSE))
for (what in names(sim)) {
  cat(sprintf("Simulated series, %s (%d of 300 with residual lags):\n", what,
              sim[[what]]$with_resid_lags))
  print(step_table(sim[[what]]), row.names = FALSE)
}

# Real series: gaps of `len` rows at five places; runs whose forward model has residual
# lags count. max_lag a season (or 5 for yearly series).
real_series <- list(
  BJsales = list(X = cbind(as.numeric(BJsales), as.numeric(BJsales.lead)), max_lag = 5),
  "BJsales alone" = list(X = cbind(as.numeric(BJsales)), max_lag = 5),
  Seatbelts = list(X = unclass(Seatbelts)[, c("drivers", "kms", "PetrolPrice")], max_lag = 12),
  nottem = list(X = cbind(as.numeric(nottem)), max_lag = 12),
  ldeaths = list(X = cbind(as.numeric(ldeaths)), max_lag = 12),
  USAccDeaths = list(X = cbind(as.numeric(USAccDeaths)), max_lag = 12),
  co2 = list(X = cbind(as.numeric(co2)), max_lag = 12),
  UKgas = list(X = cbind(log(as.numeric(UKgas))), max_lag = 4),
  LakeHuron = list(X = cbind(as.numeric(LakeHuron)), max_lag = 5),
  Nile = list(X = cbind(as.numeric(Nile)), max_lag = 5),
  lh = list(X = cbind(as.numeric(lh)), max_lag = 5),
  lynx = list(X = cbind(log(as.numeric(lynx))), max_lag = 5),
  sunspot.year = list(X = cbind(as.numeric(sunspot.year)), max_lag = 5),
  WWWusage = list(X = cbind(as.numeric(WWWusage)), max_lag = 5))

real <- do.call(rbind, lapply(names(real_series), function(name) {
  s <- real_series[[name]]
  n <- nrow(s$X)
  len <- max(6, min(12, n %/% 10))
  starts <- round(seq(n * 0.3, n * 0.85 - len, length.out = 5))
  ae <- c80 <- c95 <- numeric(0)
  runs <- 0
  for (g in starts) {
    rows <- g + seq_len(len) - 1
    X <- s$X
    X[rows, 1] <- NA
    r80 <- regpred(X, s$max_lag, 0.2)
    if (length(r80$model$forward[[1]][[4]]) == 0) next
    r95 <- regpred(X, s$max_lag, 0.05)
    runs <- runs + 1
    y <- s$X[rows, 1]
    p80 <- r80$prediction$forward[rows, ]
    p95 <- r95$prediction$forward[rows, ]
    ae <- c(ae, abs(p80[, 2] - y))
    c80 <- c(c80, p80[, 3] <= y & y <= p80[, 5])
    c95 <- c(c95, p95[, 3] <= y & y <= p95[, 5])
  }
  data.frame(series = name, runs = runs, mae = round(mean(ae, na.rm = TRUE), 3),
             cover80 = round(mean(c80, na.rm = TRUE), 2),
             cover95 = round(mean(c95, na.rm = TRUE), 2))
}))
cat("Real series, gap rows of runs (of 5) whose forward model has residual lags:\n")
print(real, row.names = FALSE)
if (nzchar(out_file)) saveRDS(list(sim = sim, real = real), out_file)
