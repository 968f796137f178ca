aba_header <- "path_id,channel,channel_position,first_touch_conversions,last_touch_conversions,linear_touch_conversions"
aba_header_full <- paste0("path_id,path_name,channel,channel_position,first_touch_conversions,",
                          "first_touch_value,last_touch_conversions,last_touch_value,",
                          "linear_touch_conversions,linear_touch_value")

test_that("a > b > a shares conversions and value by first, last and linear touch", {
  r <- heuristic(data.frame(path = "a > b > a", conv = 3, value = 30), value = "value")
  expect_identical(names(r), result_names)
  expect_equal(r$vpath_id, c(0, 0, 0))
  expect_identical(r$vpath_name, character(0))
  expect_identical(r$vpath_channel, c("a", "b", "a"))
  expect_equal(r$vpath_chpos, c(0, 1, 2))
  expect_equal(r$vpath_attr_convs_first, c(3, 0, 0))
  expect_equal(r$vpath_attr_value_first, c(30, 0, 0))
  expect_equal(r$vpath_attr_convs_last, c(0, 0, 3))
  expect_equal(r$vpath_attr_value_last, c(0, 0, 30))
  expect_equal(r$vpath_attr_convs_linear, c(0.75, 1.5, 0.75))
  expect_equal(r$vpath_attr_value_linear, c(7.5, 15, 7.5))

  bare <- heuristic(data.frame(path = "a > b > a", conv = 3), name = 1)
  expect_identical(bare$vpath_name, rep("a > b > a", 3))
  for (v in c("vpath_attr_value_first", "vpath_attr_value_last", "vpath_attr_value_linear")) {
    expect_identical(bare[[v]], numeric(0))
  }
})

test_that("the touchpoint file of a > b > a matches byte for byte", {
  cases <- list(
    list(value = "", name = 0, want = lf(
      aba_header,
      "0,a,0,3,0.000000,0.750000",
      "0,b,1,0.000000,0.000000,1.500000",
      "0,a,2,0.000000,3,0.750000")),
    list(value = "value", name = 1, want = lf(
      aba_header_full,
      "0,a > b > a,a,0,3,30.000000,0.000000,0.000000,0.750000,7.500000",
      "0,a > b > a,b,1,0.000000,0.000000,0.000000,0.000000,1.500000,15.000000",
      "0,a > b > a,a,2,0.000000,0.000000,3,30.000000,0.750000,7.500000")))
  input <- local_table(c("path,conv,value", "a > b > a,3,30"))
  for (cs in cases) {
    out <- local_out()
    r <- heuristic(file = input, value = cs$value, name = cs$name, out_file = out)
    expect_identical(read_bytes(out), cs$want)
    expect_identical(names(r), result_names)
    expect_true(all(lengths(r) == 0))
  }
})

test_that("one touchpoint takes everything under every rule", {
  r <- heuristic(data.frame(path = "solo", conv = 4, value = 12.5), value = "value")
  expect_equal(unlist(r[result_names[-(1:4)]], use.names = FALSE), c(4, 12.5, 4, 12.5, 4, 12.5))

  out <- local_out()
  heuristic(data.frame(path = "solo", conv = 4, value = 12.5), value = "value", out_file = out)
  expect_identical(strsplit(read_bytes(out), "\n")[[1]][2],
                   "0,solo,0,4,12.500000,4,12.500000,4.000000,12.500000")
})

test_that("paths without conversions emit zero rows only on request; empty paths never", {
  df <- data.frame(path = c("x>y", "", "a>b"), conv = c(0, 0, 2), value = c(5, 5, 8))
  cases <- list(
    list(zero = 0, ids = c(2, 2), channels = c("a", "b")),
    list(zero = 2, ids = c(2, 2), channels = c("a", "b")),  # only 1 counts as set
    list(zero = 1, ids = c(0, 0, 2, 2), channels = c("x", "y", "a", "b")))
  for (cs in cases) {
    r <- heuristic(df, value = "value", zero = cs$zero)
    expect_equal(r$vpath_id, cs$ids)
    expect_identical(r$vpath_channel, cs$channels)
    expect_equal(r$vpath_attr_convs_first, c(rep(0, length(cs$ids) - 2), 2, 0))
    expect_equal(r$vpath_attr_value_linear, c(rep(0, length(cs$ids) - 2), 4, 4))
  }
  expect_true(all(lengths(heuristic(data.frame(path = "", conv = 0), zero = 1)) == 0))

  for (cs in list(list(value = "value", zeros = 6), list(value = "", zeros = 3))) {
    out <- local_out()
    heuristic(file = local_table(c("path,conv,value", "x>y,0,5")), value = cs$value,
              zero = 1, out_file = out)
    rows <- strsplit(read_bytes(out), "\n")[[1]][-1]
    zeros <- paste(rep("0", cs$zeros), collapse = ",")
    expect_identical(rows, paste0("0,", c("x,0,", "y,1,"), zeros))
  }
})

test_that("touchpoints are cleaned of surrounding and repeated blanks before counting", {
  cases <- list(
    list(path = " Paid  Search >Email> Paid Search", channels = c("Paid Search", "Email", "Paid Search"),
         linear = c(1, 2, 1)),
    list(path = "a >a", channels = c("a", "a"), linear = c(2, 2)),
    list(path = "\tTV >TV", channels = c("\tTV", "TV"), linear = c(2, 2)),
    list(path = "a>   >b", channels = c("a", "", "b"), linear = c(4, 4, 4) / 3),
    list(path = ">a", channels = c("", "a"), linear = c(2, 2)),
    list(path = "a>b>", channels = c("a", "b"), linear = c(2, 2)),
    # a last piece of blanks adds nothing, as an empty one
    list(path = "search > email > ", channels = c("search", "email"), linear = c(2, 2)),
    list(path = "a>b>   ", channels = c("a", "b"), linear = c(2, 2)),
    list(path = "a> >b> ", channels = c("a", "", "b"), linear = c(4, 4, 4) / 3),
    list(path = "a>b>\t", channels = c("a", "b", "\t"), linear = c(4, 4, 4) / 3))
  for (cs in cases) {
    r <- heuristic(data.frame(path = cs$path, conv = 4), name = 1)
    expect_identical(r$vpath_channel, cs$channels, label = cs$path)
    expect_equal(r$vpath_attr_convs_linear, cs$linear, label = cs$path)
    expect_identical(unique(r$vpath_name), cs$path)
  }
})

test_that("a last piece of blanks adds nothing in any model, as an empty last piece", {
  models <- list(
    heuristic = function(df) heuristic(df),
    markov = function(df) markov(df, type = 1, null = "null"),
    shapley = function(df) shapley(df, type = 1, null = "null"),
    shapley_equal = function(df) shapley(df, equal_split = 1),
    new_paths = function(df) new_paths(df, model = list(vchannels = c("search", "email"),
                                                        vindex = c(0.4, 0.6, 1))))
  tables <- function(last) {
    data.frame(path = paste0(c("search > email >", "email > search >", "search >"), last),
               conv = c(3, 1, 2), null = c(1, 2, 2))
  }
  for (name in names(models)) {
    plain <- models[[name]](tables(""))
    for (blanks in c(" ", "   ")) {
      expect_identical(models[[name]](tables(blanks)), plain, label = paste(name, shQuote(blanks)))
    }
    expect_false("" %in% plain$vchannels, label = name)
  }
})

test_that("a path without touchpoints, empty or blanks only, gives no per-path row", {
  models <- list(
    heuristic = function(df) heuristic(df),
    markov = function(df) markov(df, type = 1, null = "null"),
    shapley = function(df) shapley(df, type = 1, null = "null", zero = 1),
    new_paths = function(df) new_paths(df, zero = 1, model = list(vchannels = c("a", "b"),
                                                                  vindex = c(0.4, 0.6, 1))))
  for (nothing in c("", " ", "   ")) {
    df <- data.frame(path = c("a > b", nothing, "b"), conv = c(2, 3, 1), null = c(1, 1, 1))
    for (name in names(models)) {
      r <- models[[name]](df)
      expect_identical(unique(r$vpath_id), c(0, 2), label = paste(name, shQuote(nothing)))
    }
  }
})

test_that("a column separator splits on its first character and is written whole", {
  # a path separator is one character: "> " is refused (see test-bridge.R)
  r <- heuristic(data.frame(path = "a>b c", conv = 2), path_sep = ">")
  expect_identical(r$vpath_channel, c("a", "b c"))

  out <- local_out()
  heuristic(file = local_table(c("path,conv", "a>b,2")), col_sep = ", ", out_file = out)
  expect_identical(read_bytes(out), lf(
    "path_id, channel, channel_position, first_touch_conversions, last_touch_conversions, linear_touch_conversions",
    "0,a,0,2,0.000000,1.000000",
    "0,b,1,0.000000,2,1.000000"))
})

test_that("file columns are found by header name, exactly", {
  # a header naming a column twice is refused (see test-files.R)
  cases <- list(
    list(lines = c("conv;path", "2;a>b"), col_sep = ";", value = "", conv = c(2, 0), val = NULL),
    list(lines = c("v,path,conv,value", "9,a>b,2,7.5"), col_sep = ",", value = "value",
         conv = c(2, 0), val = c(7.5, 0)),
    list(lines = c("conv,channels", "3,a>b"), col_sep = ",", value = "", conv = c(3, 0), val = NULL,
         path = "channels"),
    list(lines = c("path,conv,value", "a>b,2,1.5"), col_sep = ",", value = "", conv = c(2, 0),
         val = NULL))
  for (cs in cases) {
    r <- heuristic(file = local_table(cs$lines), col_sep = cs$col_sep, value = cs$value,
                   path = if (is.null(cs$path)) "path" else cs$path)
    label <- paste(cs$lines, collapse = " | ")
    expect_identical(r$vpath_channel, c("a", "b"), label = label)
    expect_equal(r$vpath_attr_convs_first, cs$conv, label = label)
    if (is.null(cs$val)) expect_identical(r$vpath_attr_value_first, numeric(0), label = label)
    else expect_equal(r$vpath_attr_value_first, cs$val, label = label)
  }
})

test_that("a column named in the call but missing from the header is an error naming both", {
  # it used to read column 0 in its place
  cases <- list(
    list(lines = c("v,path,conv", "7.5,a>b,2"), value = "value", missing = "value",
         has = "'v', 'path', 'conv'"),
    list(lines = c("num,path", "3,a>b"), value = "", missing = "conv", has = "'num', 'path'"),
    list(lines = c("Path,conv", "a,1"), value = "", missing = "path", has = "'Path', 'conv'"),
    list(lines = character(0), value = "", missing = "path", has = "none"))
  for (cs in cases) {
    file <- local_table(cs$lines)
    e <- cpp_error(heuristic(file = file, value = cs$value))
    expect_identical(conditionMessage(e),
                     sprintf("path table file '%s' has no column '%s' (its columns: %s)", file,
                             cs$missing, cs$has))
    expect_identical(class(e)[1], "std::invalid_argument")
  }
})

test_that("Windows line endings are read like Unix ones", {
  file <- local_out()
  writeBin(charToRaw("conv,value,path\r\n2,1.5,a>b\r\n1,3,c\r\n"), file)
  r <- heuristic(file = file, value = "value")
  expect_identical(r$vpath_channel, c("a", "b", "c"))
  expect_equal(r$vpath_attr_convs_first, c(2, 0, 1))
  expect_equal(r$vpath_attr_value_first, c(1.5, 0, 3))
})

test_that("counts in a file are decimal numbers: exponents read, fractions dropped", {
  # write.csv writes 100000 as 1e+05
  file <- local_out()
  write.csv(data.frame(path = c("a", "b"), conv = c(100000, 2)), file, row.names = FALSE,
            quote = FALSE)
  expect_identical(readLines(file)[2], "a,1e+05")
  expect_equal(heuristic(file = file, path_sep = ">")$vpath_attr_convs_first, c(1e5, 2))

  cases <- list(list(" 5", 5), list("2.9", 2), list("1E3", 1000), list("4294967295", 4294967295))
  for (cs in cases) {
    r <- heuristic(file = local_table(c("path,conv", paste0("a,", cs[[1]]))))
    expect_equal(r$vpath_attr_convs_first, cs[[2]], label = cs[[1]])
  }
})

test_that("a count that is negative, too large or followed by text names line and column", {
  cases <- list(list("-1", "not a count from 0 to 4294967295"),
                list("4294967296", "not a count from 0 to 4294967295"),
                list("1e12", "not a count from 0 to 4294967295"),
                list("12ab", paste0("not a number: the whole field must be one, without a ",
                                    "unit or other text after it (12)")),
                list("1.5.2", paste0("not a number: the whole field must be one, with '.' ",
                                     "as the decimal point and no thousands separators or ",
                                     "units (1234.5)")))
  for (cs in cases) {
    file <- local_table(c("path,conv", "b,1", paste0("a,", cs[[1]])))
    e <- cpp_error(heuristic(file = file))
    expect_identical(conditionMessage(e), sprintf(
      "path table file '%s' line 3: column 'conv' holds '%s', %s", file, cs[[1]], cs[[2]]))
    expect_identical(class(e)[1], "std::invalid_argument")
  }
})

test_that("path ids count every data line, emitted or not", {
  r <- heuristic(file = local_table(c("path,conv", "a,0", ",4", "b>c,1")))
  expect_equal(r$vpath_id, c(2, 2))
  expect_equal(r$vpath_chpos, c(0, 1))
})

test_that("unparsable or incomplete file lines are errors naming the file, line and column", {
  cases <- list(
    list(lines = c("path,conv", "a,x"),
         msg = "path table file '%s' line 2: column 'conv' holds 'x', not a number"),
    list(lines = c("path,conv,value", "a,1,abc"), value = "value",
         msg = "path table file '%s' line 2: column 'value' holds 'abc', not a number"),
    list(lines = c("path,conv", "a,1", "b"),
         msg = "path table file '%s' line 3: no field for column 'conv'"),
    list(lines = c("path,conv,value", "a,1,2", "b,1"), value = "value",
         msg = "path table file '%s' line 3: no field for column 'value'"),
    # a line that ends in the separator has its last field, empty
    list(lines = c("path,conv", "a,1", ","),
         msg = "path table file '%s' line 3: column 'conv' holds '', not a number"),
    list(lines = c("path;conv;value", "a>b;1;2", "a>b;1;"), value = "value", sep = ";",
         msg = "path table file '%s' line 3: column 'value' holds '', not a number"),
    list(lines = c("path,value,conv", "a>b,1,"), value = "value",
         msg = "path table file '%s' line 2: column 'conv' holds '', not a number"))
  for (cs in cases) {
    file <- local_table(cs$lines)
    e <- cpp_error(heuristic(file = file, value = if (is.null(cs$value)) "" else cs$value,
                             col_sep = if (is.null(cs$sep)) "," else cs$sep))
    expect_identical(conditionMessage(e), sub("%s", file, cs$msg, fixed = TRUE))
    expect_identical(class(e), c("std::invalid_argument", "C++Error", "error", "condition"))
  }
})

test_that("an input file that cannot be opened or read is an error naming it", {
  missing <- file.path(tempdir(), "no-such-dir", "paths.csv")
  e <- cpp_error(heuristic(file = missing))
  expect_identical(conditionMessage(e), sprintf(
    "could not open the path table file '%s' for reading: no such file or folder", missing))
  expect_identical(class(e)[1], "std::runtime_error")
  e <- cpp_error(heuristic(file = tempdir()))
  expect_identical(conditionMessage(e), sprintf(
    "could not open the path table file '%s' for reading: it is a folder", tempdir()))
})

test_that("an output file that cannot be opened or written is an error naming it", {
  out <- file.path(tempdir(), "no-such-dir", "out.csv")
  e <- cpp_error(heuristic(data.frame(path = "a", conv = 1), out_file = out))
  expect_identical(conditionMessage(e),
                   sprintf("could not open the output file '%s' for writing: no such folder '%s'",
                           out, dirname(out)))
  expect_identical(class(e)[1], "std::runtime_error")
  expect_false(file.exists(out))

  skip_if_not(file.exists("/dev/full"), "needs /dev/full")
  e <- cpp_error(heuristic(data.frame(path = "a", conv = 1), out_file = "/dev/full"))
  expect_identical(conditionMessage(e), "could not write the output file '/dev/full'")
})

test_that("the output file may not be the input file, by any name", {
  lines <- c("path,conv", "a>b,1")
  file <- local_table(lines)
  link <- local_out()
  file.symlink(file, link)
  for (out in c(file, link, file.path(dirname(file), ".", basename(file)))) {
    e <- cpp_error(heuristic(file = file, out_file = out))
    expect_identical(conditionMessage(e), sprintf(paste(
      "out_file '%s' is the input file '%s': writing it would destroy the table before it",
      "is read"), out, file))
    expect_identical(readLines(file), lines)
  }
})

test_that("an old output file is replaced whole", {
  out <- local_out()
  writeLines(rep("stale line that is longer than the new content", 50), out)
  heuristic(data.frame(path = "a", conv = 1), out_file = out)
  expect_identical(read_bytes(out), lf(aba_header, "0,a,0,1,1,1.000000"))
})

test_that("verbose reports progress every million paths and the final count", {
  df <- data.frame(path = rep("a", 2000001), conv = 0)
  expect_identical(capture.output(r <- heuristic(df, verbose = 1)), c(
    "**heuristic models estimation**",
    "Attribution, number of paths elaborated: 1,000,000",
    "Attribution, number of paths elaborated: 2,000,000",
    "Attribution, number of paths elaborated: 2,000,001"))

  file <- local_table(c("path,conv", "a,1", "b,2"))
  expect_identical(capture.output(r <- heuristic(file = file, verbose = 1))[2],
                   "Attribution, number of paths elaborated: 2")
  expect_identical(capture.output(r <- heuristic(file = file, verbose = 2)), character(0))
})

test_that("data-frame columns convert as documented", {
  r <- heuristic(data.frame(path = c("a", "b", "c"), conv = c(1e5, 2.9, 0.5)), zero = 1)
  expect_equal(r$vpath_attr_convs_first, c(1e5, 2, 0))
  expect_equal(heuristic(data.frame(path = "a", conv = 3L))$vpath_attr_convs_first, 3)
  expect_identical(heuristic(data.frame(path = factor(c("x>y", "z")), conv = 1))$vpath_channel,
                   c("x", "y", "z"))
  expect_identical(heuristic(list(path = c(1.5, 2), conv = c(1, 1)), path_sep = ".")$vpath_channel,
                   c("1", "5", "2"))
  ints <- list(path = c("a>b", "c"), conv = c(2L, 5L))
  expect_identical(heuristic(ints), heuristic(list(path = ints$path, conv = c(2, 5))))
})

test_that("bad data-frame columns fail before any row is read", {
  cases <- list(
    list(df = list(path = c("a", "b"), conv = 1),
         msg = paste("column 'conv' has length 1 and the path column 'path' length 2: give",
                     "every column one value per path")),
    list(df = list(path = c("a", "b"), conv = c(1, 1), v = 1), value = "v",
         msg = paste("column 'v' has length 1 and the path column 'path' length 2: give",
                     "every column one value per path")),
    # a longer column would lose its last values
    list(df = list(path = "a", conv = c(1, 2)),
         msg = paste("column 'conv' has length 2 and the path column 'path' length 1: give",
                     "every column one value per path")),
    list(df = list(path = "a", conv = 1L:3L),
         msg = paste("column 'conv' has length 3 and the path column 'path' length 1: give",
                     "every column one value per path")),
    list(df = list(path = "a", conv = NA), msg = "column 'conv' row 1 is NA, NaN or infinite"),
    list(df = list(path = c("a", "b"), conv = c(1, NaN)),
         msg = "column 'conv' row 2 is NA, NaN or infinite"),
    list(df = list(path = "a", conv = -Inf), msg = "column 'conv' row 1 is NA, NaN or infinite"),
    # these used to wrap around to 4294967295 and 3567587328
    list(df = list(path = c("a", "b"), conv = c(1, -1)),
         msg = "column 'conv' row 2 holds -1, not a count from 0 to 4294967295"),
    list(df = list(path = "a", conv = 1e12),
         msg = "column 'conv' row 1 holds 1000000000000, not a count from 0 to 4294967295"),
    # integer columns are read as they are, with the same rules
    list(df = list(path = c("a", "b"), conv = c(1L, NA)),
         msg = "column 'conv' row 2 is NA, NaN or infinite"),
    list(df = list(path = c("a", "b"), conv = c(1L, -3L)),
         msg = "column 'conv' row 2 holds -3, not a count from 0 to 4294967295"),
    # an NA path used to be attributed to a channel called "NA"
    list(df = list(path = c("a", NA), conv = 1), msg = "column 'path' row 2 is NA"))
  for (cs in cases) {
    e <- cpp_error(heuristic(cs$df, value = if (is.null(cs$value)) "" else cs$value))
    expect_identical(conditionMessage(e), cs$msg)
    expect_identical(class(e)[1], "std::invalid_argument")
  }
})

test_that("an empty table gives ten empty vectors, and a header-only file too", {
  for (r in list(heuristic(data.frame(path = character(0), conv = numeric(0))),
                 heuristic(file = local_table("path,conv")))) {
    expect_identical(names(r), result_names)
    expect_true(all(lengths(r) == 0))
  }
})
