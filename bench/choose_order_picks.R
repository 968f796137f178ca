# How often choose_order_R picks each order on fresh tables from the README's generator
# (conversion set by the last two channels, so order 2 is the true model): first by
# n_thresholds on tables of 50,000 journeys, then by table size at a rate of 2.65 %.
# Usage: Rscript bench/choose_order_picks.R [LIB] [TABLES] [SEEDS]
# LIB: the library holding Quorvex (default .lib); TABLES: tables per threshold count
# (default 30); SEEDS: tables per size (default 10).
args <- commandArgs(trailingOnly = TRUE)
lib <- if (length(args) >= 1) args[[1]] else ".lib"
tables <- if (length(args) >= 2) as.integer(args[[2]]) else 30L
seeds <- if (length(args) >= 3) as.integer(args[[3]]) else 10L
.libPaths(c(normalizePath(lib), .libPaths()))
library(Quorvex)

channels <- c("search", "display", "email", "social")
# The README's journeys; `scale` multiplies every conversion rate (1: 8.2 % convert).
journeys <- function(n, scale = 1) {
  len <- sample(1:4, n, replace = TRUE, prob = c(0.3, 0.3, 0.25, 0.15))
  path <- vapply(len, function(k) paste(sample(channels, k, replace = TRUE),
                                        collapse = " > "), "")
  p <- ifelse(grepl("display > email$", path), 0.45,
              ifelse(grepl("search > email$", path), 0.2,
                     ifelse(grepl("email$", path), 0.1, 0.05)))
  conv <- rbinom(n, 1, p * scale)
  data.frame(path = path, conv = conv, null = 1 - conv)
}
choose <- function(df, n_thresholds) {
  .Call("choose_order_R", 0, "", df, "path", "conv", "null", ",", 3, ">",
        n_thresholds, 10, 0.3, 1, 0.01, "auc-roc", 0)
}
picks <- function(best) {
  sprintf("order 1: %2d, order 2: %2d, other: %2d", sum(best == 1), sum(best == 2),
          sum(!best %in% 1:2))
}

cat(sprintf("1. %d tables of 50,000 journeys (seeds 1 to %d), max_order 3, 10 replicates,",
            tables, tables), "tolerance 0.01\n")
thresholds <- c(20, 100, 1000)
best <- matrix(NA_real_, tables, length(thresholds))
gain20 <- numeric(tables)
t0 <- proc.time()[["elapsed"]]
for (s in seq_len(tables)) {
  set.seed(s)
  df <- journeys(50000)
  for (j in seq_along(thresholds)) {
    r <- choose(df, thresholds[j])
    best[s, j] <- r$best_order
    if (thresholds[j] == 20) gain20[s] <- r$auc[2] / r$auc[1] - 1
  }
}
for (j in seq_along(thresholds)) {
  cat(sprintf("   N = %4d: %s\n", thresholds[j], picks(best[, j])))
}
cat(sprintf("   N = 20, gain of order 2 over order 1: median %.2f %%, range %.2f to %.2f %%\n",
            100 * median(gain20), 100 * min(gain20), 100 * max(gain20)))
cat(sprintf("   (%.0f s)\n", proc.time()[["elapsed"]] - t0))

scale <- 0.0265 / 0.082188  # the generator's mean rate is 0.0821875
cat(sprintf("2. rates times %.3f (2.65 %% convert), N = 100, %d tables per size\n", scale,
            seeds))
t0 <- proc.time()[["elapsed"]]
for (n in c(4000, 10000, 30000, 100000)) {
  best <- numeric(0)
  rate <- numeric(0)
  for (s in seq_len(seeds)) {
    set.seed(1000 + s)
    df <- journeys(n, scale)
    rate <- c(rate, mean(df$conv))
    r <- tryCatch(choose(df, 100)$best_order, error = function(e) NA)
    best <- c(best, r)
  }
  cat(sprintf("   %6d journeys (%.2f %% converting): %s, refused: %d\n", n,
              100 * mean(rate), picks(best[!is.na(best)]), sum(is.na(best))))
}
cat(sprintf("   (%.0f s)\n", proc.time()[["elapsed"]] - t0))
