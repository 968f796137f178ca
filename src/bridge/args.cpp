#include "bridge/args.h"

#include <clocale>
#include <cmath>
#include <stdexcept>

#include <R_ext/Utils.h>

#include "util/stop.h"
#include "util/text_format.h"

void use_c_numeric_locale() { std::setlocale(LC_NUMERIC, "C"); }

std::string shown_number(double x) {
  return R_IsNA(x) ? "NA" : number_text(x);
}

namespace {

std::string argument(const char* name) { return std::string("argument '") + name + "'"; }

// What R would call x, for an error that says what was passed instead.
std::string kind_of(SEXP x) {
  if (Rf_isNull(x)) return "NULL";
  if (Rf_inherits(x, "data.frame")) return "a data frame";
  if (Rf_isFactor(x)) return "a factor";
  const SEXPTYPE type = TYPEOF(x);
  const char* vector = nullptr;
  switch (type) {
    case LGLSXP: vector = "logical"; break;
    case INTSXP: vector = "integer"; break;
    case REALSXP: vector = "numeric"; break;
    case CPLXSXP: vector = "complex"; break;
    case STRSXP: vector = "character"; break;
    case RAWSXP: vector = "raw"; break;
    case VECSXP: return Rf_isMatrix(x) ? "a list matrix" : "a list";
    case CLOSXP:
    case BUILTINSXP:
    case SPECIALSXP: return "a function";
    case ENVSXP: return "an environment";
    case S4SXP: return "an S4 object";
    case SYMSXP: return "a name";
    case LANGSXP: return "a call";
    case EXPRSXP: return "an expression";
    default: return std::string("an object of type ") + Rf_type2char(type);
  }
  return std::string(type == INTSXP ? "an " : "a ") + vector +
         (Rf_isMatrix(x) ? " matrix" : " vector");
}

// The types Rcpp coerces to doubles; anything else it refuses with a message of its own.
bool reads_as_numbers(SEXP x) {
  switch (TYPEOF(x)) {
    case REALSXP: case INTSXP: case LGLSXP: case RAWSXP: case CPLXSXP: return true;
    default: return false;
  }
}

// The types Rcpp turns into text (numbers by as.character, so factors give their labels).
bool reads_as_texts(SEXP x) {
  switch (TYPEOF(x)) {
    case STRSXP: case REALSXP: case INTSXP: case LGLSXP: case RAWSXP: case CPLXSXP:
    case SYMSXP: return true;
    default: return false;
  }
}

[[noreturn]] void refuse(const std::string& what, const char* must, SEXP x) {
  throw std::invalid_argument(what + " must be " + must + ", not " + kind_of(x));
}

void need_single(SEXP x, const char* name) {
  const R_xlen_t n = Rf_xlength(x);
  if (n != 1) {
    throw std::invalid_argument(argument(name) + " must be a single value, not " +
                                std::to_string(n) + " values");
  }
}

Rcpp::NumericVector numbers_of(SEXP x, const char* name) {
  need_numbers(x, argument(name));
  return Rcpp::NumericVector(x);
}

Rcpp::NumericVector scalar_vector(SEXP x, const char* name) {
  refuse_coded_numbers(x, argument(name));
  if (!reads_as_numbers(x)) refuse(argument(name), "a number", x);
  need_single(x, name);
  return Rcpp::NumericVector(x);
}

double scalar_of(SEXP x, const char* name) { return scalar_vector(x, name)[0]; }

}  // namespace

void need_numbers(SEXP x, const std::string& what) {
  refuse_coded_numbers(x, what);
  if (!reads_as_numbers(x)) refuse(what, "a numeric vector", x);
}

void need_texts(SEXP x, const std::string& what) {
  if (!reads_as_texts(x)) refuse(what, "a character vector", x);
}

void refuse_coded_numbers(SEXP x, const std::string& what) {
  if (Rf_isFactor(x)) {
    throw std::invalid_argument(what + " is a factor, not numbers: its level codes would be " +
                                "read; convert it with as.numeric(as.character(...))");
  }
  // bit64 keeps each integer's 64 bits in the place of a double.
  if (Rf_inherits(x, "integer64")) {
    throw std::invalid_argument(what + " is of class integer64, not numbers: its bit patterns " +
                                "would be read as doubles; convert it with as.numeric(...)");
  }
}

int as_int(SEXP x, const char* name) {
  // R's own coercion would warn of NAs the caller never gave (3e9).
  const double d = scalar_of(x, name);
  if (!(d > -2147483649.0 && d < 2147483648.0)) return NA_INTEGER;
  return static_cast<int>(d);
}

bool as_flag(SEXP x, const char* name) { return as_int(x, name) == 1; }

double as_double(SEXP x, const char* name) { return scalar_of(x, name); }

double as_number(SEXP x, const char* name) {
  const double d = scalar_of(x, name);
  if (std::isnan(d)) {
    throw std::invalid_argument(argument(name) + " must be a number, not " + shown_number(d));
  }
  return d;
}

double as_chance(SEXP x, const char* name) {
  const double d = scalar_of(x, name);
  if (!(d >= 0 && d <= 1)) {
    throw std::invalid_argument(argument(name) + " must be a chance from 0 to 1, not " +
                                shown_number(d));
  }
  return d;
}

bool as_option(SEXP x, const char* name) {
  if (!reads_as_numbers(x)) refuse(argument(name), "TRUE or FALSE", x);
  need_single(x, name);
  const Rcpp::LogicalVector v(x);
  if (v[0] == NA_LOGICAL) throw std::invalid_argument(argument(name) + " must be TRUE or FALSE, not NA");
  return v[0] != 0;
}

std::uint32_t as_u32(SEXP x, const char* name) {
  const double d = scalar_of(x, name);
  // Converting these is undefined in C++; they used to arrive as 0.
  if (!std::isfinite(d)) {
    throw std::invalid_argument(argument(name) + " must be a number, not NA, NaN or infinite");
  }
  return u32_from_double(d);
}

std::uint32_t as_size(SEXP x, const char* name) {
  const double d = scalar_of(x, name);
  // Truncation first: -0.5 is 0, as 1.9 is 1.
  const double whole = std::trunc(d);
  if (!(whole >= 0 && whole < 4294967296.0)) {
    throw std::invalid_argument(argument(name) + " must be a whole number from 0 to " +
                                "4294967295, not " + shown_number(d));
  }
  return static_cast<std::uint32_t>(whole);
}

void refuse_size_below_1(SEXP x, const char* name) {
  if (as_size(x, name) != 0) return;
  // + 0.0 shows -0 as 0.
  throw std::invalid_argument(std::string(name) + " must be at least 1, not " +
                              shown_number(scalar_of(x, name) + 0.0));
}

std::uint32_t as_size_or_minus(SEXP x, const char* name) {
  const double d = scalar_of(x, name);
  const double whole = std::trunc(d);
  if (!(std::fabs(whole) < 4294967296.0)) {
    throw std::invalid_argument(argument(name) + " must be a whole number from -4294967295 " +
                                "to 4294967295, not " + shown_number(d));
  }
  return u32_from_double(whole);
}

namespace {

bool is_ascii_text(SEXP c) {
  const char* p = CHAR(c);
  const char* const end = p + LENGTH(c);
  for (; p < end; ++p) {
    if (static_cast<unsigned char>(*p) >= 0x80) return false;
  }
  return true;
}

// Whether R can translate text in the session's encoding to UTF-8: in a UTF-8 session bytes
// that are not UTF-8 have no meaning, and enc2utf8 would pass them on as "<e9>".
bool native_translates(SEXP c) {
  static const Rcpp::Function iconv("iconv", R_BaseEnv);
  Rcpp::CharacterVector one(1);
  SET_STRING_ELT(one, 0, c);
  const Rcpp::CharacterVector got = iconv(one, "", "UTF-8");
  return STRING_ELT(got, 0) != NA_STRING;
}

enum class text_state { as_is, translate, unreadable };

// Whether R's text c must be translated to reach the engines as UTF-8: text marked Latin-1
// or in the session's encoding is; plain ASCII and UTF-8 are read as they are. Text that is
// none of these (a Latin-1 file read without its encoding) is unreadable.
text_state state_of(SEXP c) {
  const cetype_t enc = Rf_getCharCE(c);
  if (enc == CE_LATIN1) return text_state::translate;
  if (is_ascii_text(c)) return text_state::as_is;
  const std::string_view text(CHAR(c), static_cast<std::size_t>(LENGTH(c)));
  const bool utf8 = utf8_valid_prefix(text) == text.size();
  if (!utf8 && (enc != CE_NATIVE || !native_translates(c))) return text_state::unreadable;
  return enc == CE_NATIVE ? text_state::translate : text_state::as_is;
}

// state_of, where unreadable text throws std::invalid_argument naming where(), as the file
// reader refuses it: split on its bytes, it would make up channels. `data` adds the advice
// for text read from a file.
template <class Where>
bool needs_translation(SEXP c, Where where, bool data = true) {
  const text_state state = state_of(c);
  if (state == text_state::unreadable) {
    const std::string_view text(CHAR(c), static_cast<std::size_t>(LENGTH(c)));
    const std::string convert = "convert it (iconv(x, from = \"latin1\", to = \"UTF-8\"))";
    throw std::invalid_argument(
        where() + " holds '" + shown_text(text) + "', not UTF-8 text: " +
        (data ? "read its file with its encoding (read.csv(..., fileEncoding = \"latin1\")) or " +
                    convert
              : convert));
  }
  return state == text_state::translate;
}

Rcpp::CharacterVector translated(const Rcpp::CharacterVector& v) {
  static const Rcpp::Function enc2utf8("enc2utf8", R_BaseEnv);
  return enc2utf8(v);
}

// Strings reach the engines as UTF-8 bytes, whatever their declared encoding; where(i)
// names element i in an error.
template <class Where>
Rcpp::CharacterVector utf8_texts(SEXP x, Where where, bool data = true) {
  const Rcpp::CharacterVector v(x);
  const SEXP* p = STRING_PTR_RO(v);
  bool translate = false;
  for (R_xlen_t i = 0; i < v.size(); ++i) {
    if (i % stop_poll_paths == 0) throw_if_stopped();
    if (p[i] == NA_STRING) continue;
    translate |= needs_translation(p[i], [&] { return where(i); }, data);
  }
  return translate ? translated(v) : v;
}

// Names in UTF-8 where R can translate them; others are left as they are.
Rcpp::CharacterVector utf8_names(SEXP names) {
  const R_xlen_t n = Rf_xlength(names);
  for (R_xlen_t i = 0; i < n; ++i) {
    const SEXP c = STRING_ELT(names, i);
    if (c != NA_STRING && state_of(c) == text_state::translate) return translated(names);
  }
  return names;
}

// Element i of a text vector as an error names it.
auto element_of(const std::string& what) {
  return [what](R_xlen_t i) { return what + " element " + std::to_string(i + 1); };
}

std::vector<std::string> copy_texts(const Rcpp::CharacterVector& v) {
  std::vector<std::string> out(static_cast<std::size_t>(v.size()));
  for (R_xlen_t i = 0; i < v.size(); ++i) {
    if (i % stop_poll_paths == 0) throw_if_stopped();
    SEXP c = STRING_ELT(v, i);
    out[static_cast<std::size_t>(i)].assign(CHAR(c), static_cast<std::size_t>(LENGTH(c)));
  }
  return out;
}

}  // namespace

SEXP named_element(const Rcpp::List& l, const std::string& name, const std::string& owner,
                   bool columns) {
  const std::string kind = columns || Rf_inherits(l, "data.frame") ? "column" : "element";
  const SEXP names = Rf_getAttrib(l, R_NamesSymbol);
  if (Rf_isNull(names)) {
    throw std::invalid_argument(owner + " has no names: it must be a named list, with " + kind +
                                " '" + name + "'");
  }
  // Names marked Latin-1 (read.csv(..., encoding = "latin1")) are compared, and shown, in
  // UTF-8 as `name` is.
  const Rcpp::CharacterVector utf8 = utf8_names(names);
  const R_xlen_t n = utf8.size();
  std::vector<std::size_t> at;
  for (R_xlen_t i = 0; i < n; ++i) {
    if (name == CHAR(STRING_ELT(utf8, i))) at.push_back(static_cast<std::size_t>(i) + 1);
  }
  // R's `[[` would take the first; the others would be ignored without a word.
  if (at.size() > 1) {
    throw std::invalid_argument(owner + " has " + kind + " '" + name + "' more than once (" +
                                kind + "s " + positions_text(at) + "): give each " + kind +
                                " its own name");
  }
  if (at.size() == 1) return VECTOR_ELT(l, static_cast<R_xlen_t>(at[0] - 1));
  // The names it has, so that a misspelt one shows; a few are enough. A byte-order mark
  // that a file's reader left in a name would not show, nor would bytes that are not UTF-8.
  std::string has;
  constexpr R_xlen_t shown = 10;
  for (R_xlen_t i = 0; i < n && i < shown; ++i) {
    const SEXP c = STRING_ELT(utf8, i);
    has += (i ? ", '" : "'") +
           shown_text(std::string_view(CHAR(c), static_cast<std::size_t>(LENGTH(c)))) + "'";
  }
  if (n > shown) has += ", ...";
  throw std::invalid_argument(owner + " has no " + kind + " '" + name + "' (its " + kind +
                              "s: " + (n ? has : "none") + ")");
}

std::string as_text(SEXP x, const char* name) {
  if (!reads_as_texts(x)) refuse(argument(name), "a single text", x);
  need_single(x, name);
  const Rcpp::CharacterVector v =
      utf8_texts(x, [name](R_xlen_t) { return argument(name); }, false);
  // NA would read as the text "NA": a file of that name, a separator 'N'.
  if (STRING_ELT(v, 0) == NA_STRING) {
    throw std::invalid_argument(argument(name) + " is NA: give a text (\"\" where none is meant)");
  }
  return Rcpp::as<std::string>(v);
}

std::string as_file_name(SEXP x, const char* name) {
  // A number would name a file "0" without a word: a file name is written as text.
  if (reads_as_texts(x) && TYPEOF(x) != STRSXP) {
    refuse(argument(name), "a single text (a file name)", x);
  }
  const std::string given = as_text(x, name);
  if (given.empty() || given[0] != '~') return given;
  return R_ExpandFileName(given.c_str());
}

std::string as_separator(SEXP x, const char* name) {
  std::string sep = as_text(x, name);
  if (!sep.empty() && static_cast<unsigned char>(sep[0]) >= 0x80) {
    throw std::invalid_argument(argument(name) + " must start with a one-byte character, not '" +
                                sep + "'");
  }
  return sep;
}

std::string as_path_separator(SEXP x, const char* name) {
  std::string sep = as_separator(x, name);
  if (sep.size() <= 1) return sep;
  const std::size_t first = sep.find_first_not_of(' ');
  const std::size_t last = sep.find_last_not_of(' ');
  // " > " means ">": the blanks around channel names go anyway.
  const bool one_in_blanks = first != std::string::npos && first == last;
  const std::string use = one_in_blanks ? sep.substr(first, 1) : ">";
  throw std::invalid_argument(
      argument(name) + " must be one character, not '" + sep + "': paths are split on a " +
      "single character; use \"" + use + "\"" +
      (one_in_blanks ? " (blanks around channel names are trimmed)"
                     : ", writing the paths with it, or another that no channel name holds"));
}

std::vector<std::string> as_texts(SEXP x, const std::string& what) {
  need_texts(x, what);
  return copy_texts(utf8_texts(x, element_of(what)));
}

std::vector<double> as_doubles(SEXP x, const char* name) {
  const Rcpp::NumericVector v = numbers_of(x, name);
  return std::vector<double>(v.begin(), v.end());
}

std::vector<double> as_chances(SEXP x, const char* name) {
  std::vector<double> out = as_doubles(x, name);
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (!(out[i] >= 0 && out[i] <= 1)) {
      throw std::invalid_argument(argument(name) + " element " + std::to_string(i + 1) +
                                  " must be a chance from 0 to 1, not " + shown_number(out[i]));
    }
  }
  return out;
}

str_text_ids as_text_ids(SEXP x, const std::string& what, intern_table* texts) {
  need_texts(x, what);
  const Rcpp::CharacterVector v = utf8_texts(x, element_of(what));
  const R_xlen_t n = v.size();
  str_text_ids out;
  out.ids.resize(static_cast<std::size_t>(n));
  // R keeps one copy of each string, so a string seen before is found by its address.
  struct seen {
    SEXP c = nullptr;
    std::uint32_t id = 0;
  };
  seen cache[256];
  bool has_na = false;
  const SEXP* p = STRING_PTR_RO(v);
  for (R_xlen_t i = 0; i < n; ++i) {
    if (i % stop_poll_paths == 0) throw_if_stopped();
    const SEXP c = p[i];
    seen& s = cache[(reinterpret_cast<std::uintptr_t>(c) >> 4) & 255];
    if (s.c != c) {
      has_na = has_na || c == NA_STRING;
      s = {c, texts->id(std::string_view(CHAR(c), static_cast<std::size_t>(LENGTH(c))))};
    }
    out.ids[static_cast<std::size_t>(i)] = s.id;
  }
  out.as_is = static_cast<SEXP>(v) == x && ATTRIB(x) == R_NilValue && !has_na;
  return out;
}

namespace {

// A longer column would have its last values dropped without a word.
void check_length(R_xlen_t len, std::size_t rows, const std::string& name,
                  const std::string& path) {
  if (static_cast<std::size_t>(len) != rows) {
    throw std::invalid_argument("column '" + name + "' has length " + std::to_string(len) +
                                " and the path column '" + path + "' length " +
                                std::to_string(rows) + ": give every column one value per path");
  }
}

std::string row_text(const std::string& name, std::size_t i) {
  return "column '" + name + "' row " + std::to_string(i + 1);
}

[[noreturn]] void bad_count(const std::string& where, double x) {
  if (!std::isfinite(x)) throw std::invalid_argument(where + " is NA, NaN or infinite");
  throw std::invalid_argument(where + " holds " + number_text(x) +
                              ", not a count from 0 to 4294967295");
}

// where(i) names element i in an error.
template <class Where>
void read_counts(const double* v, std::size_t n, Where where, std::uint32_t* out) {
  for (std::size_t i = 0; i < n; ++i) {
    const double d = v[i];
    if (!(d >= 0 && d < 4294967296.0)) bad_count(where(i), d);
    out[i] = static_cast<std::uint32_t>(d);  // drops a fraction
  }
}

std::vector<std::uint32_t> take_counts(const Rcpp::List& df, const std::string& name,
                                       std::size_t rows, const std::string& path) {
  const SEXP x = named_element(df, name, "the data frame", true);
  need_numbers(x, "column '" + name + "'");
  std::vector<std::uint32_t> out;
  reserve_large(out, rows);
  // Integer columns are read as they are, not copied into doubles first.
  if (TYPEOF(x) == INTSXP) {
    check_length(Rf_xlength(x), rows, name, path);
    const int* v = INTEGER(x);
    for (std::size_t i = 0; i < rows; ++i) {
      if (v[i] < 0) bad_count(row_text(name, i), v[i] == NA_INTEGER ? NA_REAL : v[i]);
      out.push_back(static_cast<std::uint32_t>(v[i]));
    }
    return out;
  }
  const Rcpp::NumericVector col(x);
  check_length(col.size(), rows, name, path);
  out.resize(rows);
  read_counts(col.begin(), rows, [&](std::size_t i) { return row_text(name, i); }, out.data());
  return out;
}

}  // namespace

// One pass over the column in the usual case: every text already readable, viewed in place.
// Otherwise R converts the column to UTF-8 first, and the views point into its copy.
void take_path_texts(const Rcpp::List& df, const std::string& name, str_path_columns* out) {
  const SEXP column = named_element(df, name, "the data frame", true);
  need_texts(column, "column '" + name + "'");
  out->path_column = Rcpp::CharacterVector(column);
  const std::size_t n = static_cast<std::size_t>(out->path_column.size());
  out->paths.resize(n);
  const SEXP* texts = STRING_PTR_RO(out->path_column);
  bool translate = false;
  for (std::size_t i = 0; i < n; ++i) {
    if (i + 8 < n) prefetch(texts[i + 8]);
    SEXP c = texts[i];
    if (c == NA_STRING) throw std::invalid_argument(row_text(name, i) + " is NA");
    // Every text is checked before any is translated: a translation hides bad bytes.
    if (needs_translation(c, [&] { return row_text(name, i); })) translate = true;
    out->paths[i] = std::string_view(CHAR(c), static_cast<std::size_t>(LENGTH(c)));
  }
  if (!translate) return;
  out->path_column = translated(out->path_column);
  texts = STRING_PTR_RO(out->path_column);
  for (std::size_t i = 0; i < n; ++i) {
    out->paths[i] = std::string_view(CHAR(texts[i]), static_cast<std::size_t>(LENGTH(texts[i])));
  }
}

str_path_columns take_path_columns(const Rcpp::List& df, const path_table_columns& cols) {
  str_path_columns out;
  take_path_texts(df, cols.path, &out);
  const std::size_t rows = out.paths.size();
  out.convs = take_counts(df, cols.conv, rows, cols.path);
  if (!cols.value.empty()) {
    const SEXP x = named_element(df, cols.value, "the data frame", true);
    need_numbers(x, "column '" + cols.value + "'");
    const Rcpp::NumericVector col(x);
    check_length(col.size(), rows, cols.value, cols.path);
    out.value_column = cols.value;
    reserve_large(out.values, rows);
    out.values.insert(out.values.end(), col.begin(), col.begin() + static_cast<R_xlen_t>(rows));
  }
  if (!cols.nulls.empty()) out.nulls = take_counts(df, cols.nulls, rows, cols.path);
  return out;
}

bool as_switch(SEXP x, const char* name, bool strict) {
  // Read as a double: as an int, R would warn of 5e9 before the refusal.
  const double v = as_double(x, name);
  if (strict && !(v > -1 && v < 2)) {
    throw std::invalid_argument(std::string(name) + " must be 0 or 1, not " + shown_number(v));
  }
  return std::isnan(v) || std::trunc(v) != 0;
}

bool as_file_flag(SEXP x, bool strict) { return as_switch(x, "from_file", strict); }

Rcpp::List take_table_args(path_table_source* s, SEXP from_file, SEXP file, SEXP df,
                           SEXP col_path, SEXP col_conv, SEXP col_value,
                           bool strict_file_flag) {
  s->from_file = as_file_flag(from_file, strict_file_flag);
  s->file = as_file_name(file, "file");
  Rcpp::List frame(df);
  s->col_path = as_text(col_path, "col_path");
  s->col_conv = as_text(col_conv, "col_conv");
  s->col_value = as_text(col_value, "col_value");
  return frame;
}

str_path_columns take_table_columns(const Rcpp::List& df, const path_table_source& s,
                                    bool nulls_before_value) {
  if (s.from_file) return {};
  return take_path_columns(df, {s.col_path, s.col_conv, s.col_value, s.col_null,
                                nulls_before_value});
}

std::vector<std::uint32_t> as_counts(SEXP x, const char* name) {
  const Rcpp::NumericVector v = numbers_of(x, name);
  std::vector<std::uint32_t> out(static_cast<std::size_t>(v.size()));
  read_counts(v.begin(), out.size(), [&](std::size_t i) {
    return argument(name) + " element " + std::to_string(i + 1);
  }, out.data());
  return out;
}

Rcpp::NumericMatrix as_numeric_matrix(SEXP x, const char* name) {
  refuse_coded_numbers(x, argument(name));
  if (!reads_as_numbers(x) || !Rf_isMatrix(x)) refuse(argument(name), "a numeric matrix", x);
  return Rcpp::NumericMatrix(x);
}

arma::Mat<std::uint32_t> as_count_matrix(SEXP x, const char* name) {
  const Rcpp::NumericMatrix m = as_numeric_matrix(x, name);
  const auto rows = static_cast<std::size_t>(m.nrow());
  arma::Mat<std::uint32_t> out(rows, static_cast<arma::uword>(m.ncol()));
  read_counts(m.begin(), out.n_elem, [&](std::size_t i) {
    return argument(name) + " row " + std::to_string(i % rows + 1) +
           " column " + std::to_string(i / rows + 1);
  }, out.memptr());
  return out;
}
