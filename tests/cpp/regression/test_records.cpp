/*
 * Tests data_preparation, which turns a data matrix with the target in column 0 into a str_input.
 * The str_input holds the design (the data columns, then one target column per requested lag), the
 * complete rows, their count n, the column count p, and the correlation of the complete rows. It
 * also tests performances, which scores predictions by L and L_adj over the rows where both values
 * are finite. Armadillo's own errors are expected to pass through unchanged for lags the data
 * cannot hold and for empty or mismatched input.
 */
#include "regression/records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "support/expect_throw.h"

namespace {

const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

// Equal sizes and elements, NaN matching NaN.
bool same_values(const arma::mat& a, const arma::mat& b) {
  if (a.n_rows != b.n_rows || a.n_cols != b.n_cols) return false;
  for (arma::uword i = 0; i < a.n_elem; ++i) {
    // NaN never equals itself, so NaN against NaN is accepted by hand.
    if (!(a[i] == b[i] || (std::isnan(a[i]) && std::isnan(b[i])))) return false;
  }
  return true;
}

// Target 0, 1, 4, 9, ... and a regressor 10 - t.
arma::mat ten_rows() {
  arma::mat data(10, 2);
  for (arma::uword t = 0; t < 10; ++t) {
    data(t, 0) = double(t * t);
    data(t, 1) = 10.0 - double(t);
  }
  return data;
}

TEST(DataPreparation, LagColumnsFollowTheLagListAndDropTheirFirstRows) {
  arma::mat data = ten_rows();
  // Lags 3, 0 and 1 become columns 2, 3 and 4 in that order. Lag 3 blanks rows 0 to 2, leaving 10
  // - 3 = 7 complete rows.
  const str_input in = data_preparation(&data, {3, 0, 1});
  ASSERT_EQ(in.design.n_rows, 10u);
  ASSERT_EQ(in.design.n_cols, 5u);
  EXPECT_TRUE(same_values(in.design.cols(0, 1), data));
  for (arma::uword t = 0; t < 10; ++t) {
    if (t < 3) {
      EXPECT_TRUE(std::isnan(in.design(t, 2))) << t;  // not the wrapped-around tail
    } else {
      EXPECT_EQ(in.design(t, 2), data(t - 3, 0)) << t;
    }
    EXPECT_EQ(in.design(t, 3), data(t, 0)) << t;  // lag 0 copies the target
    if (t > 0) {
      EXPECT_EQ(in.design(t, 4), data(t - 1, 0)) << t;
    }
  }
  EXPECT_TRUE(std::isnan(in.design(0, 4)));

  EXPECT_EQ(in.n, 7u);
  EXPECT_EQ(in.p, 5u);
  EXPECT_TRUE(same_values(in.complete, in.design.rows(3, 9)));
  ASSERT_EQ(in.correlation.n_rows, 5u);
  ASSERT_EQ(in.correlation.n_cols, 5u);
  // Lag 0 duplicates the target, so its correlation with column 0 is 1.
  EXPECT_NEAR(in.correlation(0, 3), 1.0, 1e-12);
  EXPECT_NEAR(in.correlation(0, 1), arma::as_scalar(arma::cor(in.complete.col(0),
                                                              in.complete.col(1))), 1e-12);
}

TEST(DataPreparation, IncompleteRowsDropOut) {
  arma::mat data = ten_rows();
  data(1, 1) = nan;
  data(4, 0) = -inf;
  data(6, 0) = 1e308;  // finite values whose sum overflows count as missing
  data(6, 1) = 1e308;
  const str_input in = data_preparation(&data, {});
  EXPECT_TRUE(same_values(in.design, data));
  // Rows 1, 4 and 6 drop out, leaving 7 of the 10 rows; the design keeps them all.
  const arma::uvec kept = {0, 2, 3, 5, 7, 8, 9};
  EXPECT_TRUE(same_values(in.complete, data.rows(kept)));
  EXPECT_EQ(in.n, 7u);
  EXPECT_EQ(in.p, 2u);
}

TEST(DataPreparation, TargetMissingEverywhereLeavesNoCompleteRow) {
  arma::mat data = ten_rows();
  data.col(0).fill(nan);
  // With or without a lag, no complete row means n is 0 and the correlation is empty.
  for (const index_col& lags : {index_col{}, index_col{2}}) {
    const str_input in = data_preparation(&data, lags);
    EXPECT_EQ(in.design.n_rows, 10u);
    EXPECT_EQ(in.complete.n_rows, 0u);
    EXPECT_TRUE(in.correlation.is_empty());
    EXPECT_EQ(in.n, 0u);
  }
}

TEST(DataPreparation, ArmadilloRefusesLagsTheDataCannotHold) {
  arma::mat data = ten_rows();
  // A lag of 10 on 10 rows is beyond what Armadillo's shift accepts, and a lag on a matrix with no
  // columns finds no target column.
  expect_throw_what<std::out_of_range>([&] { data_preparation(&data, {1, 10}); },
                                       "shift(): shift amount out of bounds");
  arma::mat no_columns(10, 0);
  expect_throw_what<std::out_of_range>([&] { data_preparation(&no_columns, {1}); },
                                       "Mat::col(): index out of bounds");
  // With no columns and no lags, every row is vacuously complete, so n is 10.
  EXPECT_EQ(data_preparation(&no_columns, {}).n, 10u);
}

TEST(Performances, MeasuresOverRowsWithBothValuesFinite) {
  // e = 0, 0, 0, -1 on the kept rows; mean 2.5, sum |y - mean| = 4: r = 1/4.
  const arma::vec y = {1, 2, nan, 3, 4, 7};
  const arma::vec yhat = {1, 2, 5, 3, 5, inf};
  // Here k is 1 and m is the 4 kept rows, so L = 1 - 1/4 = 0.75 and L_adj = 1 - r (m - 1) / (m - k
  // - 1) = 1 - 0.25 * 3 / 2.
  const auto perf = performances(y, yhat, 1);
  ASSERT_EQ(perf.size(), 2u);
  EXPECT_DOUBLE_EQ(perf.at("L"), 0.75);
  EXPECT_DOUBLE_EQ(perf.at("L_adj"), 1.0 - 0.25 * 3.0 / 2.0);
}

TEST(Performances, DegenerateFitsGiveInfinitiesOrNaN) {
  struct Case {
    const char* what;
    arma::vec y, yhat;
    std::uint32_t k;
    double L, L_adj;  // NaN: expect NaN
  };
  // A target with zero spread turns r into x / 0: infinite when there is an error, NaN when there
  // is none. m = k + 1 zeroes the L_adj divisor in the same way, and m < k + 1 makes it negative:
  // 3 - 5 - 1 = -3.
  const Case cases[] = {
      {"perfect prediction", {1, 5, 2}, {1, 5, 2}, 1, 1.0, 1.0},
      {"constant target", {2, 2, 2}, {2, 2, 3}, 0, -inf, -inf},
      {"constant target, no error", {2, 2, 2}, {2, 2, 2}, 0, nan, nan},
      {"m = k + 1", {1, 2, 3}, {1, 2, 4}, 2, 1.0 - 1.0 / 2.0, -inf},
      {"m = k + 1, perfect", {1, 2, 3}, {1, 2, 3}, 2, 1.0, nan},
      {"m < k + 1", {1, 2, 3}, {1, 2, 4}, 5, 0.5, 1.0 - 0.5 * 2.0 / -3.0},
      {"one row", {4}, {3}, 0, -inf, nan},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto perf = performances(c.y, c.yhat, c.k);
    for (const auto& [key, want] : {std::pair<std::string, double>{"L", c.L}, {"L_adj", c.L_adj}}) {
      if (std::isnan(want)) {
        EXPECT_TRUE(std::isnan(perf.at(key))) << key << " " << perf.at(key);
      } else {
        EXPECT_DOUBLE_EQ(perf.at(key), want) << key;
      }
    }
  }
}

TEST(Performances, ArmadilloRefusesMismatchedOrEmptyInput) {
  // Lengths 3 and 2 are refused. When no row has both values finite, the mean over zero rows
  // throws, just as it does for empty input.
  EXPECT_THROW(performances({1, 2, 3}, {1, 2}, 0), std::logic_error);
  expect_throw_what<std::logic_error>([] { performances({1, nan}, {nan, 2}, 0); },
                                      "mean(): object has no elements");
  expect_throw_what<std::logic_error>([] { performances({}, {}, 0); },
                                      "mean(): object has no elements");
}

}  // namespace
