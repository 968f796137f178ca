/*
 * Builds R numeric matrices and two-level lists of numeric vectors from Armadillo matrices and
 * fields, and builds fields back from such lists, copying every value. The list reader takes its
 * column count from the first inner list and checks each later inner list against it. trunc_to_i64
 * handles out-of-range doubles before casting.
 */
#include "bridge/convert.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

Rcpp::NumericMatrix arma_mat_to_R_mat(const arma::mat* m) {
  const int rows = static_cast<int>(m->n_rows);
  const int cols = static_cast<int>(m->n_cols);
  // Both layouts are column-major, so copying rows*cols values in order puts element (i, j) in the
  // same place.
  return Rcpp::NumericMatrix(rows, cols, m->begin());
}

Rcpp::List arma_fie_vec_to_R_List2_vec(const arma::field<arma::vec>* f) {
  Rcpp::List out(static_cast<R_xlen_t>(f->n_rows));
  for (arma::uword i = 0; i < f->n_rows; ++i) {
    Rcpp::List row(static_cast<R_xlen_t>(f->n_cols));
    for (arma::uword j = 0; j < f->n_cols; ++j) {
      const arma::vec& v = (*f)(i, j);
      row[static_cast<R_xlen_t>(j)] = Rcpp::NumericVector(v.begin(), v.end());
    }
    out[static_cast<R_xlen_t>(i)] = row;
  }
  return out;
}

arma::vec R_vec_to_arma_vec(const Rcpp::NumericVector* v) {
  const std::uint32_t n = static_cast<std::uint32_t>(v->size());
  return arma::vec(v->begin(), n);  // copies
}

arma::field<arma::vec> R_List2_vec_to_arma_fie_vec(Rcpp::List l) {
  const R_xlen_t rows = l.size();
  if (rows == 0) throw std::invalid_argument("R_List2_vec_to_arma_fie_vec: empty list");
  // If the first inner list has 3 elements and a later one has 5, only the first 3 of each are
  // read.
  const R_xlen_t cols = Rcpp::List(l[0]).size();
  arma::field<arma::vec> f(static_cast<arma::uword>(rows), static_cast<arma::uword>(cols));
  for (R_xlen_t i = 0; i < rows; ++i) {
    const Rcpp::List inner(l[i]);
    // Callers never pass ragged lists; rejecting one beats reading past its end.
    if (inner.size() < cols) {
      throw std::invalid_argument("R_List2_vec_to_arma_fie_vec: inner list " +
                                  std::to_string(i + 1) + " has " +
                                  std::to_string(inner.size()) + " elements, the first " +
                                  std::to_string(cols));
    }
    for (R_xlen_t j = 0; j < cols; ++j) {
      // Integer or logical elements are coerced to double here, before the copy.
      const Rcpp::NumericVector v(inner[j]);
      f(static_cast<arma::uword>(i), static_cast<arma::uword>(j)) = R_vec_to_arma_vec(&v);
    }
  }
  return f;
}

std::int64_t trunc_to_i64(double x) {
  // Casting such values is undefined in C++; this is what x86's cvttsd2si returns for them.
  if (!(std::fabs(x) < 9223372036854775808.0)) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(x);
}
