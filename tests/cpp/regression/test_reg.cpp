#include "regression/reg.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>

#include "support/expect_throw.h"
#include "support/stop_switch.h"
#include "util/stop.h"

namespace {

const double nan = std::numeric_limits<double>::quiet_NaN();

// Target = 1.5 x1 - 2 x2 + 0.5 x3 + noise, all rows complete.
arma::mat noisy_data(arma::uword rows) {
  std::mt19937 rng(42);
  std::normal_distribution<double> normal(0.0, 1.0);
  arma::mat data(rows, 4);
  for (arma::uword i = 0; i < rows; ++i) {
    for (arma::uword j = 1; j < 4; ++j) data(i, j) = normal(rng);
    data(i, 0) = 1.5 * data(i, 1) - 2.0 * data(i, 2) + 0.5 * data(i, 3) + 0.3 * normal(rng);
  }
  return data;
}

double mean_abs_residual(str_input& in, const arma::vec& beta) {
  return f_loss_function(beta, nullptr, &in);
}

TEST(Reg, AnyLossButMAEIsLeastSquares) {
  arma::mat data = noisy_data(40);
  str_input in = data_preparation(&data, {});
  const arma::vec y = data.col(0);
  const arma::mat X = data.cols(1, 3);
  arma::mat Q, R;
  ASSERT_TRUE(arma::qr_econ(Q, R, X));
  const arma::vec by_qr = arma::solve(arma::trimatu(R), Q.t() * y);
  for (const char* loss : {"LS", "", "mae", "MAE ", "OLS"}) {
    SCOPED_TRACE(loss);
    const str_output_reg fit = reg(&in, loss_of_text(loss));
    ASSERT_EQ(fit.beta.n_elem, 3u);
    EXPECT_TRUE(arma::approx_equal(fit.beta, by_qr, "absdiff", 1e-10));
    EXPECT_TRUE(arma::approx_equal(fit.y_train, y, "absdiff", 0.0));
    EXPECT_TRUE(arma::approx_equal(fit.fitted_train, X * fit.beta, "absdiff", 1e-12));
    EXPECT_TRUE(arma::approx_equal(fit.resid_train, y - fit.fitted_train, "absdiff", 0.0));
    // Every row complete: the all-row series are the training ones.
    EXPECT_TRUE(arma::approx_equal(fit.pred_all, fit.fitted_train, "absdiff", 0.0));
    EXPECT_TRUE(arma::approx_equal(fit.resid_all, fit.resid_train, "absdiff", 0.0));
  }
}

// The same regression with the target and regressors in other units or far from zero: the
// slopes, and the intercept in those units, come out as they should, where the normal
// equations lose every digit.
TEST(Reg, LeastSquaresHoldsInAnyUnitsAndAtAnyLevel) {
  const arma::mat base = noisy_data(60);
  arma::mat plain = arma::join_rows(base, arma::vec(60, arma::fill::ones));
  str_input in = data_preparation(&plain, {});
  const arma::vec want = reg(&in, loss_least_squares).beta;
  struct Case { double scale, shift; };
  for (const Case c : {Case{1e7, 0}, Case{1e-7, 0}, Case{1, 1e9}, Case{1e7, 1e9}}) {
    SCOPED_TRACE(std::to_string(c.scale) + " " + std::to_string(c.shift));
    arma::mat moved = plain;
    moved.cols(0, 3) = moved.cols(0, 3) * c.scale + c.shift;
    str_input in_moved = data_preparation(&moved, {});
    const str_output_reg fit = reg(&in_moved, loss_least_squares);
    ASSERT_EQ(fit.beta.n_elem, 4u);
    EXPECT_TRUE(arma::approx_equal(fit.beta.head(3), want.head(3), "reldiff", 1e-6)) << fit.beta;
    // y + shift = scale-free slopes, so the intercept takes shift (1 - their sum).
    const double intercept = c.scale * want[3] + c.shift * (1 - arma::accu(want.head(3)));
    EXPECT_NEAR(fit.beta[3], intercept, 1e-6 * std::max(std::abs(intercept), c.scale));
    EXPECT_TRUE(arma::approx_equal(fit.resid_train / c.scale,
                                   reg(&in, loss_least_squares).resid_train, "absdiff", 1e-5));
  }
}

// A column given twice (or a constant beside the intercept) leaves the fit of the others as
// it was: the duplicate gets no weight of its own, the fitted values do not change.
TEST(Reg, ADependentColumnLeavesTheFitAsItWas) {
  const arma::mat base = noisy_data(60);
  arma::mat plain = arma::join_rows(base, arma::vec(60, arma::fill::ones));
  str_input in = data_preparation(&plain, {});
  const str_output_reg want = reg(&in, loss_least_squares);
  for (const double scale : {1.0, 0.0}) {
    SCOPED_TRACE(scale);
    arma::mat wider = arma::join_rows(plain, scale * plain.col(1) + 2);
    str_input in_wider = data_preparation(&wider, {});
    const str_output_reg fit = reg(&in_wider, loss_least_squares);
    EXPECT_TRUE(fit.beta.is_finite());
    EXPECT_TRUE(arma::approx_equal(fit.fitted_train, want.fitted_train, "absdiff", 1e-9));
  }
}

TEST(Reg, RowsWithMissingValuesArePredictedWhereTheirRegressorsAre) {
  // Two coefficients solved by hand: y = 2 x1 + 3 x2 exactly on the complete rows.
  arma::mat data = {{5, 1, 1}, {7, 2, 1}, {8, 1, 2}, {13, 2, 3}, {nan, 4, 1}, {9, nan, 1}};
  str_input in = data_preparation(&data, {});
  const str_output_reg fit = reg(&in, loss_least_squares);
  ASSERT_EQ(fit.beta.n_elem, 2u);
  EXPECT_NEAR(fit.beta[0], 2.0, 1e-12);
  EXPECT_NEAR(fit.beta[1], 3.0, 1e-12);
  EXPECT_EQ(fit.y_train.n_elem, 4u);
  ASSERT_EQ(fit.pred_all.n_elem, 6u);
  EXPECT_NEAR(fit.pred_all[4], 11.0, 1e-12);  // missing target, regressors present
  EXPECT_TRUE(std::isnan(fit.resid_all[4]));
  EXPECT_TRUE(std::isnan(fit.pred_all[5]));  // missing regressor
  EXPECT_TRUE(std::isnan(fit.resid_all[5]));
}

// y = 1 + 2 x on 17 of 20 rows, three gross outliers: least squares is pulled away, the
// least-absolute-error line goes through the 17 rows.
TEST(Reg, MAEFindsTheLeastAbsoluteDeviationLine) {
  arma::mat data(20, 3);
  for (arma::uword i = 0; i < 20; ++i) {
    const double x = double(i + 1);
    data(i, 0) = 1.0 + 2.0 * x;
    data(i, 1) = 1.0;
    data(i, 2) = x;
  }
  data(2, 0) += 40;
  data(9, 0) += 60;
  data(16, 0) -= 50;
  str_input in = data_preparation(&data, {});
  std::srand(17);
  const str_output_reg ls = reg(&in, loss_least_squares);
  const str_output_reg lad = reg(&in, loss_least_absolute);
  EXPECT_GT(arma::abs(ls.beta - arma::vec{1.0, 2.0}).max(), 0.05);
  EXPECT_NEAR(lad.beta[0], 1.0, 1e-4);
  EXPECT_NEAR(lad.beta[1], 2.0, 1e-4);
  EXPECT_LE(mean_abs_residual(in, lad.beta), mean_abs_residual(in, ls.beta));
  EXPECT_NEAR(mean_abs_residual(in, lad.beta), 150.0 / 20, 1e-3);
  EXPECT_TRUE(arma::approx_equal(lad.resid_train, in.complete.col(0) - lad.fitted_train,
                                 "absdiff", 0.0));

  // On the noisy problem the minimiser's result does no worse than its start either.
  arma::mat noisy = noisy_data(60);
  str_input noisy_in = data_preparation(&noisy, {});
  std::srand(18);
  EXPECT_LE(mean_abs_residual(noisy_in, reg(&noisy_in, loss_least_absolute).beta),
            mean_abs_residual(noisy_in, reg(&noisy_in, loss_least_squares).beta));
}

TEST(Reg, TooFewColumnsFailWithArmadillosChecks) {
  str_input in;
  in.complete = arma::mat(3, 1, arma::fill::ones);
  in.design = in.complete;
  expect_throw_what<std::out_of_range>(
      [&] { reg(&in, loss_least_squares); }, "Mat::cols(): indices out of bounds or incorrectly used");
  in.complete = arma::mat(3, 0);
  expect_throw_what<std::out_of_range>([&] { reg(&in, loss_least_squares); },
                                       "Mat::col(): index out of bounds");
}

TEST(Reg, MAEFitStopsWhenAsked) {
  stop_switch_reset reset;
  arma::mat data = noisy_data(20);
  str_input in = data_preparation(&data, {});
  set_stop_after(2);
  EXPECT_THROW(reg(&in, loss_least_absolute), interrupted_error);
  EXPECT_EQ(stop_polls(), 3);
}

TEST(LossFunction, MeanAbsoluteResidualOverTheCompleteRows) {
  str_input in;
  in.complete = {{3, 1, 1}, {1, 2, 0}, {-2, 0, 1}};
  // Predictions 3, 2, 2.
  EXPECT_DOUBLE_EQ(f_loss_function({1.0, 2.0}, nullptr, &in), 0.0 / 3 + 1.0 / 3 + 4.0 / 3);
  EXPECT_DOUBLE_EQ(f_loss_function({0.0, 0.0}, nullptr, &in), 2.0);  // mean |target|
  EXPECT_DOUBLE_EQ(f_loss_function({1.0}, nullptr, &in), 2.0 / 3 + 1.0 / 3 + 2.0 / 3);
  expect_throw_what<std::out_of_range>([&] { f_loss_function({1, 2, 3}, nullptr, &in); },
                                       "Mat::operator(): index out of bounds");
  in.complete = arma::mat(0, 3);
  EXPECT_EQ(f_loss_function({1, 2, 3, 4}, nullptr, &in), 0.0);
}

// The sum runs row by row and, in each row, term by term in coefficient order, whatever
// the number of rows.
TEST(LossFunction, SumsInRowOrder) {
  std::mt19937 rng(9);
  std::uniform_real_distribution<double> spread(-6.0, 6.0);
  for (const arma::uword rows : {1u, 63u, 64u, 150u}) {
    SCOPED_TRACE(rows);
    str_input in;
    in.complete.set_size(rows, 5);
    for (double& v : in.complete) v = std::pow(10.0, spread(rng)) * (spread(rng) > 0 ? 1 : -1);
    const arma::vec b = {0.3, -1.7e3, 2.5e-4, 11.0};
    double want = 0.0;
    for (arma::uword i = 0; i < rows; ++i) {
      double prediction = 0.0;
      for (arma::uword j = 0; j < b.n_elem; ++j) prediction += b[j] * in.complete(i, j + 1);
      want += std::abs(in.complete(i, 0) - prediction) / double(rows);
    }
    EXPECT_EQ(f_loss_function(b, nullptr, &in), want);
  }
}

TEST(Reg, AnUnsolvableSystemNamesTheFitAndTheCause) {
  // Sums of squares past the largest double: Armadillo's bare "solution not found" is
  // replaced by a message saying what could not be solved and what to change.
  str_input in;
  in.complete = {{1, 1e200}, {2, -1e200}, {3, 1e200}};
  in.design = in.complete;
  expect_throw_what<std::invalid_argument>(
      [&] { reg(&in, loss_least_squares); },
      "the least-squares fit of 1 terms on 3 complete rows could not be solved: the sums of "
      "squares and products of its columns are not finite numbers; rescale X's columns nearer "
      "each other's units");
}

}  // namespace
