# Runs every fenced ```r block of README.md, in order, in one fresh R session against the
# package installed in the library given as first argument (default .lib), and compares
# what each block prints with the output shown under it.
#
#   Rscript tools/run-readme-examples.R [lib] [readme]
#
# The quick start loads the package with library(Quorvex, lib.loc = "~/R/quorvex"). So that
# it runs as written, the blocks run in a child Rscript whose HOME is a fresh temporary
# folder holding R/quorvex, a link to the library under test; its working folder is a
# temporary one too. The child's output goes to build/readme-examples.log; an error or a
# difference names the README line.
#
# A block's shown output is the first indented (four-blank) block after its closing fence,
# before the next fence or heading; no such block means the example prints nothing. Lines
# are compared word by word, blanks aside; a number matches when the printed one, rounded
# to the digits shown, equals it ("1.84" matches 1.844706). A shown line that starts with
# "..." stands for any printed lines up to the next shown line that matches (text after
# the dots is a remark). A block whose output cannot be fixed is marked by the line
#   <!-- output not compared: <why> -->
# right above its fence; it still runs.
args <- commandArgs(trailingOnly = TRUE)
lib <- if (length(args) >= 1) args[[1]] else ".lib"
readme <- if (length(args) >= 2) args[[2]] else "README.md"

not_compared_re <- "^<!--[[:space:]]*output not compared:[[:space:]]*(.*[^[:space:]])[[:space:]]*-->[[:space:]]*$"

# The fenced R blocks: their code, the README line of their opening fence, whether their
# output is compared, and the shown output with the README line of each of its lines.
readme_blocks <- function(file) {
  lines <- readLines(file, warn = FALSE, encoding = "UTF-8")
  starts <- grep("^```r[[:space:]]*$", lines)
  fences <- grep("^```", lines)
  lapply(starts, function(s) {
    e <- fences[fences > s][1]
    if (is.na(e)) stop(sprintf("%s:%d: the ```r block has no closing fence", file, s))
    compared <- !(s > 1 && grepl(not_compared_re, lines[s - 1]))
    list(line = s, code = if (e > s + 1) lines[(s + 1):(e - 1)] else character(0),
         compared = compared, shown = shown_output(lines, e))
  })
}

# The indented block after line `from`, as list(text, line); empty when a fence or a
# heading comes first.
shown_output <- function(lines, from) {
  i <- from + 1
  while (i <= length(lines) && !grepl("^    ", lines[i])) {
    if (grepl("^(```|#)", lines[i])) return(list(text = character(0), line = integer(0)))
    i <- i + 1
  }
  j <- i
  while (j <= length(lines) && (grepl("^    ", lines[j]) || !nzchar(trimws(lines[j])))) j <- j + 1
  idx <- if (i <= length(lines)) i:(j - 1) else integer(0)
  while (length(idx) && !nzchar(trimws(lines[idx[length(idx)]]))) idx <- idx[-length(idx)]
  list(text = substring(lines[idx], 5), line = idx)
}

number_re <- "-?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][-+]?[0-9]+)?"

# Whether printed line `a` shows shown line `x`, to the digits shown.
line_matches <- function(x, a) {
  wx <- strsplit(trimws(x), "[[:space:]]+")[[1]]
  wa <- strsplit(trimws(a), "[[:space:]]+")[[1]]
  if (length(wx) != length(wa)) return(FALSE)
  for (k in seq_along(wx)) {
    if (identical(wx[k], wa[k])) next
    if (gsub(number_re, "#", wx[k]) != gsub(number_re, "#", wa[k])) return(FALSE)
    nx <- regmatches(wx[k], gregexpr(number_re, wx[k]))[[1]]
    na <- as.numeric(regmatches(wa[k], gregexpr(number_re, wa[k]))[[1]])
    for (m in seq_along(nx)) {
      mant <- sub("[eE].*$", "", nx[m])
      decimals <- if (grepl(".", mant, fixed = TRUE)) nchar(sub("^[^.]*\\.", "", mant)) else 0
      expo <- if (grepl("[eE]", nx[m])) as.numeric(sub("^.*[eE]", "", nx[m])) else 0
      tol <- 0.5 * 10^(expo - decimals) * (1 + 1e-9)
      if (!(abs(na[m] - as.numeric(nx[m])) <= tol)) return(FALSE)
    }
  }
  TRUE
}

# NULL when the printed lines show as the shown ones, else what differs, naming the line.
compare_output <- function(shown, printed, file, block_line) {
  elided <- function(x) startsWith(trimws(x), "...")
  # An indented block cannot end in blank lines; R's list printing does.
  while (length(printed) && !nzchar(trimws(printed[length(printed)])))
    printed <- printed[-length(printed)]
  j <- 1
  for (i in seq_along(shown$text)) {
    x <- shown$text[i]
    where <- sprintf("%s line %d", file, shown$line[i])
    if (elided(x)) next
    if (i > 1 && elided(shown$text[i - 1])) {
      rest <- if (j <= length(printed)) printed[j:length(printed)] else character(0)
      hit <- which(vapply(rest, line_matches, logical(1), x = x, USE.NAMES = FALSE))
      if (!length(hit))
        return(sprintf("%s: shown\n    %s\nbut no printed line after the skipped ones matches it", where, x))
      j <- j + hit[1]
      next
    }
    if (j > length(printed))
      return(sprintf("%s: shown\n    %s\nbut the example printed no more lines", where, x))
    if (!line_matches(x, printed[j]))
      return(sprintf("%s: shown\n    %s\nbut printed\n    %s", where, x, printed[j]))
    j <- j + 1
  }
  ends_elided <- length(shown$text) && elided(shown$text[length(shown$text)])
  if (j <= length(printed) && !ends_elided) {
    after <- if (length(shown$line)) sprintf("line %d", shown$line[length(shown$line)])
             else sprintf("the block at line %d, which shows no output", block_line)
    return(sprintf("%s %s: printed more than shown, from\n    %s", file, after, printed[j]))
  }
  NULL
}

if (Sys.getenv("QUORVEX_README_CHILD") == "") {
  if (!dir.exists(lib)) stop("no package library at ", lib, ": run make r-install first")
  readme <- normalizePath(readme)
  home <- tempfile("readme-home-")
  dir.create(file.path(home, "R"), recursive = TRUE)
  file.symlink(normalizePath(lib), file.path(home, "R", "quorvex"))
  dir.create("build", showWarnings = FALSE)
  log <- normalizePath(file.path("build", "readme-examples.log"), mustWork = FALSE)
  script <- normalizePath(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)[1]))
  status <- system2(file.path(R.home("bin"), "Rscript"), c(shQuote(script), shQuote(readme)),
                    stdout = log, stderr = log,
                    env = c(paste0("HOME=", shQuote(home)), "QUORVEX_README_CHILD=1",
                            "R_LIBS_USER=''"))
  unlink(home, recursive = TRUE)
  if (status != 0) {
    out <- readLines(log, warn = FALSE)
    cat(tail(out, 40), sep = "\n")
    cat(sprintf("README examples failed (full output in %s)\n", log))
    quit(status = 1)
  }
  blocks <- readme_blocks(readme)
  cat(sprintf("README examples: %d blocks ran, the output of %d compared (output in %s)\n",
              length(blocks), sum(vapply(blocks, `[[`, logical(1), "compared")), log))
} else {
  readme <- commandArgs(trailingOnly = TRUE)[[1]]
  file <- basename(readme)
  blocks <- readme_blocks(readme)
  setwd(tempdir())
  differ <- character(0)
  for (b in blocks) {
    cat(sprintf("\n## %s line %d\n", file, b$line))
    exprs <- tryCatch(parse(text = b$code, keep.source = FALSE), error = function(e) {
      cat(sprintf("%s block at line %d does not parse: %s\n", file, b$line, conditionMessage(e)))
      quit(status = 1)
    })
    printed <- character(0)
    tc <- textConnection("printed", "w", local = TRUE)
    sink(tc)
    failure <- NULL
    for (ex in exprs) {
      failure <- tryCatch({
        res <- withVisible(eval(ex, globalenv()))
        if (res$visible) print(res$value)
        NULL
      }, error = function(e) {
        sprintf("%s block at line %d failed in\n  %s\n%s: %s\n", file, b$line,
                paste(deparse(ex), collapse = "\n  "), class(e)[1], conditionMessage(e))
      })
      if (!is.null(failure)) break
    }
    sink()
    close(tc)
    if (length(printed)) cat(printed, sep = "\n")
    if (!is.null(failure)) {
      cat(failure)
      quit(status = 1)
    }
    if (b$compared) differ <- c(differ, compare_output(b$shown, printed, file, b$line))
  }
  if (length(differ)) {
    cat("\nREADME output differs from what the examples print:\n")
    cat(differ, sep = "\n")
    quit(status = 1)
  }
  cat(sprintf("\n%d blocks ran\n", length(blocks)))
}
