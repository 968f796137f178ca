# Generates the long-journey benchmark table: n paths over 20 channels, 1 to 40
# touchpoints (mean about 8), each path the aggregate of a very uneven number of journeys
# (mean 73) of which 3 % convert, so that about a quarter of the paths carry conversions;
# values and nulls. Fixed seed. Writes <out>.csv and <out>.rds.
# Usage: Rscript bench/gen_long_paths.R OUT [n]
source("bench/write_table.R")
args <- commandArgs(trailingOnly = TRUE)
out <- args[[1]]
n <- if (length(args) >= 2) as.integer(args[[2]]) else 1000000L

set.seed(20261215)
channels <- c("paid search", "organic search", "email", "display", "social", "affiliate",
              "direct", "referral", "video", "push", "sms", "podcast", "print", "radio",
              "tv", "outdoor", "partner", "retargeting", "marketplace", "app")
len <- pmin(1L + rgeom(n, 0.128), 40L)
touch <- channels[sample.int(length(channels), sum(len), replace = TRUE)]
path <- vapply(split(touch, rep.int(seq_len(n), len)), paste, "", collapse = " > ")
names(path) <- NULL
journeys <- 1 + rnbinom(n, size = 0.065, mu = 72)
conv <- rbinom(n, journeys, 0.03)
null <- journeys - conv
value <- round(conv * rexp(n, 1 / 50), 2)
df <- data.frame(path = path, total_conversions = conv, total_conversion_value = value,
                 total_null = null, stringsAsFactors = FALSE)
write_path_table(df, out)
cat(sprintf("wrote %s.{csv,rds}: %d paths, %d touchpoints (mean %.1f), %.1f %% with conversions, %.0f journeys\n",
            out, n, sum(len), mean(len), 100 * mean(conv > 0), sum(journeys)))
