# Regression prediction: 500 rows x 10 regressors with gaps in the target, both directions,
# nsim 1000, least squares or least absolute error; then 200 rows at nsim 5e5.
# Usage: Rscript bench/regpred.R LIB LOSS
args <- commandArgs(trailingOnly = TRUE)
.libPaths(c(normalizePath(args[[1]]), .libPaths()))
library(Quorvex)
loss <- args[[2]]
set.seed(1)
n <- 500
X <- matrix(rnorm(n * 10), n, 10)
y <- numeric(n)
for (t in 2:n) y[t] <- 0.5 * y[t - 1] + 1.5 * X[t, 1] - X[t, 4] + rnorm(1, sd = 0.5)
y[c(100:120, 300:310, 480:500)] <- NA
t <- system.time(r <- .Call("regpred_R", cbind(y, X), 1, -1, 0.1, 1000, FALSE, "<->", loss,
                            FALSE, TRUE, FALSE, list()))
cat(sprintf("regpred_R 500 x 10, <->, nsim 1000, loss %s: %.2f s\n", loss, t[["elapsed"]]))
# The simulations and their quantiles dominate at a large nsim.
t <- system.time(.Call("regpred_R", cbind(y, X)[1:200, ], 1, 4, 0.1, 5e5, FALSE, "->", loss,
                       FALSE, TRUE, FALSE, list()))
cat(sprintf("regpred_R 200 x 10, ->, nsim 5e5, loss %s: %.2f s\n", loss, t[["elapsed"]]))
