# A user interrupt (Ctrl-C, SIGINT) during a long call, sent to a child R process.

# Interrupts `call` `delay` seconds after the child R process has started it.
interrupt_child <- function(setup, call, after, delay = 0.5) {
  start <- NULL
  interrupt_when(setup, call, after, function() {
    if (is.null(start)) start <<- Sys.time()
    Sys.time() - start > delay  # well into the call
  })
}

test_that("an interrupt ends a long simulation within two seconds and R lives on", {
  skip_if_not(file.exists("/proc/self/task"), "counts threads through /proc")
  r <- interrupt_child(
    c('df <- data.frame(path = c("a>b", "b"), conv = c(1, 1), null = c(0, 1))',
      'threads <- function() length(list.files("/proc/self/task"))',
      'before <- threads()'),
    # 2^32 - 1 walks on two threads: minutes of work unless the interrupt gets through
    'markov(df, nsim = 4294967295, nthreads = 2, nsub = 1)',
    c('"threads left", threads() - before', '"usable", markov(df)$vchannels'))
  expect_lt(r$seconds, 2)
  expect_identical(r$lines, c("interrupted", "threads left 0", "usable a b"))
})

test_that("an interrupt ends a Markov run that waits for converting walks", {
  r <- interrupt_child(character(0),
    # one walk in 4e9 converts: the walks grow towards 2^32 while sub-samples hold none
    'markov(data.frame(path = c("a", "b"), conv = c(1, 0), null = c(4e9, 1)), null = "null")',
    '"usable", markov(data.frame(path = "a", conv = 1))$vchannels')
  expect_lt(r$seconds, 2)
  expect_identical(r$lines, c("interrupted", "usable a"))
})

test_that("an interrupt ends a long traffic simulation within two seconds", {
  r <- interrupt_child(character(0),
    # billions of units to delay and place: hours unless the interrupt gets through
    'hta(traffic = matrix(4e9, 3, 2), nsim = 1000)',
    '"usable", length(hta()$conversions)')
  expect_lt(r$seconds, 2)
  expect_identical(r$lines, c("interrupted", "usable 2"))
})

test_that("an interrupt ends a traffic simulation of millions of simulations within two seconds", {
  # 52 weeks x 5 channels: the attribution of every simulation used to be kept (20.8 GB at
  # 10 million, zero-filled before the first simulation without a look at Ctrl-C); now only
  # the curve keeps something per simulation, and its memory is not filled up front
  week <- paste("traffic = matrix(2, 52, 5), conversions = rep(20, 52), rate = 0.2,",
                "p_converter = rep(0.5, 5), p_effective = rep(0.8, 5), p_carry = rep(0.1, 5)")
  for (call in c(sprintf("hta(%s, nsim = 1e7, roc = 1)", week),
                 sprintf("hta(%s, nsim = 4294967295)", week))) {
    r <- interrupt_child(character(0), call, '"usable", length(hta()$conversions)')
    expect_lt(r$seconds, 2)
    expect_identical(r$lines, c("interrupted", "usable 2"), label = call)
  }
})

test_that("an interrupt ends a long order choice within two seconds", {
  r <- interrupt_child(character(0),
    # 4e9 conversions drawn ten times over: minutes unless the interrupt gets through
    'choose_order(data.frame(path = "a", conv = 4e9, null = 1), replicates = 10)',
    '"usable", choose_order(order_paths)$order')
  expect_lt(r$seconds, 2)
  expect_identical(r$lines, c("interrupted", "usable 1 2 3"))
})

test_that("an interrupt ends a long regression prediction within two seconds", {
  r <- interrupt_child(
    c("set.seed(1)", "x <- rnorm(1e5)", "X <- cbind(2 * x + rnorm(1e5), x)"),
    # a least-absolute-error fit over 100,000 rows: 200,400 passes over them
    'regpred(X, max_lag = 0, loss = "MAE")',
    '"usable", dim(regpred(lag1_series(n = 40, gap = 35:38), nsim = 5)$prediction$final)')
  expect_lt(r$seconds, 2)
  expect_identical(r$lines, c("interrupted", "usable 40 5"))
})

test_that("an interrupt ends a reconciliation of millions of rows while they are read", {
  # 3,000,000 channel names over 9,000,000 rows: seconds of reading before the first step
  r <- interrupt_child(
    c("n <- 9e6", "ch <- paste0('c', seq_len(n / 3))",
      "mta <- list(path = rep(seq_len(n / 3), each = 3), channel = rep(ch, 3), attribution = rep(1, n))",
      "mmm <- list(channel = ch, attribution = rep(1, n / 3))",
      "w <- list(channel = ch, mta_weight = rep(0.5, n / 3))",
      "one <- list(path = 1, channel = 'a', attribution = 2)"),
    '.Call("combine_mta_mmm_R", mta, mmm, w, 0, 0, 0)',
    paste('"usable", .Call("combine_mta_mmm_R", one, list(channel = "a", attribution = 1),',
          'list(channel = "a", mta_weight = 1), 0, 0, 0)$attribution'),
    delay = 1.5)
  expect_lt(r$seconds, 2)
  expect_identical(r$lines, c("interrupted", "usable 2"))
})
