# Output files hold no quoting: a channel or path text that holds the column separator's
# character or a line break is refused before the file is touched.

fit_abc <- list(vchannels = c("a", "b", "c"), vindex = c(0.2, 0.5, 0.3, 1))

# Every entry that writes a file, and whether its file holds channel totals (no row to
# name) or touchpoint rows.
text_writers <- list(
  heuristic = list(run = function(...) heuristic(...), totals = FALSE),
  markov_totals = list(run = function(...) markov(..., type = 0), totals = TRUE),
  markov_calibrated = list(run = function(...) markov(..., type = 1), totals = FALSE),
  markov_nulls = list(run = function(...) markov(..., type = 2, null = "null"), totals = FALSE),
  shapley_totals = list(run = function(...) shapley(..., type = 0), totals = TRUE),
  shapley_calibrated = list(run = function(...) shapley(..., type = 1), totals = FALSE),
  shapley_nulls = list(run = function(...) shapley(..., type = 4, null = "null"),
                       totals = FALSE),
  new_paths = list(run = function(...) new_paths(..., model = fit_abc), totals = FALSE))

field_msg <- paste0(
  "the channel '%s'%s holds '%s', the column separator (col_sep) of the output file '%s', ",
  "whose fields are not quoted, so it would not read back as one field; pick a col_sep ",
  "that no channel or path holds")
break_msg <- paste0(
  "the %s '%s'%s holds a line break ('%s'), which would split its line of the output file ",
  "'%s', whose fields are not quoted; take the line breaks out of the paths ",
  "(gsub(\"[\\r\\n]+\", \" \", path))")

test_that("a channel holding the separator or a line break is refused before any file is touched", {
  skip_on_os("windows")
  cases <- list(
    comma = list(col_sep = ",", channel = "a,b", shown = "a,b", sep = ","),
    semicolon = list(col_sep = ";", channel = "semi;colon", shown = "semi;colon", sep = ";"),
    tab = list(col_sep = "\t", channel = "a\tb", shown = "a\\tb", sep = "\\t"),
    longer_sep = list(col_sep = ", ", channel = "a,b", shown = "a,b", sep = ","),
    line_feed = list(col_sep = ",", channel = "a\nb", shown = "a\\nb", brk = "\\n"),
    carriage_return = list(col_sep = ",", channel = "a\rb", shown = "a\\rb", brk = "\\r"))
  for (w in names(text_writers)) {
    for (k in names(cases)) {
      cs <- cases[[k]]
      label <- paste(w, k)
      df <- data.frame(path = c("b > c", paste(cs$channel, "> c"), "c"), conv = c(1, 2, 0),
                       null = c(1, 1, 3))
      origin <- if (text_writers[[w]]$totals) "" else " (column 'path' row 2)"
      dir <- withr::local_tempdir()
      old <- file.path(dir, "old.csv")
      writeLines(c("old", "rows"), old)
      # a link to a file not yet there is written in place: only an early check spares it
      link <- file.path(dir, "link.csv")
      file.symlink(file.path(dir, "target.csv"), link)
      for (out in c(old, file.path(dir, "new.csv"), link)) {
        e <- cpp_error(text_writers[[w]]$run(df, col_sep = cs$col_sep, out_file = out))
        want <- if (is.null(cs$brk)) sprintf(field_msg, cs$shown, origin, cs$sep, out)
                else sprintf(break_msg, "channel", cs$shown, origin, cs$brk, out)
        expect_identical(conditionMessage(e), want, label = label)
        expect_s3_class(e, "std::invalid_argument")
      }
      expect_identical(readLines(old), c("old", "rows"), label = label)
      expect_identical(list.files(dir, all.files = TRUE, no.. = TRUE),
                       c("link.csv", "old.csv"), label = label)
      expect_false(file.exists(file.path(dir, "target.csv")), label = label)
    }
  }
})

test_that("other texts are written as before, and nothing is judged without an output file", {
  # ';' is no separator of a ',' file; the offending path has no conversions
  df <- data.frame(path = c("a;b > c", "x,y", "c"), conv = c(2, 0, 1), null = c(1, 4, 1))
  for (w in names(text_writers)) {
    run <- text_writers[[w]]$run
    out <- local_out()
    r_vec <- run(df)
    if (text_writers[[w]]$totals) {
      # a totals file names every channel, also one met only without conversions
      expect_true(all(c("a;b", "x,y") %in% r_vec$vchannels), label = w)
      e <- cpp_error(run(df, out_file = out))
      expect_identical(conditionMessage(e), sprintf(field_msg, "x,y", "", ",", out), label = w)
      expect_false(file.exists(out), label = w)
      r_file <- run(df[-2, ], out_file = out)
      expect_identical(read.csv(out)$channel, r_file$vchannels, label = w)
      next
    }
    r_file <- run(df, out_file = out)
    expect_identical(r_file$vchannels, r_vec$vchannels, label = w)
    expect_identical(read.csv(out)$channel, r_vec$vpath_channel, label = w)
    expect_true("a;b" %in% r_vec$vpath_channel, label = w)
    # the path without conversions is written, and refused, with emit_zero_paths only
    e <- cpp_error(run(df, zero = 1, out_file = out))
    expect_match(conditionMessage(e), "the channel 'x,y' (column 'path' row 2)",
                 fixed = TRUE, label = w)
    expect_identical(read.csv(out)$channel, r_vec$vpath_channel, label = w)
    expect_true("x,y" %in% run(df, zero = 1)$vpath_channel, label = w)
  }
})

test_that("a path text is judged only when path names are written", {
  cases <- list(
    # the path separator is the column separator: clean channels, a path that is not
    separator = list(df = data.frame(path = c("b", "a,b"), conv = c(1, 2), null = 1),
                     col_sep = ",", path_sep = ",", shown = "a,b", sep = ","),
    blank = list(df = data.frame(path = c("b", "a > b"), conv = c(1, 2), null = 1),
                 col_sep = " ", path_sep = ">", shown = "a > b", sep = " "),
    line_break = list(df = data.frame(path = c("b", "a >\nb"), conv = c(1, 2), null = 1),
                      col_sep = ",", path_sep = ">", shown = "a >\\nb", brk = "\\n"))
  for (w in names(text_writers)) {
    if (text_writers[[w]]$totals) next
    for (k in names(cases)) {
      cs <- cases[[k]]
      label <- paste(w, k)
      run <- function(...) text_writers[[w]]$run(cs$df, col_sep = cs$col_sep,
                                                 path_sep = cs$path_sep, ...)
      out <- local_out()
      if (is.null(cs$brk)) {
        run(out_file = out)
        expect_true(file.exists(out), label = label)
        unlink(out)
        want <- sprintf(sub("the channel", "the path", field_msg, fixed = TRUE), cs$shown,
                        " (column 'path' row 2)", cs$sep, out)
      } else {
        # the touchpoint "\nb" holds it too: the path is named first
        want <- sprintf(break_msg, "path", cs$shown, " (column 'path' row 2)", cs$brk, out)
      }
      e <- cpp_error(run(name = 1, out_file = out))
      expect_identical(conditionMessage(e), want, label = label)
      expect_false(file.exists(out), label = label)
      expect_identical(run(name = 1)$vpath_name[3], cs$df$path[2], label = label)
    }
  }
})

quote_msg <- paste0(
  "the %s '%s'%s holds a double quote, which read.csv takes for the start of a quoted field ",
  "in the output file '%s', whose fields are not quoted; take the double quotes out of the ",
  'paths (gsub("\\"", "", path, fixed = TRUE))')

test_that("a double quote in a written text is refused before any file is touched", {
  skip_on_os("windows")
  rows <- function(path) data.frame(path = c(path, "search"), conv = c(3, 1), null = c(5, 6))
  cases <- list(
    # read.csv used to return no row at all for this one
    open = list(df = rows('12" display > search'), shown = '12" display', row = 1),
    balanced = list(df = rows('TV "prime" > search'), shown = 'TV "prime"', row = 1),
    file = list(lines = c("path,conv,null", "search,1,6", 'TV "prime" > search,3,5'),
                shown = 'TV "prime"', line = 3))
  for (w in names(text_writers)) {
    run <- text_writers[[w]]$run
    for (k in names(cases)) {
      cs <- cases[[k]]
      label <- paste(w, k)
      dir <- withr::local_tempdir()
      old <- file.path(dir, "old.csv")
      writeLines(c("old", "rows"), old)
      if (is.null(cs$lines)) {
        call <- function(...) run(cs$df, ...)
        origin <- sprintf(" (column 'path' row %d)", cs$row)
      } else {
        table <- file.path(dir, "table.csv")
        writeLines(cs$lines, table)
        call <- function(...) run(file = table, ...)
        origin <- sprintf(" (path table file '%s' line %d)", table, cs$line)
      }
      if (text_writers[[w]]$totals) origin <- ""
      e <- cpp_error(call(out_file = old))
      expect_identical(conditionMessage(e), sprintf(quote_msg, "channel", cs$shown, origin, old),
                       label = label)
      expect_identical(readLines(old), c("old", "rows"), label = label)
    }
  }
  # the advice followed, the file reads back as the vectors
  plain <- rows(gsub('"', "", '12" display > search', fixed = TRUE))
  for (w in names(text_writers)) {
    out <- local_out()
    r <- text_writers[[w]]$run(plain, out_file = out)
    got <- read.csv(out)
    if (text_writers[[w]]$totals) {
      expect_identical(got$channel, r$vchannels, label = w)
    } else {
      expect_identical(got$channel, text_writers[[w]]$run(plain)$vpath_channel, label = w)
    }
  }
})

test_that("a double quote is judged only where it would be written", {
  # row 2 has no conversions: its touchpoints are written with emit_zero_paths only
  df <- data.frame(path = c("b > c", 'a"b > c'), conv = c(1, 0), null = c(1, 2))
  lines <- c("path,conv,null", "b > c,1,1", 'a"b > c,0,2')
  table <- local_table(lines)
  for (w in names(text_writers)) {
    if (text_writers[[w]]$totals) next
    run <- text_writers[[w]]$run
    for (src in list(list(df = df, where = " (column 'path' row 2)"),
                     list(file = table, where = sprintf(" (path table file '%s' line 3)", table)))) {
      call <- function(...) if (is.null(src$df)) run(file = src$file, ...) else run(src$df, ...)
      out <- local_out()
      call(out_file = out)
      expect_identical(read.csv(out)$channel, c("b", "c"), label = w)
      e <- cpp_error(call(out_file = out, zero = 1))
      expect_identical(conditionMessage(e), sprintf(quote_msg, "channel", 'a"b', src$where, out),
                       label = w)
    }
  }
})

sep_msg <- paste0("col_sep '%s' cannot separate the fields of the output file '%s': it %s; ",
                  'use ",", ";" or a tab ("\\t")')

test_that("a col_sep that the written numbers or names hold is refused for output files only", {
  skip_on_os("windows")
  empty <- "is empty, so its fields would be joined by NUL bytes"
  control <- "starts with a control character, at which read.csv does not split fields"
  number <- "starts with a character of the numbers written there"
  name <- "starts with a character of the header names written there"
  refused <- list(list("", "", empty), list("\n", "\\n", control), list("\001", "\\x01", control),
                  list(".", ".", number), list("0", "0", number), list("-", "-", number),
                  list("+", "+", number), list(".;", ".;", number), list("a", "a", name),
                  list("Z", "Z", name), list("_", "_", name))
  df <- data.frame(path = c("a > b", "c"), conv = c(2, 1), null = c(1, 1))
  for (w in names(text_writers)) {
    run <- text_writers[[w]]$run
    dir <- withr::local_tempdir()
    old <- file.path(dir, "old.csv")
    writeLines(c("old", "rows"), old)
    for (cs in refused) {
      e <- cpp_error(run(df, col_sep = cs[[1]], out_file = old))
      expect_identical(conditionMessage(e), sprintf(sep_msg, cs[[2]], old, cs[[3]]),
                       label = paste(w, cs[[2]]))
    }
    expect_identical(readLines(old), c("old", "rows"), label = w)
    # such a separator still reads a table
    table <- local_table(c("path.conv.null", "a > b.2.1", "c.1.1"))
    expect_identical(run(file = table, col_sep = "."), run(df), label = w)
    # others write files that read back as the vectors
    for (sep in c(";", "\t", "|", " ")) {
      out <- local_out()
      r <- run(df, col_sep = sep, out_file = out)
      got <- read.csv(out, sep = sep)
      want <- if (text_writers[[w]]$totals) r$vchannels else run(df)$vpath_channel
      expect_identical(got$channel, want, label = paste(w, sep))
    }
  }
})
