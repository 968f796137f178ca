/*
 * Tests model_multivariate_selection. It takes a data matrix whose column 0 is the target,
 * candidate regressor columns, target lags, a loss, an intercept flag and a flag the tests call
 * allow. It returns a one-by-four field holding the kept columns, the kept lags, the coefficients
 * and the residuals over all rows. Series with known structure are built from seeded normal draws,
 * and the tests check which candidates survive, the coefficients, residuals rebuilt by hand, a cap
 * on kept candidates set by the complete rows, what is left when nothing fits, and the errors for
 * too few rows or bad indices. FBF_RS is called directly once to place an inclusion probability
 * around the keep threshold.
 */
#include "regression/multivariate_selection.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "regression/model_search.h"
#include "support/expect_throw.h"
#include "support/series.h"

namespace {

// Marks missing values in built data, and rows that have no residual in expected series.
const double nan = std::numeric_limits<double>::quiet_NaN();

// Copies an Armadillo vector into a std::vector, so EXPECT_EQ can compare it with a literal list
// and print both sides on failure.
std::vector<double> as_vector(const arma::vec& v) { return {v.begin(), v.end()}; }

// y = 5 + 0.6 y(t-1) + 2 x1 + noise; x2 is noise.
arma::mat ar_with_regressor(arma::uword rows) {
  // Column 0 is the target, and columns 1 and 2 are drawn separately. Only column 1 enters the
  // recursion, so column 2 carries nothing about the target.
  const arma::vec e = normals(51, rows);
  arma::mat data(rows, 3);
  data.col(1) = normals(52, rows);
  data.col(2) = normals(53, rows);
  // Starts the recursion at its long-run level: y = 5 + 0.6 y holds at y = 5 / (1 - 0.6) = 12.5
  // when the other terms are zero.
  data(0, 0) = 12.5 + e[0];
  for (arma::uword t = 1; t < rows; ++t)
    data(t, 0) = 5 + 0.6 * data(t - 1, 0) + 2 * data(t, 1) + e[t];
  return data;
}

// Offers regressors 1 and 2 and lags 1 to 3. Only regressor 1 and lag 1 build the series, and the
// test expects exactly those to be kept under both settings of allow.
TEST(MultivariateSelection, KeepsTheRegressorAndTheLagThatMakeTheSeries) {
  arma::mat data = ar_with_regressor(200);
  index_col cols{1, 2};
  index_col lags{1, 2, 3};
  for (const bool allow : {true, false}) {
    SCOPED_TRACE(allow ? "intercept allowed" : "intercept not allowed");
    const arma::field<arma::vec> out =
        model_multivariate_selection(&data, &cols, &lags, loss_least_squares, true, allow);
    ASSERT_EQ(out.n_rows, 1u);
    ASSERT_EQ(out.n_cols, 4u);
    EXPECT_EQ(as_vector(out(0, 0)), std::vector<double>{1});
    EXPECT_EQ(as_vector(out(0, 1)), std::vector<double>{1});
    // Coefficients come in the order regressor columns, then lags, then the intercept last.
    const arma::vec& beta = out(0, 2);
    ASSERT_EQ(beta.n_elem, allow ? 3u : 2u);
    // The fitted model, row by row; the first row has no lag.
    arma::vec expected(200);
    expected[0] = nan;
    for (arma::uword t = 1; t < 200; ++t) {
      expected[t] =
          data(t, 0) - beta[0] * data(t, 1) - beta[1] * data(t - 1, 0) - (allow ? beta[2] : 0);
    }
    EXPECT_TRUE(same_series(out(0, 3), expected, 1e-9));
    // Only the fit that carries an intercept is compared with the generating values 2, 0.6 and 5.
    if (allow) {
      EXPECT_NEAR(beta[0], 2.0, 0.1);
      EXPECT_NEAR(beta[1], 0.6, 0.05);
      EXPECT_NEAR(beta[2], 5.0, 0.7);
    }
  }
}

// Runs the same kind of series with one candidate of each kind under the absolute loss; the slopes
// must still land near 2 and 0.6.
TEST(MultivariateSelection, LeastAbsoluteErrorFitsTheKeptModel) {
  arma::mat data = ar_with_regressor(120);
  index_col cols{1};
  index_col lags{1};
  const arma::field<arma::vec> out =
      model_multivariate_selection(&data, &cols, &lags, loss_least_absolute, true, true);
  ASSERT_EQ(out(0, 2).n_elem, 3u);
  EXPECT_NEAR(out(0, 2)[0], 2.0, 0.2);
  EXPECT_NEAR(out(0, 2)[1], 0.6, 0.1);
}

// y = b x + noise over 100 rows, b set so that the inclusion probability of x falls on
// either side of one half, well away from 0 and 1.
TEST(MultivariateSelection, KeepsACandidateWhoseInclusionReachesOneHalf) {
  // For b = 0.28 x must be kept, and for b = 0.22 dropped. The assertion on FBF_RS first checks
  // that each b puts the inclusion probability on the intended side of 0.5, so a failure further
  // down points at the threshold and not at the draws.
  struct weak_case {
    double b;
    bool kept;
  };
  for (const weak_case& c : {weak_case{0.28, true}, weak_case{0.22, false}}) {
    SCOPED_TRACE(c.b);
    arma::mat data(100, 2);
    data.col(1) = normals(101, 100);
    data.col(0) = c.b * data.col(1) + normals(102, 100);
    const arma::mat cor = arma::cor(data);
    const arma::vec start(1, arma::fill::zeros);
    // Passes FBF_RS the 2-by-2 correlation matrix, the 100 rows and a zero start vector, and reads
    // element (0)(0) of its result as the inclusion probability of x.
    const double incl = FBF_RS(&cor, 100, &start, 1, 0.01, 100, 1.0, false)(0)(0);
    ASSERT_TRUE(c.kept ? incl >= 0.5 && incl < 0.8 : incl < 0.5 && incl > 0.2) << incl;

    index_col cols{1};
    index_col lags;
    const arma::field<arma::vec> out =
        model_multivariate_selection(&data, &cols, &lags, loss_least_squares, false, true);
    EXPECT_EQ(out(0, 0).n_elem, c.kept ? 1u : 0u);
    EXPECT_EQ(out(0, 2).n_elem, c.kept ? 1u : 0u);
  }
}

// y = x1 + x2 + x3 + x4 + noise: all four candidates are kept until the cap floor(n^0.25),
// n the complete rows (two rows of the target are missing).
TEST(MultivariateSelection, CapsTheKeptCandidatesByTheCompleteRows) {
  struct cap_case {
    arma::uword complete;
    arma::uword cap;
  };
  // Worked caps: 15^0.25 ≈ 1.97 floors to 1, 16^0.25 = 2 and 81^0.25 = 3.
  for (const cap_case& c : {cap_case{15, 1}, cap_case{16, 2}, cap_case{81, 3}}) {
    SCOPED_TRACE(c.complete);
    // Adds two rows that are then blanked in the target at rows 3 and rows - 1, so exactly
    // c.complete rows stay complete.
    const arma::uword rows = c.complete + 2;
    arma::mat data(rows, 5);
    for (arma::uword j = 1; j <= 4; ++j) data.col(j) = normals(60 + j, rows);
    // Every regressor has slope 1 and the noise is scaled by 0.1, so all four would be kept and
    // only the cap can bring the count to 1, 2 or 3.
    data.col(0) = arma::sum(data.cols(1, 4), 1) + 0.1 * normals(60, rows);
    data(3, 0) = nan;
    data(rows - 1, 0) = nan;
    index_col cols{1, 2, 3, 4};
    index_col lags;
    const arma::field<arma::vec> out =
        model_multivariate_selection(&data, &cols, &lags, loss_least_squares, false, true);
    EXPECT_EQ(out(0, 0).n_elem, c.cap);
    EXPECT_TRUE(out(0, 1).is_empty());
    EXPECT_EQ(out(0, 2).n_elem, c.cap);
    // The residuals still span every row, including the two whose target is missing.
    EXPECT_EQ(out(0, 3).n_elem, rows);
  }
}

// The search admits models of at most n - 2h - 2 candidates; with 6 complete rows and
// h = 2 that is none: the call is refused with both counts.
TEST(MultivariateSelection, OrderTwoPriorFromFiftyOneCandidates) {
  // On the same six rows, 50 candidates must pass while 51 are refused. The expected message
  // quotes 51 candidates, 6 complete rows and the 7 rows needed.
  for (const arma::uword candidates : {50u, 51u}) {
    SCOPED_TRACE(candidates);
    arma::mat data(6, candidates + 1);
    for (arma::uword j = 0; j <= candidates; ++j) data.col(j) = normals(70 + j, 6);
    // Candidates are columns 1 to candidates, in ascending order.
    index_col cols = arma::regspace<index_col>(1, candidates);
    index_col lags;
    if (candidates == 50) {
      EXPECT_NO_THROW(model_multivariate_selection(&data, &cols, &lags, loss_least_squares, false, true));
    } else {
      try {
        model_multivariate_selection(&data, &cols, &lags, loss_least_squares, false, true);
        ADD_FAILURE() << "no exception";
      } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()),
                  "the joint selection of 51 screened candidates (regressor columns and lags) has "
                  "6 complete rows (the target and all of them observed) where its model search "
                  "needs at least 7: screen fewer candidates (min_lag 0 and max_lag 0 screen no "
                  "lag), or leave out a column observed on few rows");
      }
    }
  }
}

// A target far from 0 with nothing to fit: the residuals are centred on its mean, and a
// call that may carry an intercept gets that mean as its one coefficient.
TEST(MultivariateSelection, NothingToFitLeavesTheMeanAsTheIntercept) {
  const arma::uword rows = 60;
  arma::mat data(rows, 2);
  data.col(0) = 50 + normals(81, rows);
  data.col(1) = normals(82, rows);  // unrelated
  // With row 7 blanked, the level is the mean of the 59 finite target values.
  data(7, 0) = nan;
  const arma::vec y = data.col(0);
  const arma::vec finite = y.elem(arma::find_finite(y));
  const double level = arma::mean(finite);

  struct mean_case {
    const char* name;
    index_col cols;
    bool intercept;
    bool allow;
  };
  // In each case the search is left nothing to fit: either no candidate is offered, or unrelated
  // column 1 is dropped. Unlike the one-column data of the next test, here even the cases without
  // an intercept expect residuals centred on the level.
  const std::vector<mean_case> cases = {
      {"no candidate, intercept", {}, true, true},
      {"no candidate, stage two", {}, true, false},
      {"no candidate, no intercept", {}, false, true},
      {"nothing kept, intercept", {1}, true, true},
      {"nothing kept, stage two", {1}, true, false},
      {"nothing kept, no intercept", {1}, false, false},
  };
  for (mean_case c : cases) {
    SCOPED_TRACE(c.name);
    index_col lags;
    const arma::field<arma::vec> out =
        model_multivariate_selection(&data, &c.cols, &lags, loss_least_squares, c.intercept, c.allow);
    EXPECT_TRUE(out(0, 0).is_empty());
    EXPECT_TRUE(out(0, 1).is_empty());
    // The mean comes back as the single coefficient only when both flags are set.
    if (c.intercept && c.allow) {
      ASSERT_EQ(out(0, 2).n_elem, 1u);
      EXPECT_DOUBLE_EQ(out(0, 2)[0], level);
    } else {
      EXPECT_TRUE(out(0, 2).is_empty());
    }
    EXPECT_TRUE(same_series(out(0, 3), y - level, 1e-12));
  }
}

// With one column and no candidates, the two flags alone decide the result. Both set give the mean
// and centred residuals; otherwise the residuals must equal the target with tolerance 0, the NaN
// at row 4 included.
TEST(MultivariateSelection, TargetAloneWithoutLagsIsItsMeanOnlyWithAnIntercept) {
  arma::mat data = 50 + normals(91, 20);
  data(4, 0) = nan;
  const arma::vec y = data.col(0);
  const double level = arma::mean(y.elem(arma::find_finite(y)));
  struct Case { bool intercept, allow; };
  for (const Case c : {Case{true, true}, Case{true, false}, Case{false, true}}) {
    SCOPED_TRACE(std::to_string(c.intercept) + std::to_string(c.allow));
    index_col cols, lags;
    const arma::field<arma::vec> out =
        model_multivariate_selection(&data, &cols, &lags, loss_least_squares, c.intercept, c.allow);
    EXPECT_TRUE(out(0, 0).is_empty());
    EXPECT_TRUE(out(0, 1).is_empty());
    if (c.intercept && c.allow) {
      ASSERT_EQ(out(0, 2).n_elem, 1u);
      EXPECT_DOUBLE_EQ(out(0, 2)[0], level);
      EXPECT_TRUE(same_series(out(0, 3), y - level, 1e-12));
    } else {
      EXPECT_TRUE(out(0, 2).is_empty());
      EXPECT_TRUE(same_series(out(0, 3), y, 0.0));
    }
  }
}

// A copy of the regressor (exact or affine) or a constant column beside it changes nothing:
// the same column is kept with the same coefficients.
TEST(MultivariateSelection, CopiesAndConstantColumnsChangeNothing) {
  arma::mat data = ar_with_regressor(120);
  index_col one{1}, lag{1};
  const arma::field<arma::vec> alone =
      model_multivariate_selection(&data, &one, &lag, loss_least_squares, true, true);
  // The reference fit must keep something, or the comparisons below would pass without testing
  // anything.
  ASSERT_FALSE(alone(0, 0).is_empty());
  struct Case { const char* name; double scale, shift; };
  for (const Case c : {Case{"copy", 1, 0}, Case{"affine copy", 2, 1}, Case{"constant", 0, 3}}) {
    SCOPED_TRACE(c.name);
    // Appends column 3 as scale * x1 + shift: (1, 0) is an exact copy, (2, 1) an affine copy, and
    // (0, 3) a constant.
    arma::mat wider = arma::join_rows(data, c.scale * data.col(1) + c.shift);
    index_col both{1, 3};
    const arma::field<arma::vec> out =
        model_multivariate_selection(&wider, &both, &lag, loss_least_squares, true, true);
    // Kept columns and lags must match exactly and coefficients to relative 1e-12, so column 3
    // must never be kept beside or in place of column 1.
    EXPECT_TRUE(arma::approx_equal(out(0, 0), alone(0, 0), "absdiff", 0.0));
    EXPECT_TRUE(arma::approx_equal(out(0, 1), alone(0, 1), "absdiff", 0.0));
    EXPECT_TRUE(arma::approx_equal(out(0, 2), alone(0, 2), "reldiff", 1e-12));
  }
}

// Checks three failures. A target with no finite value throws an error whose text starts with
// as_scalar():. A candidate column 3 in three-column data throws out_of_range, and so does a lag
// on a matrix with no columns.
TEST(MultivariateSelection, Failures) {
  arma::mat missing(10, 2);
  missing.col(0).fill(nan);
  missing.col(1) = normals(95, 10);
  index_col none;
  try {
    model_multivariate_selection(&missing, &none, &none, loss_least_squares, true, true);
    ADD_FAILURE() << "no exception";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()).rfind("as_scalar():", 0), 0u) << e.what();
  }

  arma::mat data = ar_with_regressor(30);
  index_col beyond{3};
  EXPECT_THROW(model_multivariate_selection(&data, &beyond, &none, loss_least_squares, true, true),
               std::out_of_range);
  arma::mat no_columns(5, 0);
  index_col lag{1};
  EXPECT_THROW(model_multivariate_selection(&no_columns, &none, &lag, loss_least_squares, true, true),
               std::out_of_range);
}

TEST(MultivariateSelection, TwoCandidatesOnTooFewRowsAreRefusedWithTheCounts) {
  // Four complete rows: the search could compare no model of one candidate (n - 2h - 2 < 1).
  arma::mat data = ar_with_regressor(30);
  // Column 1 stays observed only on rows 0 to 3, and the lag-1 column is missing at row 0, so rows
  // 1 to 3 are complete: the 3 rows the message reports.
  data.rows(4, 29).col(1).fill(nan);
  index_col col{1};
  index_col lag{1};
  expect_throw_what<std::invalid_argument>(
      [&] { model_multivariate_selection(&data, &col, &lag, loss_least_squares, true, true); },
      "the joint selection of 2 screened candidates (regressor columns and lags) has 3 complete "
      "rows (the target and all of them observed) where its model search needs at least 5: "
      "screen fewer candidates (min_lag 0 and max_lag 0 screen no lag), or leave out a column "
      "observed on few rows");
  // One candidate needs no comparison between candidates.
  index_col none;
  // Without the lag only one candidate is left, and the test expects it to pass on the same rows.
  EXPECT_NO_THROW(model_multivariate_selection(&data, &col, &none, loss_least_squares, true, true));
}

}  // namespace
