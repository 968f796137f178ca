// Copies between Rcpp objects and Armadillo objects. Each copies element by element, so
// no result refers to R memory. R's coercions and Rcpp's element access throw Rcpp
// exceptions, and ragged nested input std::invalid_argument; the entry frame reports both.
// regpred_R uses the matrix and field conversions; no entry point calls
// conv_rcpp_mat_to_arma_mat or trunc_to_i64.
#ifndef QUORVEX_BRIDGE_CONVERT_H
#define QUORVEX_BRIDGE_CONVERT_H

#include <Rcpp.h>

#include <cstdint>

#include "util/arma.h"

/// The same values in the same places; the result carries "dim".
Rcpp::NumericMatrix arma_mat_to_R_mat(const arma::mat* m);

/// A list of f->n_rows lists of f->n_cols numeric vectors, element j of list i holding field
/// element (i, j). No names.
Rcpp::List arma_fie_vec_to_R_List2_vec(const arma::field<arma::vec>* f);

/// The same values; the length is taken modulo 2^32.
arma::vec R_vec_to_arma_vec(const Rcpp::NumericVector* v);

/// Field element (i, j) = element j of list i, coerced to double; as many columns as the
/// first inner list has elements, further elements of longer lists are ignored. An empty
/// list, or an inner list shorter than the first, throws std::invalid_argument.
arma::field<arma::vec> R_List2_vec_to_arma_fie_vec(Rcpp::List l);

/// x truncated toward zero to a 64-bit integer; NaN and values beyond the 64-bit range give
/// the smallest 64-bit integer, as the processor's conversion does.
std::int64_t trunc_to_i64(double x);

/// Resizes `to` to the shape of `from` and fills it with each value truncated toward zero
/// to a 64-bit integer and cut to T (for std::uint32_t the low 32 bits, so -1 gives
/// 4294967295). Throws Rcpp::not_a_matrix when `from` has no "dim".
template <class T>
void conv_rcpp_mat_to_arma_mat(const Rcpp::NumericMatrix* from, arma::Mat<T>* to) {
  if (!Rf_isMatrix(*from)) throw Rcpp::not_a_matrix();
  const arma::uword rows = static_cast<arma::uword>(from->nrow());
  const arma::uword cols = static_cast<arma::uword>(from->ncol());
  to->set_size(rows, cols);
  const double* values = from->begin();
  for (arma::uword k = 0; k < rows * cols; ++k) {
    (*to)(k) = static_cast<T>(trunc_to_i64(values[k]));
  }
}

#endif
