// Conversions of R arguments, shared by every entry point. An argument of the wrong type or
// length throws std::invalid_argument naming it and saying what it must be ("argument 'tol'
// must be a number, not a character vector") before Rcpp converts it; the entry frame
// (BEGIN_RCPP / END_RCPP) turns the exception into an R error.
#ifndef QUORVEX_BRIDGE_ARGS_H
#define QUORVEX_BRIDGE_ARGS_H

#include <Rcpp.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "paths/intern.h"
#include "paths/path_table.h"
#include "util/arma.h"
#include "util/numeric.h"

/// Sets LC_NUMERIC to "C" for good: the attribution entry points parse and print numbers
/// with "." whatever the host's locale.
void use_c_numeric_locale();

/// A number as an error shows it: NA, NaN, Inf, -Inf, or at most 15 significant digits.
std::string shown_number(double x);

/// Refuses a factor or an integer64 vector (bit64, data.table::fread) where numbers are
/// expected: level codes and 64-bit integers are not the numbers they show. `what` names it
/// in the error ("argument 'traffic'", "column 'conv'").
void refuse_coded_numbers(SEXP x, const std::string& what);

/// Refuses, naming `what`, a factor, an integer64 vector and anything Rcpp would not coerce to numbers (only
/// numeric, integer, logical, raw and complex vectors are coerced).
void need_numbers(SEXP x, const std::string& what);

/// Refuses, naming `what`, anything Rcpp would not turn into text by as.character (lists,
/// NULL, functions ...).
void need_texts(SEXP x, const std::string& what);

/// The element `name` (UTF-8) of `l`, looked up by its name as R's `[[` does, names
/// translated to UTF-8 first. A list without names,
/// or without that name, throws std::invalid_argument naming `owner` ("the data frame",
/// "mta") and the names it has, calling them columns when `columns` is set or `l` is a
/// data frame; a list holding the name more than once throws naming it and its 1-based
/// positions.
SEXP named_element(const Rcpp::List& l, const std::string& name, const std::string& owner,
                   bool columns = false);

/// Scalar arguments: a numeric (or integer, logical) vector of length 1. Another type, another
/// length, a factor or an integer64 throws std::invalid_argument naming the argument `name`.
/// as_int truncates; NA, NaN and values beyond the int range give NA_INTEGER, without R's
/// warning.
int as_int(SEXP x, const char* name);

/// A flag that counts as set only at 1 (as_int).
bool as_flag(SEXP x, const char* name);
double as_double(SEXP x, const char* name);

/// as_double, but NA and NaN throw std::invalid_argument naming the argument and the value.
double as_number(SEXP x, const char* name);

/// as_number, and the value must be a chance from 0 to 1.
double as_chance(SEXP x, const char* name);

/// A logical option: one TRUE or FALSE (a number counts as TRUE when not 0). NA, another
/// type or length throws std::invalid_argument naming the argument.
bool as_option(SEXP x, const char* name);

/// A scalar argument as an unsigned 32-bit integer (u32_from_double): the low 32 bits, so
/// -1 is 4294967295; for seeds and flags. NA, NaN and infinite values throw
/// std::invalid_argument naming the argument `name`.
std::uint32_t as_u32(SEXP x, const char* name);

/// A size, count, order or limit: a whole number from 0 to 4294967295, a fraction dropped.
/// NA, NaN, infinite, negative values and 2^32 or more throw std::invalid_argument naming
/// the argument and the value.
std::uint32_t as_size(SEXP x, const char* name);

/// Throws std::invalid_argument "<name> must be at least 1, not <value>" when the size
/// `x` (read as as_size reads it) is 0, showing the value as given (0.5, not 0).
void refuse_size_below_1(SEXP x, const char* name);

/// as_u32 for a limit where -1 means the largest: values from -4294967295 to 4294967295
/// keep their low 32 bits; beyond them they would wrap to a small number, and are refused
/// like NA, naming the argument and the value.
std::uint32_t as_size_or_minus(SEXP x, const char* name);

/// A text argument: a vector of length 1, turned into text by as.character first, in UTF-8.
/// A list, NULL or another length throws std::invalid_argument naming the argument.
std::string as_text(SEXP x, const char* name);

/// A file-name argument: as_text of a character vector (a number or another type throws
/// std::invalid_argument naming the argument), with a leading `~` expanded as R's
/// path.expand does, so that engines and their messages see the name of the file itself.
std::string as_file_name(SEXP x, const char* name);

/// A separator argument: as_text, and its first character must be a one-byte one (the
/// engines split on the first byte), else std::invalid_argument naming the argument.
std::string as_separator(SEXP x, const char* name);

/// A path separator: as_separator, and at most one character. Paths are split on one
/// character, so a longer one (" > ") would split on its first and leave the rest in the
/// channel names: it throws std::invalid_argument naming the argument and suggesting one.
std::string as_path_separator(SEXP x, const char* name);

/// A text vector in UTF-8: turned into text by as.character first, so factors give their
/// labels. An NA element reads as "NA". need_texts' refusals name `what` ("mmm element
/// 'channel'").
std::vector<std::string> as_texts(SEXP x, const std::string& what);

/// A numeric vector (integers and logicals are coerced), copied; a factor or another type
/// is refused naming the argument.
std::vector<double> as_doubles(SEXP x, const char* name);

/// A numeric vector of chances: each element from 0 to 1. NA, NaN or another value throws
/// std::invalid_argument naming the argument, the 1-based element and the value.
std::vector<double> as_chances(SEXP x, const char* name);

/// A numeric vector of counts: whole numbers from 0 to 4294967295, a fraction dropped.
/// NA, NaN, infinite, negative or larger values, and a factor, throw std::invalid_argument
/// naming the argument `name` (and the 1-based element).
std::vector<std::uint32_t> as_counts(SEXP x, const char* name);

/// A matrix that Rcpp coerces to numbers, as it stands (not copied). A vector, a factor,
/// a text matrix or another type throws std::invalid_argument naming the argument.
Rcpp::NumericMatrix as_numeric_matrix(SEXP x, const char* name);

/// A numeric matrix of counts (as_numeric_matrix), each as as_counts reads it; errors name
/// the row and column.
arma::Mat<std::uint32_t> as_count_matrix(SEXP x, const char* name);

/// A text vector read as as_texts reads it, each element as the id that `texts` gives its
/// text (new texts numbered in order of first appearance), so that a long vector of a few
/// distinct texts costs one lookup per distinct string, not a copy per element. Refusals
/// name `what`, as as_texts.
struct str_text_ids {
  std::vector<std::uint32_t> ids;
  bool as_is = false;  // x itself, a plain character vector without NA, reads the same
};
str_text_ids as_text_ids(SEXP x, const std::string& what, intern_table* texts);

/// Path-table columns taken out of a data frame, owning their storage.
struct str_path_columns {
  // The path texts stay in R: the views point into the strings of this protected vector.
  Rcpp::CharacterVector path_column;
  large_vector<std::string_view> paths;
  std::vector<std::uint32_t> convs;
  std::vector<double> values;        // empty when cols.value is ""
  std::vector<std::uint32_t> nulls;  // empty when cols.nulls is ""
  std::string value_column;

  path_table_vectors vectors() const {
    return {nullptr, &convs, &values, &nulls, &paths, value_column};
  }
};

/// Fills `out->path_column` and `out->paths` with the path column `name` of `df`, viewed
/// in place. Errors: a missing name (Rcpp's index_out_of_bounds), a column that cannot be
/// read as texts, an NA path (std::invalid_argument naming the column, and the 1-based row).
void take_path_texts(const Rcpp::List& df, const std::string& name, str_path_columns* out);

/// Takes the named columns out of `df`. Errors: a missing name (Rcpp's index_out_of_bounds),
/// a column of the wrong type or of another length than the path column (naming both
/// lengths), an NA path, a count that is
/// NA, NaN, infinite, negative or 2^32 or more (std::invalid_argument naming the column, and
/// the 1-based row).
str_path_columns take_path_columns(const Rcpp::List& df, const path_table_columns& cols);

/// A switch: set when its whole part is not 0 (NA and NaN count as set). With `strict` only
/// a whole part of 0 or 1 is taken; another value throws std::invalid_argument
/// "<name> must be 0 or 1, not <value>".
bool as_switch(SEXP x, const char* name, bool strict);

/// The input-file flag: set when its whole part is not 0. With `strict` only 0 and 1 are
/// taken; another value throws std::invalid_argument "from_file must be 0 or 1, not <value>".
bool as_file_flag(SEXP x, bool strict);

/// The arguments every model entry starts with, converted in this order: input-file flag
/// (as_file_flag), file name (as_file_name), data frame, path, conversions and value
/// column names. Returns the frame.
Rcpp::List take_table_args(path_table_source* s, SEXP from_file, SEXP file, SEXP df,
                           SEXP col_path, SEXP col_conv, SEXP col_value,
                           bool strict_file_flag = false);

/// The frame's columns that `s` names, or none when the model reads the file.
str_path_columns take_table_columns(const Rcpp::List& df, const path_table_source& s,
                                    bool nulls_before_value = false);

#endif
