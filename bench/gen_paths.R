# Generates the benchmark path table: n paths over `nchannels` channels, 1 to 10
# touchpoints each, conversions and values, fixed seed. Writes <out>.csv and <out>.rds.
# Usage: Rscript bench/gen_paths.R OUT [n] [nchannels] [conv_rate]
source("bench/write_table.R")
args <- commandArgs(trailingOnly = TRUE)
out <- args[[1]]
n <- if (length(args) >= 2) as.integer(args[[2]]) else 1000000L
nchannels <- if (length(args) >= 3) as.integer(args[[3]]) else 10L
conv_rate <- if (length(args) >= 4) as.numeric(args[[4]]) else 0.3

set.seed(20261214)
channels <- c("paid search", "organic search", "email", "display", "social", "affiliate",
              "direct", "referral", "video", "push", "sms", "podcast", "print", "radio",
              "tv", "outdoor", "partner", "retargeting", "marketplace", "app")
if (nchannels > length(channels)) channels <- c(channels, paste("channel", seq_len(nchannels)))
channels <- channels[seq_len(nchannels)]

len <- sample.int(10L, n, replace = TRUE)
touch <- channels[sample.int(nchannels, sum(len), replace = TRUE)]
path <- vapply(split(touch, rep.int(seq_len(n), len)), paste, "", collapse = " > ")
names(path) <- NULL
conv <- ifelse(runif(n) < conv_rate, rpois(n, 1) + 1, 0)
value <- round(conv * rexp(n, 1 / 50), 2)
null <- rpois(n, 2)
df <- data.frame(path = path, total_conversions = conv, total_conversion_value = value,
                 total_null = null, stringsAsFactors = FALSE)
write_path_table(df, out)
cat(sprintf("wrote %s.{csv,rds}: %d paths, %d touchpoints\n", out, n, sum(len)))
