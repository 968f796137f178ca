// Test-only wrappers that let the R tests call the Rcpp conversions directly, with inputs
// no entry point gives them: regpred_R uses the matrix and field conversions, and no entry
// point uses conv_rcpp_mat_to_arma_mat. Built into its own shared object (make shim);
// registers nothing.
#include <Rcpp.h>

#include <cstdint>

#include "bridge/convert.h"

// R matrix -> arma::mat (copied here) -> arma_mat_to_R_mat.
extern "C" SEXP shim_mat_to_R(SEXP x_) {
  BEGIN_RCPP
  const Rcpp::NumericMatrix x(x_);
  const arma::mat m(x.begin(), static_cast<arma::uword>(x.nrow()),
                    static_cast<arma::uword>(x.ncol()));
  return arma_mat_to_R_mat(&m);
  END_RCPP
}

// A rows x cols field whose element (i, j) holds j + 1 values, each 10 (i + 1) + j + 1.
extern "C" SEXP shim_field_to_R(SEXP rows_, SEXP cols_) {
  BEGIN_RCPP
  const int rows = Rcpp::as<int>(rows_);
  const int cols = Rcpp::as<int>(cols_);
  arma::field<arma::vec> f(static_cast<arma::uword>(rows), static_cast<arma::uword>(cols));
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < cols; ++j) {
      f(static_cast<arma::uword>(i), static_cast<arma::uword>(j)) =
          arma::vec(static_cast<arma::uword>(j + 1), arma::fill::value(10.0 * (i + 1) + j + 1));
    }
  }
  return arma_fie_vec_to_R_List2_vec(&f);
  END_RCPP
}

// R vector -> R_vec_to_arma_vec -> R vector.
extern "C" SEXP shim_vec(SEXP x_) {
  BEGIN_RCPP
  const Rcpp::NumericVector x(x_);
  const arma::vec v = R_vec_to_arma_vec(&x);
  return Rcpp::NumericVector(v.begin(), v.end());
  END_RCPP
}

// List of lists -> R_List2_vec_to_arma_fie_vec -> arma_fie_vec_to_R_List2_vec.
extern "C" SEXP shim_list_field_list(SEXP x_) {
  BEGIN_RCPP
  const arma::field<arma::vec> f = R_List2_vec_to_arma_fie_vec(Rcpp::List(x_));
  return arma_fie_vec_to_R_List2_vec(&f);
  END_RCPP
}

// R matrix -> conv_rcpp_mat_to_arma_mat<std::uint32_t> -> R matrix of the same numbers.
extern "C" SEXP shim_u32_mat(SEXP x_) {
  BEGIN_RCPP
  const Rcpp::NumericMatrix x(x_);
  arma::Mat<std::uint32_t> u(3, 3);  // resized by the conversion
  conv_rcpp_mat_to_arma_mat<std::uint32_t>(&x, &u);
  const arma::mat m = arma::conv_to<arma::mat>::from(u);
  return arma_mat_to_R_mat(&m);
  END_RCPP
}
