# Output files are replaced only by a call that succeeds; path-table files that users
# export by hand are read or refused with a message that says what to fix.

abc_fit <- list(vchannels = c("a", "b", "c"), vindex = c(0.2, 0.5, 0.3, 1))

# Every way an entry writes a file: per-path rows, channel totals, calibrated rows.
writers <- list(
  heuristic = function(...) heuristic(...),
  markov_totals = function(...) markov(..., type = 0),
  markov_calibrated = function(...) markov(..., type = 1),
  markov_nulls = function(...) markov(..., type = 1, null = "null"),
  shapley_totals = function(...) shapley(..., type = 0),
  shapley_calibrated = function(...) shapley(..., type = 1),
  shapley_nulls = function(...) shapley(..., type = 1, null = "null"),
  new_paths = function(...) new_paths(..., model = abc_fit))

good_lines <- c("path,conv,null", "a>b,2,1", "b>c,1,3", "c,0,2")

# The names in `dir`, hidden ones included.
dir_names <- function(dir) sort(list.files(dir, all.files = TRUE, no.. = TRUE))

test_that("a failing call leaves an existing output file as it was and nothing beside it", {
  tables <- list(
    late_negative = c(good_lines, "a,-1,0"),
    late_na = c(good_lines, "a,NA,0"),
    late_short_line = c(good_lines, "a"),
    no_conv_column = c("path,convs,null", "a>b,2,1"))
  for (name in names(writers)) {
    for (t in names(tables)) {
      dir <- withr::local_tempdir()
      out <- file.path(dir, "out.csv")
      writeLines(c("old", "rows"), out)
      input <- file.path(dir, "in.csv")
      writeLines(tables[[t]], input)
      before <- dir_names(dir)
      expect_error(writers[[name]](file = input, out_file = out), label = paste(name, t))
      expect_identical(readLines(out), c("old", "rows"), label = paste(name, t))
      expect_identical(dir_names(dir), before, label = paste(name, t))
    }
    # the same from a data frame whose counts fail to convert
    dir <- withr::local_tempdir()
    out <- file.path(dir, "out.csv")
    writeLines("old", out)
    df <- data.frame(path = c("a>b", "b"), conv = c(1, -1), null = c(1, 1))
    expect_error(writers[[name]](df, out_file = out), "-1", label = name)
    expect_identical(readLines(out), "old", label = name)
    expect_identical(dir_names(dir), "out.csv", label = name)
  }
})

test_that("a successful call replaces the output file with exactly the bytes of a new one", {
  for (name in names(writers)) {
    dir <- withr::local_tempdir()
    input <- file.path(dir, "in.csv")
    writeLines(good_lines, input)
    fresh <- file.path(dir, "fresh.csv")
    writers[[name]](file = input, out_file = fresh)
    out <- file.path(dir, "out.csv")
    writeLines(rep("an old line longer than any the call writes", 100), out)
    writers[[name]](file = input, out_file = out)
    expect_identical(read_bytes(out), read_bytes(fresh), label = name)
    expect_identical(dir_names(dir), c("fresh.csv", "in.csv", "out.csv"), label = name)
  }
})

test_that("a replaced file keeps its permissions and a new one gets those of any new file", {
  skip_on_os("windows")
  dir <- withr::local_tempdir()
  df <- data.frame(path = "a>b", conv = 1)
  plain <- file.path(dir, "plain")
  file.create(plain)
  out <- file.path(dir, "new.csv")
  heuristic(df, out_file = out)
  expect_identical(file.mode(out), file.mode(plain))
  kept <- file.path(dir, "kept.csv")
  writeLines("old", kept)
  Sys.chmod(kept, "0604")
  heuristic(df, out_file = kept)
  expect_identical(format(file.mode(kept)), "604")
  expect_identical(readLines(kept)[1], "path_id,channel,channel_position,first_touch_conversions,last_touch_conversions,linear_touch_conversions")
})

test_that("an output named through a link writes the linked file and keeps the link", {
  skip_on_os("windows")
  dir <- withr::local_tempdir()
  target <- file.path(dir, "target.csv")
  writeLines("old", target)
  link <- file.path(dir, "link.csv")
  file.symlink(target, link)
  heuristic(data.frame(path = "a", conv = 1), out_file = link)
  expect_identical(Sys.readlink(link), target)
  expect_identical(read_bytes(target), lf(
    "path_id,channel,channel_position,first_touch_conversions,last_touch_conversions,linear_touch_conversions",
    "0,a,0,1,1,1.000000"))
  expect_identical(dir_names(dir), c("link.csv", "target.csv"))
})

test_that("outputs that cannot be replaced are written in place or refused by name", {
  df <- data.frame(path = "a", conv = 1)
  skip_if_not(file.exists("/dev/null"), "needs /dev/null")
  r <- heuristic(df, out_file = "/dev/null")
  expect_length(r$vpath_id, 0)
  expect_true(file.exists("/dev/null"))

  dir <- withr::local_tempdir()
  sub <- file.path(dir, "sub")
  dir.create(sub)
  locked <- file.path(dir, "locked.csv")
  writeLines("old", locked)
  Sys.chmod(locked, "0444")
  refused <- c(sub, file.path(dir, "missing", "out.csv"),
               if (file.access(locked, 2) != 0) locked)
  why <- c("it is a folder", sprintf("no such folder '%s'", file.path(dir, "missing")),
           "no permission to write it")
  for (i in seq_along(refused)) {
    e <- cpp_error(heuristic(df, out_file = refused[i]))
    expect_identical(conditionMessage(e),
                     sprintf("could not open the output file '%s' for writing: %s", refused[i],
                             why[i]))
  }
  expect_identical(readLines(locked), "old")
  expect_identical(dir_names(dir), c("locked.csv", "sub"))
  expect_identical(dir_names(sub), character(0))
})

test_that("an interrupt while rows are written leaves the old file and nothing beside it", {
  dir <- withr::local_tempdir()
  out <- file.path(dir, "out.csv")
  calls <- c(heuristic = "heuristic(df, out_file = out)",
             markov = 'markov(df, null = "null", type = 1, nsim = 1e4, out_file = out)',
             shapley = 'shapley(df, null = "null", type = 1, out_file = out)',
             new_paths = "new_paths(df, model = fit, out_file = out)")
  setup <- c(sprintf("out <- %s", deparse(out)),
             'df <- data.frame(path = rep(c("a>b>c", "b>c", "a"), length.out = 1e7),',
             '                 conv = 1, null = 1)',
             'fit <- list(vchannels = c("a", "b", "c"), vindex = c(0.2, 0.5, 0.3, 1))')
  # a megabyte of rows in the new file: the call is well into writing them
  writing <- function() {
    temp <- setdiff(dir_names(dir), "out.csv")
    length(temp) == 1 && isTRUE(file.size(file.path(dir, temp)) > 0)
  }
  for (name in names(calls)) {
    writeLines("old", out)
    r <- interrupt_when(setup, calls[[name]], "readLines(out)", writing)
    expect_identical(r$lines, c("interrupted", "old"), label = name)
    expect_lt(r$seconds, 5)
    expect_identical(dir_names(dir), "out.csv", label = name)
  }
})

test_that("an interrupt reaches a path table whose first line never ends", {
  skip_if_not(file.exists("/dev/zero"), "needs /dev/zero")
  start <- Sys.time()
  r <- interrupt_when(character(0), 'heuristic(file = "/dev/zero")',
                      '"usable", heuristic(data.frame(path = "a", conv = 1))$vpath_channel',
                      function() Sys.time() - start > 1.5)
  expect_identical(r$lines, c("interrupted", "usable a"))
  expect_lt(r$seconds, 2)
})

test_that("hand-made path tables are read or refused with what to fix, by every reader", {
  readers <- list(
    heuristic = function(file) heuristic(file = file, value = "value"),
    markov = function(file) markov(file = file, value = "value", null = "null"),
    shapley = function(file) shapley(file = file, value = "value", null = "null"),
    new_paths = function(file) new_paths(file = file, value = "value", model = abc_fit),
    choose_order = function(file) choose_order(file = file, max_order = 1, test_share = 0.5))
  header <- "path,conv,value,null"
  rows <- c("a>b,3,30,1", "b>c,1,10,4", "c,2,20,2")
  bom <- rawToChar(as.raw(c(0xef, 0xbb, 0xbf)))
  quoted_msg <- paste0("path table file '%s' has no column 'path': its header holds \"path\" ",
                       "in double quotes, and fields are read without quoting; write the ",
                       "file without quotes (write.csv(..., quote = FALSE))")
  holds <- "path table file '%s' line 3: column '%s' holds '%s', not a number"
  cases <- list(
    list(lines = c(header, "a>b,NA,30,1"), msg = sub("line 3", "line 2",
         sprintf(holds, "%s", "conv", "NA"))),
    list(lines = c(header, rows[1], "b>c,,10,4"), msg = sprintf(holds, "%s", "conv", "")),
    # the heuristic and new paths read no nulls, the order choice no values
    list(lines = c(header, rows[1], "b>c,1,10,x"), msg = sprintf(holds, "%s", "null", "x"),
         skip = c("heuristic", "new_paths")),
    list(lines = c(header, rows[1], "b>c,1,NA,4"), msg = sprintf(holds, "%s", "value", "NA"),
         skip = "choose_order"),
    list(lines = c(header, rows[1], "b>c,1\t\001,10,4"),
         msg = paste0(sprintf(holds, "%s", "conv", "1\\t\\x01"), ": the whole field must be ",
                      "one, with '.' as the decimal point and no thousands separators or ",
                      "units (1234.5)")),
    list(lines = c('"path","conv","value","null"', '"a>b",3,30,1'), msg = quoted_msg),
    list(lines = c('"","path","conv","value","null"', '"1","a>b",3,30,1'), msg = quoted_msg))
  for (reader in names(readers)) {
    for (cs in cases) {
      if (reader %in% cs$skip) next
      file <- local_table(cs$lines)
      e <- cpp_error(readers[[reader]](file))
      expect_identical(conditionMessage(e), sprintf(cs$msg, file), label = reader)
      expect_identical(class(e)[1], "std::invalid_argument", label = reader)
    }
    # a byte-order mark before the header is skipped; Windows line ends are too
    plain <- readers[[reader]](local_table(c(header, rows)))
    expect_identical(readers[[reader]](local_table(c(paste0(bom, header), rows))), plain,
                     label = reader)
    expect_identical(readers[[reader]](local_table(paste0(c(paste0(bom, header), rows), "\r"))),
                     plain, label = reader)
  }
})

# Every entry that reads a path-table file, each reading values or nulls where it can.
table_readers <- list(
  heuristic = function(file) heuristic(file = file, value = "value"),
  markov = function(file) markov(file = file, value = "value", null = "null"),
  shapley = function(file) shapley(file = file, value = "value", null = "null", type = 1),
  new_paths = function(file) new_paths(file = file, value = "value", model = abc_fit),
  choose_order = function(file) choose_order(file = file, max_order = 1, test_share = 0.5))
table_header <- "path,conv,value,null"
table_rows <- c("a>b,3,30,1", "b>c,1,10,4", "c,2,20,2")

# A file holding exactly these bytes, removed when the calling test ends.
local_bytes <- function(bytes, env = parent.frame()) {
  f <- tempfile(fileext = ".csv")
  withr::defer(unlink(f), envir = env)
  writeBin(if (is.character(bytes)) charToRaw(bytes) else bytes, f)
  f
}

# Every table reader refuses each case's bytes with std::invalid_argument and the case's
# message, whose %s is the file's name.
expect_every_reader_refuses <- function(cases) {
  for (reader in names(table_readers)) {
    for (cs in cases) {
      file <- local_bytes(cs$bytes)
      e <- cpp_error(table_readers[[reader]](file))
      expect_identical(conditionMessage(e), sprintf(cs$msg, file), label = reader)
      expect_identical(class(e)[1], "std::invalid_argument", label = reader)
    }
  }
}

test_that("LF, CR LF and CR each end a line, and blank lines anywhere are skipped, by all", {
  blank_at <- list(
    none = c(table_header, table_rows),
    before_header = c("", " \t", table_header, table_rows),
    between_rows = c(table_header, table_rows[1], "", "  ", table_rows[2:3]),
    at_end = c(table_header, table_rows, ""),  # writeLines(c(header, rows, ""))
    everywhere = c("", table_header, "\t", table_rows[1], "", table_rows[2], table_rows[3],
                   " ", ""))
  for (reader in names(table_readers)) {
    plain <- table_readers[[reader]](local_table(c(table_header, table_rows)))
    for (eol in c(lf = "\n", crlf = "\r\n", cr = "\r")) {
      for (place in names(blank_at)) {
        lines <- blank_at[[place]]
        for (last_end in c(TRUE, FALSE)) {
          bytes <- paste0(paste(lines, collapse = eol), if (last_end) eol)
          label <- paste(reader, deparse(eol), place, if (last_end) "" else "no last end")
          expect_identical(table_readers[[reader]](local_bytes(bytes)), plain, label = label)
        }
      }
    }
  }
})

test_that("messages give the file's own line numbers, blank lines and every line end counted", {
  lines <- c("", table_header, table_rows[1], " ", "b>c,x,10,4")
  for (reader in names(table_readers)) {
    for (eol in c("\n", "\r\n", "\r")) {
      file <- local_bytes(paste0(lines, eol, collapse = ""))
      expect_identical(conditionMessage(cpp_error(table_readers[[reader]](file))),
                       sprintf("path table file '%s' line 5: column 'conv' holds 'x', not a number",
                               file), label = paste(reader, deparse(eol)))
    }
  }
})

test_that("text that is not UTF-8 is refused naming file, line and column, UTF-16 by its mark", {
  latin1 <- function(x) iconv(x, "UTF-8", "latin1", toRaw = TRUE)[[1]]
  utf16 <- function(bom, to) c(as.raw(bom), iconv(paste0(c(table_header, table_rows), "\n",
                                                          collapse = ""), "UTF-8", to,
                                                   toRaw = TRUE)[[1]])
  save <- ", not UTF-8 text: save the file as UTF-8"
  cases <- list(
    list(bytes = c(charToRaw(paste0(table_header, "\n", table_rows[1], "\n")),
                   latin1("r\u00e9sum\u00e9>b,1,10,4\n")),
         msg = paste0("path table file '%s' line 3: column 'path' holds 'r\\xe9sum\\xe9>b'", save)),
    list(bytes = c(charToRaw("\n"), latin1(paste0(table_header, ",r\u00e9gion\n")),
                   charToRaw(paste0(table_rows, "\n", collapse = ""))),
         msg = paste0("path table file '%s' line 2: header field 5 holds 'r\\xe9gion'", save)),
    list(bytes = utf16(c(0xff, 0xfe), "UTF-16LE"),
         msg = paste("path table file '%s' is UTF-16 text (it starts with a UTF-16",
                     "byte-order mark): save it as UTF-8")),
    list(bytes = utf16(c(0xfe, 0xff), "UTF-16BE"),
         msg = paste("path table file '%s' is UTF-16 text (it starts with a UTF-16",
                     "byte-order mark): save it as UTF-8")))
  expect_every_reader_refuses(cases)
  # UTF-8 beyond ASCII is read as it stands, and comes back as R text
  r <- heuristic(file = local_table(c("path,conv", "r\u00e9sum\u00e9>\u20ac,2")))
  expect_identical(r$vpath_channel, c("r\u00e9sum\u00e9", "\u20ac"))
  expect_identical(toupper(r$vpath_channel[1]), "R\u00c9SUM\u00c9")
  expect_identical(Encoding(r$vpath_channel), c("UTF-8", "UTF-8"))
})

test_that("a NUL byte in a path, and UTF-16 without a byte-order mark, are refused by all", {
  text <- paste0(c(table_header, table_rows), "\n", collapse = "")
  utf16 <- function(to) iconv(text, "UTF-8", to, toRaw = TRUE)[[1]]
  no_mark <- paste("path table file '%s' is UTF-16 text (a NUL byte every other byte,",
                   "without a byte-order mark): save it as UTF-8")
  cases <- list(
    # the file "path,conv\na > b,1\n\0b,2\n", with the columns every reader needs
    list(bytes = c(charToRaw(paste0(table_header, "\n", table_rows[1], "\n")), as.raw(0),
                   charToRaw("b,2,20,1\n")),
         msg = paste0("path table file '%s' line 3: column 'path' holds '\\x00b', a NUL ",
                      "byte, not text: save the file as UTF-8 text")),
    list(bytes = utf16("UTF-16LE"), msg = no_mark),
    list(bytes = utf16("UTF-16BE"), msg = no_mark),
    list(bytes = c(charToRaw("\r\n"), utf16("UTF-16LE")), msg = no_mark))
  expect_every_reader_refuses(cases)
})

test_that("UTF-32 is named as such, and a byte-order mark inside the header shows", {
  text <- paste0(c(table_header, table_rows), "\n", collapse = "")
  utf32 <- function(to, mark = NULL) c(as.raw(mark), iconv(text, "UTF-8", to, toRaw = TRUE)[[1]])
  marked <- paste("path table file '%s' is UTF-32 text (it starts with a UTF-32 byte-order",
                  "mark): save it as UTF-8")
  unmarked <- paste("path table file '%s' is UTF-32 text (three NUL bytes in every four,",
                    "without a byte-order mark): save it as UTF-8")
  bom <- "\ufeff"
  no_path <- paste0("path table file '%s' has no column 'path' (its columns: '<BOM>path', ",
                    "'conv', 'value', 'null')")
  cases <- list(
    list(bytes = utf32("UTF-32LE", c(0xff, 0xfe, 0, 0)), msg = marked),
    list(bytes = utf32("UTF-32BE", c(0, 0, 0xfe, 0xff)), msg = marked),
    list(bytes = utf32("UTF-32LE"), msg = unmarked),
    list(bytes = utf32("UTF-32BE"), msg = unmarked),
    # the mark is skipped only at the start of the file
    list(bytes = paste0("\n", bom, text), msg = no_path),
    list(bytes = paste0(bom, bom, text), msg = no_path))
  expect_every_reader_refuses(cases)
  file <- local_bytes(paste0("path,", bom, "conv\na,1\n"))
  expect_identical(conditionMessage(cpp_error(heuristic(file = file))), sprintf(
    "path table file '%s' has no column 'conv' (its columns: 'path', '<BOM>conv')", file))
})

test_that("value fields are read whole, with a hint where more follows a number", {
  whole <- paste0("not a number: the whole field must be one, with '.' as the decimal point ",
                  "and no thousands separators or units (1234.5)")
  unit <- paste("not a number: the whole field must be one, without a unit or other text",
                "after it (12)")
  readers <- list(
    heuristic = function(file, sep) heuristic(file = file, value = "value", col_sep = sep),
    markov = function(file, sep) markov(file = file, value = "value", null = "null",
                                        col_sep = sep),
    shapley = function(file, sep) shapley(file = file, value = "value", null = "null",
                                          type = 1, col_sep = sep),
    new_paths = function(file, sep) new_paths(file = file, value = "value", model = abc_fit,
                                              col_sep = sep))
  # the second data line, its value (or conversions) replaced
  cases <- list(
    list(sep = ";", conv = "1", value = "10,5", column = "value", why = whole),
    list(sep = ";", conv = "1", value = "1,234.50", column = "value", why = whole),
    list(sep = ";", conv = "1", value = "1.234,50", column = "value", why = whole),
    list(sep = ",", conv = "1", value = "12EUR", column = "value", why = unit),
    list(sep = ",", conv = "1", value = "12 EUR", column = "value", why = unit),
    list(sep = ",", conv = "1", value = "0x10", column = "value",
         why = "a hexadecimal number, not a decimal one: write it in decimal (16)"),
    list(sep = ",", conv = "0x10", value = "10", column = "conv",
         why = "a hexadecimal number, not a decimal one: write it in decimal (16)"),
    list(sep = ",", conv = "1", value = "Inf", column = "value", why = "not a number"),
    list(sep = ",", conv = "1", value = "-Inf", column = "value", why = "not a number"),
    list(sep = ",", conv = "1", value = "NaN", column = "value", why = "not a number"),
    list(sep = ";", conv = "2,5", value = "10", column = "conv", why = whole),
    list(sep = ",", conv = "1e", value = "10", column = "conv", why = whole))
  line <- function(sep, ...) paste(c(...), collapse = sep)
  for (reader in names(readers)) {
    for (cs in cases) {
      file <- local_table(c(line(cs$sep, "path", "conv", "value", "null"),
                            line(cs$sep, "a>b", "3", "30", "1"),
                            line(cs$sep, "b>c", cs$conv, cs$value, "4")))
      e <- cpp_error(readers[[reader]](file, cs$sep))
      field <- if (cs$column == "value") cs$value else cs$conv
      expect_identical(conditionMessage(e), sprintf(
        "path table file '%s' line 3: column '%s' holds '%s', %s", file, cs$column, field,
        cs$why), label = paste(reader, field))
      expect_identical(class(e)[1], "std::invalid_argument", label = paste(reader, field))
    }
    # blanks around a number, and the forms R writes, read as before
    plain <- readers[[reader]](local_table(c(table_header, table_rows)), ",")
    spaced <- c(table_header, "a>b,3, 30 ,1", "b>c,1,\t1e1,4", "c,2,20.000,2")
    expect_identical(readers[[reader]](local_table(spaced), ","), plain, label = reader)
  }
})

test_that("NA, NaN and infinite values of a data frame are refused, naming column and row", {
  fit <- list(vchannels = c("a", "b", "c"), vindex = c(0.2, 0.5, 0.3, 1))
  readers <- list(
    heuristic = function(df) heuristic(df, value = "rev"),
    markov = function(df) markov(df, value = "rev"),
    markov_nulls = function(df) markov(df, value = "rev", null = "null", type = 1),
    shapley = function(df) shapley(df, value = "rev"),
    shapley_equal_split = function(df) shapley(df, value = "rev", equal_split = 1),
    new_paths = function(df) new_paths(df, value = "rev", model = fit))
  for (reader in names(readers)) {
    for (bad in list(NA, NaN, Inf, -Inf)) {
      for (row in 1:2) {
        rev <- c(3, 5)
        rev[row] <- bad
        df <- data.frame(path = c("a > b", "c"), conv = c(1, 2), null = c(1, 1), rev = rev)
        label <- paste(reader, bad, row)
        e <- cpp_error(readers[[reader]](df))
        expect_identical(conditionMessage(e),
                         sprintf("column 'rev' row %d is NA, NaN or infinite", row),
                         label = label)
        expect_identical(class(e)[1], "std::invalid_argument", label = label)
      }
    }
    # an integer column's NA too; finite values of any size are taken
    df <- data.frame(path = c("a > b", "c"), conv = c(1, 2), null = c(1, 1),
                     rev = c(NA, 5L))
    expect_identical(conditionMessage(cpp_error(readers[[reader]](df))),
                     "column 'rev' row 1 is NA, NaN or infinite", label = reader)
    df$rev <- c(-1e300, 1e-300)
    expect_silent(readers[[reader]](df))
  }
})

test_that("a path table file that cannot be opened is refused saying why, by every reader", {
  dir <- withr::local_tempdir()
  plain <- file.path(dir, "paths.csv")
  writeLines(c(table_header, table_rows), plain)
  cases <- list(
    list(file = file.path(dir, "none", "paths.csv"), why = "no such file or folder"),
    list(file = file.path(dir, "none.csv"), why = "no such file or folder"),
    list(file = dir, why = "it is a folder"),
    list(file = paste0(dir, "/"), why = "it is a folder"),
    list(file = paste0(plain, "/"),
         why = "a part of its name before a '/' is a file, not a folder"))
  for (reader in names(table_readers)) {
    for (cs in cases) {
      e <- cpp_error(table_readers[[reader]](cs$file))
      expect_identical(conditionMessage(e), sprintf(
        "could not open the path table file '%s' for reading: %s", cs$file, cs$why),
        label = paste(reader, cs$file))
      expect_identical(class(e)[1], "std::runtime_error", label = reader)
    }
  }
  # root may read any file: there the reason is tested in C++
  skip_if(Sys.info()[["effective_user"]] == "root" || .Platform$OS.type != "unix",
          "root reads files without permission")
  locked <- file.path(dir, "locked.csv")
  writeLines(c(table_header, table_rows), locked)
  Sys.chmod(locked, "000")
  withr::defer(Sys.chmod(locked, "644"))
  for (reader in names(table_readers)) {
    expect_identical(conditionMessage(cpp_error(table_readers[[reader]](locked))), sprintf(
      "could not open the path table file '%s' for reading: no permission to read it", locked),
      label = reader)
  }
})

test_that("a header without a named column lists the names it holds, blanks showing", {
  cases <- list(
    list(lines = c("path, conv,value,null", "a,1,1,1"), missing = "conv",
         has = "'path', ' conv', 'value', 'null'"),
    list(lines = c("", "path,conv,value ,null", "a,1,1,1"), missing = "value",
         has = "'path', 'conv', 'value ', 'null'", skip = "choose_order"),
    list(lines = c("path;conv;value;null", "a;1;1;1"), missing = "path",
         has = "'path;conv;value;null'"),
    list(lines = c("", " "), missing = "path", has = "none"))
  for (reader in names(table_readers)) {
    for (cs in cases) {
      if (reader %in% cs$skip) next
      file <- local_table(cs$lines)
      expect_identical(conditionMessage(cpp_error(table_readers[[reader]](file))),
                       sprintf("path table file '%s' has no column '%s' (its columns: %s)",
                               file, cs$missing, cs$has), label = reader)
    }
  }
})

test_that("a column named for several roles serves them all, from a file as from a data frame", {
  # value = conversions gives first-touch values 1 2 3, not the paths
  nums <- c("path,conv,value,nulls", "7,1,5,2", "9,2,6,8", "4,3,9,10")
  expect_equal(heuristic(file = local_table(nums), value = "conv")$vpath_attr_value_first,
               c(1, 2, 3))
  lines <- c("path,conv,value,null", "a>b,3,30,1", "b>c,1,10,4", "c,2,20,2", "a>c,2,5,2")
  # each reader with one column in two roles
  calls <- list(
    heuristic = function(...) heuristic(..., value = "conv", name = 1),
    markov = function(...) markov(..., value = "value", null = "value", type = 1, name = 1),
    markov_matrix = function(...) markov(..., null = "conv", transition_only = 1),
    shapley = function(...) shapley(..., value = "value", null = "value", type = 1, name = 1),
    new_paths = function(...) new_paths(..., value = "conv", model = abc_fit, name = 1),
    choose_order = function(...) choose_order(..., null = "conv", max_order = 2,
                                              test_share = 0.5))
  file <- local_table(lines)
  df <- read.csv(file)
  for (name in names(calls)) {
    expect_identical(calls[[name]](file = file), calls[[name]](df), label = name)
  }
  # the data frame's column read twice is what two columns of the same values give
  two <- transform(df, conv2 = conv)
  expect_identical(heuristic(df, value = "conv"), heuristic(two, value = "conv2"))
})

test_that("a header or a list holding a name asked for more than once is refused with its positions", {
  twice <- "%s has %s '%s' more than once (%ss %s): give each %s its own name"
  in_file <- function(file, name, at) {
    sprintf("path table file '%s' has column '%s' more than once (header fields %s): give each column its own name",
            file, name, at)
  }
  file_cases <- list(
    list(lines = c("path,conv,value,null,conv", "a>b,1,5,2,3"), name = "conv", at = "2 and 5"),
    list(lines = c("path,conv,path,value,null,path", "a,1,b,5,2,c"), name = "path",
         at = "1, 3 and 6"),
    list(lines = c("null,path,conv,value,null", "1,a,1,5,2"), name = "null", at = "1 and 5",
         skip = c("heuristic", "new_paths")),
    list(lines = c("path,conv,value,null,value", "a,1,5,2,6"), name = "value", at = "3 and 5",
         skip = "choose_order"))
  for (reader in names(table_readers)) {
    for (cs in file_cases) {
      if (reader %in% cs$skip) next
      file <- local_table(cs$lines)
      e <- cpp_error(table_readers[[reader]](file))
      expect_identical(conditionMessage(e), in_file(file, cs$name, cs$at), label = reader)
      expect_identical(class(e)[1], "std::invalid_argument", label = reader)
    }
    # a name not asked for may repeat
    ok <- local_table(c("path,conv,value,null,x,x", "a>b,3,30,1,0,0", "b,1,10,4,0,0",
                        "a,2,2,2,0,0"))
    expect_no_error(table_readers[[reader]](ok))
  }
  dup <- function(...) data.frame(..., check.names = FALSE)
  frame_cases <- list(
    list(call = quote(heuristic(dup(path = "a>b", conv = 1, conv = 2))), owner = "the data frame",
         kind = "column", name = "conv", at = "2 and 3"),
    list(call = quote(markov(dup(path = "a>b", null = 1, conv = 1, null = 2), null = "null")),
         owner = "the data frame", kind = "column", name = "null", at = "2 and 4"),
    list(call = quote(shapley(dup(path = "a>b", conv = 1, path = "b"))),
         owner = "the data frame", kind = "column", name = "path", at = "1 and 3"),
    list(call = quote(choose_order(dup(path = "a", conv = 1, null = 1, null = 2))),
         owner = "the data frame", kind = "column", name = "null", at = "3 and 4"),
    list(call = quote(.Call("describe_complexity_R", dup(path = "a", path = "b"), "path", 1, ">")),
         owner = "the data frame", kind = "column", name = "path", at = "1 and 2"),
    list(call = quote(new_paths(data.frame(path = "a>b", conv = 1),
                                model = list(vchannels = "a", vindex = 1, vchannels = "b"))),
         owner = "model", kind = "element", name = "vchannels", at = "1 and 3"))
  for (cs in frame_cases) {
    e <- cpp_error(eval(cs$call))
    expect_identical(conditionMessage(e), sprintf(twice, cs$owner, cs$kind, cs$name, cs$kind,
                                                  cs$at, cs$kind), label = deparse(cs$call))
  }
})

test_that("a leading ~ in input and output file names is the home folder, as in R", {
  home <- withr::local_tempdir()
  withr::local_envvar(HOME = home)
  expect_identical(path.expand("~/in.csv"), file.path(home, "in.csv"))
  writeLines(c(table_header, table_rows), file.path(home, "in.csv"))
  for (reader in names(table_readers)) {
    expect_identical(table_readers[[reader]]("~/in.csv"),
                     table_readers[[reader]](file.path(home, "in.csv")), label = reader)
  }
  e <- cpp_error(heuristic(file = "~/none.csv"))
  expect_identical(conditionMessage(e), sprintf(
    "could not open the path table file '%s' for reading: no such file or folder",
    file.path(home, "none.csv")))

  for (name in names(writers)) {
    writers[[name]](file = "~/in.csv", out_file = "~/out.csv")
    writers[[name]](file = "~/in.csv", out_file = file.path(home, "plain.csv"))
    expect_identical(read_bytes(file.path(home, "out.csv")),
                     read_bytes(file.path(home, "plain.csv")), label = name)
    # the same file under two names
    e <- cpp_error(writers[[name]](file = file.path(home, "in.csv"), out_file = "~/in.csv"))
    expect_match(conditionMessage(e), "is the input file", fixed = TRUE, label = name)
    unlink(file.path(home, c("out.csv", "plain.csv")))
    expect_identical(dir_names(home), "in.csv", label = name)
  }
})
