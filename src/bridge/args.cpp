#include "bridge/args.h"

#include <clocale>
#include <cmath>
#include <stdexcept>

void use_c_numeric_locale() { std::setlocale(LC_NUMERIC, "C"); }

std::uint32_t u32_from_double(double x) {
  // fmod is exact, so this equals the low 32 bits of the truncated 64-bit integer
  // without the undefined behaviour of casting a double beyond 2^63.
  double r = std::fmod(std::trunc(x), 4294967296.0);
  if (r < 0) r += 4294967296.0;
  return static_cast<std::uint32_t>(r);
}

int as_int(SEXP x) { return Rcpp::as<int>(Rcpp::NumericVector(x)); }

double as_double(SEXP x) { return Rcpp::as<double>(Rcpp::NumericVector(x)); }

std::uint32_t as_u32(SEXP x) {
  const Rcpp::NumericVector v(x);
  if (v.size() != 1) {
    throw Rcpp::not_compatible("Expecting a single value: [extent=%i].", static_cast<int>(v.size()));
  }
  return u32_from_double(v[0]);
}

std::string as_text(SEXP x) { return Rcpp::as<std::string>(Rcpp::CharacterVector(x)); }

// as<std::vector<std::string>> alone rejects factors and numbers; coerce to text first.
std::vector<std::string> as_texts(SEXP x) {
  return Rcpp::as<std::vector<std::string>>(Rcpp::CharacterVector(x));
}

namespace {

void check_length(R_xlen_t len, std::size_t rows, const std::string& name) {
  if (static_cast<std::size_t>(len) < rows) {
    throw std::invalid_argument("column '" + name + "' is shorter than the path column");
  }
}

std::vector<std::uint32_t> take_counts(const Rcpp::List& df, const std::string& name,
                                       std::size_t rows) {
  const Rcpp::NumericVector col(df[name]);
  check_length(col.size(), rows, name);
  std::vector<std::uint32_t> out(rows);
  for (std::size_t i = 0; i < rows; ++i) {
    const double x = col[static_cast<R_xlen_t>(i)];
    if (!std::isfinite(x)) {
      throw std::invalid_argument("column '" + name + "' holds NA, NaN or infinite values");
    }
    out[i] = u32_from_double(x);
  }
  return out;
}

}  // namespace

str_path_columns take_path_columns(const Rcpp::List& df, const path_table_columns& cols) {
  str_path_columns out;
  out.paths = as_texts(df[cols.path]);
  const std::size_t rows = out.paths.size();
  out.convs = take_counts(df, cols.conv, rows);
  if (!cols.value.empty()) {
    const Rcpp::NumericVector col(df[cols.value]);
    check_length(col.size(), rows, cols.value);
    out.values.assign(col.begin(), col.begin() + static_cast<R_xlen_t>(rows));
  }
  if (!cols.nulls.empty()) out.nulls = take_counts(df, cols.nulls, rows);
  return out;
}

Rcpp::List take_table_args(str_table_settings* s, SEXP from_file, SEXP file, SEXP df,
                           SEXP col_path, SEXP col_conv, SEXP col_value) {
  s->from_file = as_int(from_file);
  s->file = as_text(file);
  Rcpp::List frame(df);
  s->col_path = as_text(col_path);
  s->col_conv = as_text(col_conv);
  s->col_value = as_text(col_value);
  return frame;
}

str_path_columns take_table_columns(const Rcpp::List& df, const str_table_settings& s,
                                    bool nulls_before_value) {
  if (s.from_file != 0) return {};
  return take_path_columns(df, {s.col_path, s.col_conv, s.col_value, s.col_null,
                                nulls_before_value});
}
