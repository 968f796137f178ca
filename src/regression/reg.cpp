#include "regression/reg.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "regression/optim.h"

namespace {

// |y_i - prediction_i| / m for the `len` rows from r0. Each prediction adds its terms in
// coefficient order, as a row-by-row loop would, though the columns are read one at a time.
template <arma::uword len>
void abs_residuals(const arma::mat& D, const double* b, arma::uword q, arma::uword r0,
                   double m, double* out) {
  for (arma::uword r = 0; r < len; ++r) out[r] = 0.0;
  for (arma::uword j = 0; j < q; ++j) {
    const double bj = b[j];
    const double* col = D.colptr(j + 1) + r0;
    for (arma::uword r = 0; r < len; ++r) out[r] += bj * col[r];
  }
  const double* y = D.colptr(0) + r0;
  for (arma::uword r = 0; r < len; ++r) out[r] = std::abs(y[r] - out[r]) / m;
}

// Least squares through centred, unit-length columns: the intercept column (a constant
// one) is taken out by centring, so a series far from zero or in large units costs no
// precision, and a column that duplicates another or is constant gets the coefficient 0
// of the minimum-norm solution instead of an arbitrary one.
arma::vec centred_least_squares(const arma::mat& X, const arma::vec& y) {
  const arma::uword p = X.n_cols;
  arma::uword intercept = p;
  for (arma::uword j = 0; j < p && intercept == p; ++j) {
    const double first = X(0, j);
    if (first != 0 && arma::all(X.col(j) == first)) intercept = j;
  }
  arma::rowvec x_mean(p, arma::fill::zeros);
  double y_mean = 0;
  if (intercept < p) {
    x_mean = arma::mean(X, 0);
    y_mean = arma::mean(y);
  }
  arma::mat Xc = X.each_row() - x_mean;
  arma::rowvec scale(p);
  for (arma::uword j = 0; j < p; ++j) {
    const double s = arma::norm(Xc.col(j));
    scale[j] = s > 0 && std::isfinite(s) ? s : 1.0;
  }
  Xc.each_row() /= scale;
  arma::vec beta = arma::solve(Xc, arma::vec(y - y_mean));
  beta /= scale.t();
  if (intercept < p) {
    beta[intercept] = 0;
    beta[intercept] = (y_mean - arma::dot(x_mean, beta)) / X(0, intercept);
  }
  return beta;
}

// The normal equations as before wherever Armadillo solves them directly. Where it would
// settle for an approximate solution instead (a design far from zero, in large units, or
// with dependent columns), that solution has lost every digit: fit the design itself.
arma::vec least_squares(const arma::mat& X, const arma::vec& y) {
  const arma::mat XtX = X.t() * X;
  const arma::vec Xty = X.t() * y;
  if (X.n_rows == 0 || !XtX.is_finite() || !Xty.is_finite()) return arma::solve(XtX, Xty);
  arma::vec beta;
  if (arma::solve(beta, XtX, Xty, arma::solve_opts::no_approx)) return beta;
  return centred_least_squares(X, y);
}

}  // namespace

double f_loss_function(const arma::Col<double>& b, arma::Col<double>* /*grad*/, void* data) {
  // Called 200,400 times per least-absolute-error fit: the design is read in place, by
  // columns and in blocks of a fixed size that the compiler can vectorise. The loss still
  // adds the rows one by one in row order.
  const arma::mat& D = static_cast<const str_input*>(data)->complete;
  const arma::uword rows = D.n_rows;
  const arma::uword q = b.n_elem;
  if (rows == 0) return 0.0;
  if (q + 1 > D.n_cols) throw std::out_of_range("Mat::operator(): index out of bounds");
  const double m = static_cast<double>(static_cast<std::uint32_t>(rows));

  constexpr arma::uword block = 64;
  double terms[block];
  double loss = 0.0;
  arma::uword r0 = 0;
  for (; r0 + block <= rows; r0 += block) {
    abs_residuals<block>(D, b.memptr(), q, r0, m, terms);
    for (arma::uword r = 0; r < block; ++r) loss += terms[r];
  }
  for (; r0 < rows; ++r0) {
    abs_residuals<1>(D, b.memptr(), q, r0, m, terms);
    loss += terms[0];
  }
  return loss;
}

regression_loss loss_of_text(const std::string& loss) {
  return loss == "MAE" ? loss_least_absolute : loss_least_squares;
}

str_output_reg reg(str_input* input, regression_loss loss) {
  const arma::mat& complete = input->complete;
  // The target first, so that a matrix without columns fails on it.
  const arma::vec y = complete.col(0);
  const arma::mat X = complete.cols(1, complete.n_cols - 1);
  arma::vec beta;
  try {
    beta = least_squares(X, y);
  } catch (const std::runtime_error&) {
    // Armadillo's "solve(): solution not found" names neither the fit nor the cause.
    throw std::invalid_argument(
        "the least-squares fit of " + std::to_string(X.n_cols) + " terms on " +
        std::to_string(X.n_rows) + " complete rows could not be solved: the sums of squares "
        "and products of its columns are not finite numbers; rescale X's columns nearer each "
        "other's units");
  }
  if (loss == loss_least_absolute) optim::internal::de_impl(beta, f_loss_function, input, nullptr);

  str_output_reg out;
  out.y_train = y;
  out.fitted_train = X * beta;
  out.resid_train = y - out.fitted_train;
  const arma::mat& design = input->design;
  out.pred_all = design.cols(1, design.n_cols - 1) * beta;
  out.resid_all = design.col(0) - out.pred_all;
  out.beta = beta;
  return out;
}
