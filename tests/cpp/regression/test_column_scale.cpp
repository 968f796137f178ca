/*
 * Tests for column scaling by powers of two. column_exponents picks an exponent for each column,
 * scale_columns applies the exponents, and any_scaled reports whether any is nonzero.
 * unscale_model then carries fitted coefficients back to the data units, or names the term whose
 * coefficient a double cannot hold.
 */
#include "regression/column_scale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const double missing = std::numeric_limits<double>::quiet_NaN();

// Only slots 0, 1, 2 and 5 of the one-row spec are set: columns, lags, coefficients, and {0}.
model_spec make_spec(arma::vec cols, arma::vec lags, arma::vec coef) {
  model_spec spec(1, 6);
  spec(0) = cols;
  spec(1) = lags;
  spec(2) = coef;
  spec(5) = arma::vec{0};
  return spec;
}

}  // namespace

TEST(ColumnScale, ColumnsInsideTheWindowStayAndOthersComeToOne) {
  // Largest values in size 2^100 and 2^-100 stay; one power of 2 further they move.
  const arma::mat data = {{std::ldexp(1.0, 100), std::ldexp(-1.0, 101), std::ldexp(1.0, -100),
                           std::ldexp(1.5, -101), 0.0, 1e300},
                          {1.0, missing, 0.0, -1e-310, 0.0, -3e307}};
  const std::vector<int> e = column_exponents(data);
  // The largest finite magnitude sets the exponent, and NaN is skipped: 2^101 gives 101, 1.5 *
  // 2^-101 gives -101, and -3e307 gives 1021. The columns topped by 2^100, 2^-100 and zeros keep
  // 0.
  EXPECT_EQ(e, (std::vector<int>{0, 101, 0, -101, 0, 1021}));
  EXPECT_TRUE(any_scaled(e));
  EXPECT_FALSE(any_scaled({0, 0}));
  const arma::mat s = scale_columns(data, e);
  EXPECT_EQ(s(0, 1), -1.0);
  EXPECT_TRUE(std::isnan(s(1, 1)));
  EXPECT_EQ(s(0, 3), 1.5);
  EXPECT_EQ(s(0, 0), data(0, 0));
  // Each moved column now has a largest finite magnitude in [1, 2).
  for (arma::uword j : {1, 3, 5}) {
    double largest = 0;
    for (const double v : s.col(j)) {
      if (std::isfinite(v)) largest = std::max(largest, std::fabs(v));
    }
    EXPECT_GE(largest, 1.0);
    EXPECT_LT(largest, 2.0);
  }
}

TEST(ColumnScale, ColumnCoefficientsAndTheInterceptReturnToTheDataUnits) {
  // target scaled by 2^10, column 1 by 2^-5, column 2 not; lag coefficients are ratios.
  model_spec m = make_spec({1, 2}, {1}, {3, 5, 0.5, 7});
  EXPECT_FALSE(unscale_model(m, {10, -5, 0}, true).has_value());
  // A coefficient is scaled by 2^(target exponent - column exponent): 2^(10 - (-5)) for column 1
  // and 2^10 for column 2. The intercept takes the target's 2^10.
  const arma::vec want = {3 * std::ldexp(1.0, 15), 5 * std::ldexp(1.0, 10), 0.5,
                          7 * std::ldexp(1.0, 10)};
  EXPECT_TRUE(arma::approx_equal(m(0, spec_coef), want, "absdiff", 0.0));
}

TEST(ColumnScale, ACoefficientBeyondTheDoublesIsNamedAndTheModelKept) {
  model_spec m = make_spec({1}, {}, {3, 7});
  // 3 * 2^(600 + 600) = 3 * 2^1200 overflows a double. The first column is named, and its
  // coefficient keeps its old value.
  const std::optional<model_term> big = unscale_model(m, {600, -600}, true);
  ASSERT_TRUE(big.has_value());
  EXPECT_EQ(big->kind, model_term::column);
  EXPECT_EQ(big->index, 0u);
  EXPECT_EQ(m(0, spec_coef)[0], 3.0);

  model_spec tiny = make_spec({1}, {}, {3, 7});
  // Here the factor is 2^-1200, which underflows and is named too.
  const std::optional<model_term> small = unscale_model(tiny, {-600, 600}, false);
  ASSERT_TRUE(small.has_value());
  EXPECT_EQ(small->kind, model_term::column);

  // A coefficient of 0 stays 0 at any scale.
  model_spec zero = make_spec({1}, {}, {0, 7});
  EXPECT_FALSE(unscale_model(zero, {-600, 600}, false).has_value());
}
