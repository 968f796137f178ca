#include "regression/univariate_selection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "regression/fbf.h"
#include "support/series.h"
#include "support/stop_switch.h"
#include "util/random.h"
#include "util/stop.h"

namespace {

const double nan = std::numeric_limits<double>::quiet_NaN();

// The polar method worked out by hand: two canonical uniforms of 53 bits each from two
// 32-bit words, rejection outside the unit disc and at its centre, b f returned first and
// a f kept for the next draw.
class polar_normal {
 public:
  double operator()() {
    if (has_saved_) {
      has_saved_ = false;
      return saved_;
    }
    double a, b, s;
    do {
      a = 2 * canonical() - 1;
      b = 2 * canonical() - 1;
      s = a * a + b * b;
    } while (s > 1 || s == 0);
    const double f = std::sqrt(-2 * std::log(s) / s);
    saved_ = a * f;
    has_saved_ = true;
    return b * f;
  }

 private:
  double canonical() {
    const double lo = engine_();
    const double hi = engine_();
    const double r = (lo + hi * 4294967296.0) / 18446744073709551616.0;
    return r >= 1 ? std::nextafter(1.0, 0.0) : r;
  }
  std::mt19937 engine_{1234567};
  bool has_saved_ = false;
  double saved_ = 0;
};

double score_of(const arma::mat& C, double n, double h) {
  const arma::vec Ga{1.0}, Gb{0.0};
  const arma::mat edges{{0.0, 1.0}};
  return log_FBF_Ga_Gb(&Ga, &Gb, 0, &edges, &C, 1, n, h);
}

// Score of x against y over the rows where both are finite, as a candidate is scored.
double candidate_score(const arma::vec& y, const arma::vec& x, double h) {
  const arma::mat W = arma::join_rows(y, x);
  const arma::uvec rows = arma::find_finite(arma::sum(W, 1));
  return score_of(arma::cor(W.rows(rows)), double(rows.n_elem), h);
}

arma::vec lagged(const arma::vec& y, arma::uword l) {
  arma::vec out = arma::shift(y, static_cast<arma::sword>(l));
  out.head(l).fill(nan);
  return out;
}

// The noise series of a call, one per column, and their scores against y.
struct null_draws {
  arma::mat series;
  arma::vec scores;
};

null_draws draw_nulls(const arma::vec& y, std::uint32_t N0, double h) {
  polar_normal normal;
  null_draws d{arma::mat(y.n_elem, N0), arma::vec(N0)};
  for (std::uint32_t j = 0; j < N0; ++j) {
    for (arma::uword i = 0; i < y.n_elem; ++i) d.series(i, j) = normal();
    const double r = arma::as_scalar(arma::cor(y, d.series.col(j)));
    d.scores[j] = score_of(arma::mat{{1, r}, {r, 1}}, double(y.n_elem), h);
  }
  return d;
}

std::vector<std::uint32_t> as_vector(const index_col& v) { return {v.begin(), v.end()}; }

TEST(UnivariateSelection, NormalDrawsFollowThePolarMethod) {
  std::mt19937 engine(1234567);
  std::normal_distribution<double> normal(0.0, 1.0);
  polar_normal by_hand;
  // Enough pairs that some fall outside the disc and are drawn again.
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(normal(engine), by_hand()) << "draw " << i;
}

// A column whose correlation with y is r.
arma::vec correlated_with(const arma::vec& y, double r, std::uint32_t seed) {
  const arma::vec yc = y - arma::mean(y);
  arma::vec z = normals(seed, y.n_elem);
  z -= arma::mean(z);
  z -= arma::dot(z, yc) / arma::dot(yc, yc) * yc;
  return r * arma::normalise(yc) + std::sqrt(1 - r * r) * arma::normalise(z);
}

// The threshold is the noise score ranked trunc(N0 q). Two columns pin that rank: one
// correlated with the target between the noise series ranked just below it and at it
// (dropped), one between those at it and just above (kept). The other columns are the
// call's own noise series ranked below the threshold. Scores come back of order h.
struct threshold_case {
  arma::uword regressors;
  double max_lag;
  double min_lag;
  std::uint32_t N0;
  arma::uword index;  // trunc(N0 q)
  double h;
};

// What ctest prints for a case, in place of its bytes.
void PrintTo(const threshold_case& c, std::ostream* os) {
  *os << c.regressors << " regressors, ";
  if (c.max_lag == 0) {
    *os << "no lags";
  } else {
    *os << "lags " << c.min_lag << " to " << c.max_lag;
  }
  *os << ", " << c.N0 << " noise series, threshold rank " << c.index << ", h " << c.h;
}

std::string threshold_case_name(const ::testing::TestParamInfo<threshold_case>& info) {
  const threshold_case& c = info.param;
  std::ostringstream name;
  name << c.regressors << "_regressors_";
  if (c.max_lag == 0) {
    name << "no_lags";
  } else {
    name << "lags_" << c.min_lag << "_to_" << c.max_lag;
  }
  name << "_rank_" << c.index << "_of_" << c.N0 << "_h_" << c.h;
  return name.str();
}

class UnivariateThreshold : public ::testing::TestWithParam<threshold_case> {};

TEST_P(UnivariateThreshold, KeepsOnlyWhatBeatsTheNoiseQuantile) {
  const threshold_case& c = GetParam();
  const arma::uword n = 100;
  const arma::vec y = normals(7, n);
  const null_draws nulls = draw_nulls(y, c.N0, c.h);
  const arma::uvec by_rank = arma::sort_index(nulls.scores);
  auto abs_r = [&](arma::uword rank) {
    return std::abs(arma::as_scalar(arma::cor(y, nulls.series.col(by_rank[rank]))));
  };
  const double below = (abs_r(c.index - 1) + abs_r(c.index)) / 2;
  const double above = (abs_r(c.index) + abs_r(c.index + 1)) / 2;

  arma::mat data(n, c.regressors + 1);
  data.col(0) = y;
  data.col(1) = correlated_with(y, below, 8);
  data.col(2) = correlated_with(y, above, 9);
  for (arma::uword j = 3; j <= c.regressors; ++j) {
    data.col(j) = nulls.series.col(by_rank[(j - 3) % (c.index - 1)]);
  }
  const double T = nulls.scores[by_rank[c.index]];
  ASSERT_LT(candidate_score(y, data.col(1), c.h), T);
  ASSERT_GT(candidate_score(y, data.col(2), c.h), T);

  const str_out_uni_select out = model_univariate_selection(&data, c.min_lag, c.max_lag, false);
  EXPECT_EQ(as_vector(out.cols), std::vector<std::uint32_t>{2});
  ASSERT_EQ(out.cols_score.n_elem, out.cols.n_elem);
  for (arma::uword i = 0; i < out.cols.n_elem; ++i) {
    EXPECT_DOUBLE_EQ(out.cols_score[i], candidate_score(y, data.col(out.cols[i]), c.h));
  }
  EXPECT_EQ(out.n_diff, 0u);
}

// Lags count as candidates: 4 columns and 5 lags make 9, 5 and 5 make 10.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnivariateThreshold,
    ::testing::Values(threshold_case{4, 5, 1, 200, 180, 1}, threshold_case{5, 5, 1, 200, 198, 1},
                      threshold_case{5, 4, 1, 200, 180, 1}, threshold_case{9, 0, 0, 200, 180, 1},
                      threshold_case{10, 0, 0, 200, 198, 1}, threshold_case{50, 0, 0, 200, 198, 1},
                      threshold_case{51, 0, 0, 200, 198, 2}, threshold_case{46, 5, 1, 200, 198, 2},
                      threshold_case{300, 0, 0, 300, 297, 2}),
    threshold_case_name);

// Blocks of `run` finite values split by single NaN rows, 100 finite values in all, of a
// slow sine: every lag up to 4 correlates strongly.
arma::mat smooth_target(arma::uword run) {
  const arma::vec noise = normals(11, 200);
  std::vector<double> y;
  arma::uword finite = 0;
  for (arma::uword t = 0; finite < 100; ++t) {
    if (y.size() % (run + 1) == run) {
      y.push_back(nan);
    } else {
      y.push_back(std::sin(t / 8.0) + 0.05 * noise[finite++]);
    }
  }
  return arma::mat(arma::vec(y));
}

struct window_case {
  arma::uword run;
  double min_lag;
  double max_lag;
  std::vector<std::uint32_t> lags;
};

TEST(UnivariateSelection, LagWindowFollowsTheLongestFiniteRun) {
  const std::vector<window_case> cases = {
      {12, 1, -1, {1, 2, 3, 4}}, {12, 1, 10, {1, 2, 3, 4}},
      {12, 1, 2, {1, 2}},        {12, 2, -1, {2, 3, 4}},
      {12, 1, 3.7, {1, 2, 3}},   {12, 5, -1, {}},
      {8, 1, -1, {1}},           {5, 1, 3, {1}},
      // Lag 0 would be the target itself: lags start at 1 whatever min_lag says.
      {12, 0, -1, {1, 2, 3, 4}}, {12, 0, 1, {1}},  {12, 0, 0, {}},
  };
  for (const window_case& c : cases) {
    SCOPED_TRACE("run " + std::to_string(c.run) + ", min_lag " + std::to_string(c.min_lag) +
                 ", max_lag " + std::to_string(c.max_lag));
    arma::mat data = smooth_target(c.run);
    const str_out_uni_select out = model_univariate_selection(&data, c.min_lag, c.max_lag, false);
    EXPECT_EQ(as_vector(out.lags), c.lags);
    EXPECT_EQ(out.lags_score.n_elem, c.lags.size());
    EXPECT_TRUE(out.cols.is_empty());
    for (arma::uword i = 0; i < out.lags.n_elem; ++i) {
      EXPECT_DOUBLE_EQ(out.lags_score[i],
                       candidate_score(data.col(0), lagged(data.col(0), out.lags[i]), 1));
    }
  }
}

// y = 0.5 x1 + noise over 200 rows; x2 is noise.
arma::mat related_and_noise() {
  arma::mat data(200, 3);
  data.col(1) = normals(21, 200);
  data.col(2) = normals(22, 200);
  data.col(0) = 0.5 * data.col(1) + normals(23, 200);
  return data;
}

TEST(UnivariateSelection, KeepsTheRelatedRegressorAndDropsTheNoise) {
  arma::mat data = related_and_noise();
  // Without a lag window the columns are still screened.
  const str_out_uni_select out = model_univariate_selection(&data, 0, 0, true);
  EXPECT_EQ(as_vector(out.cols), std::vector<std::uint32_t>{1});
  ASSERT_EQ(out.cols_score.n_elem, 1u);
  EXPECT_DOUBLE_EQ(out.cols_score[0], candidate_score(data.col(0), data.col(1), 1));
  EXPECT_TRUE(out.lags.is_empty());
  EXPECT_EQ(out.n_diff, 0u);

  // A window that ends below its start screens nothing at all.
  const str_out_uni_select none = model_univariate_selection(&data, 1, 0, false);
  EXPECT_TRUE(none.cols.is_empty() && none.lags.is_empty() && none.cols_score.is_empty() &&
              none.lags_score.is_empty());
}

// Over 500 rows the noise threshold lies below 0; a constant column, whose correlations are
// rounding noise, and copies of a kept column must still not take a place.
TEST(UnivariateSelection, ConstantsAndCopiesAreNotKept) {
  arma::mat data(500, 2);
  data.col(1) = normals(31, 500);
  data.col(0) = 0.5 * data.col(1) + normals(32, 500);
  const str_out_uni_select alone = model_univariate_selection(&data, 1, 3, false);
  ASSERT_EQ(as_vector(alone.cols), std::vector<std::uint32_t>{1});
  const arma::vec constant(500, arma::fill::value(3.0));
  arma::mat wider = arma::join_rows(data, constant, 2 * data.col(1) + 1);
  wider = arma::join_rows(wider, lagged(data.col(0), 1));
  const str_out_uni_select out = model_univariate_selection(&wider, 1, 3, false);
  EXPECT_EQ(as_vector(out.cols), std::vector<std::uint32_t>{1});
  EXPECT_EQ(as_vector(out.lags), as_vector(alone.lags));
}

TEST(UnivariateSelection, SameDataSameSelection) {
  arma::mat data = related_and_noise();
  const str_out_uni_select first = model_univariate_selection(&data, 1, 6, false);
  gb::engine.seed(99);
  gb::engine.discard(1000);
  const str_out_uni_select second = model_univariate_selection(&data, 1, 6, false);
  EXPECT_EQ(as_vector(first.cols), as_vector(second.cols));
  EXPECT_EQ(as_vector(first.lags), as_vector(second.lags));
  EXPECT_TRUE(arma::approx_equal(first.cols_score, second.cols_score, "absdiff", 0.0));
  EXPECT_TRUE(arma::approx_equal(first.lags_score, second.lags_score, "absdiff", 0.0));
}

struct trend_case {
  const char* name;
  int power;  // of the trend in t
  bool with_regressor;
  bool diff_flag;
  std::uint32_t n_diff;
};

TEST(UnivariateSelection, DifferencesATrendingTargetAtMostTwice) {
  const std::vector<trend_case> cases = {
      {"linear", 1, false, true, 1},
      {"quadratic", 2, false, true, 2},
      {"cubic", 3, false, true, 2},
      {"no flag", 1, false, false, 0},
      {"regressor present", 1, true, true, 0},
  };
  const arma::vec noise = normals(31, 200);
  for (const trend_case& c : cases) {
    SCOPED_TRACE(c.name);
    arma::mat data(200, c.with_regressor ? 2 : 1);
    for (arma::uword t = 0; t < 200; ++t) data(t, 0) = 0.05 * std::pow(t, c.power) + noise[t];
    if (c.with_regressor) data.col(1) = normals(32, 200);
    data(50, 0) = nan;
    arma::vec expected = data.col(0);
    for (std::uint32_t d = 0; d < c.n_diff; ++d) {
      const arma::vec prev = expected;
      expected.fill(nan);
      expected.tail(199) = prev.tail(199) - prev.head(199);
    }

    const str_out_uni_select out = model_univariate_selection(&data, 1, 2, c.diff_flag);
    EXPECT_EQ(out.n_diff, c.n_diff);
    EXPECT_TRUE(same_series(data.col(0), expected, 1e-9));
    for (std::uint32_t r = 0; r < c.n_diff; ++r) EXPECT_TRUE(std::isnan(data(r, 0)));
    // Lags are screened on the target as differenced: the differences of noise are
    // negatively autocorrelated at lag 1.
    if (c.n_diff > 0) {
      ASSERT_FALSE(out.lags.is_empty());
      EXPECT_EQ(out.lags[0], 1u);
      EXPECT_DOUBLE_EQ(out.lags_score[0], candidate_score(data.col(0), lagged(data.col(0), 1), 1));
    }
  }
}

// Ten columns, each the target plus noise, the noise shrinking with the column index:
// every column passes, and only the K best come back, in column order.
TEST(UnivariateSelection, CapsTheSurvivorsByTheFiniteTargetCount) {
  struct cap_case {
    arma::uword rows;
    arma::uword finite;
    arma::uword K;  // trunc(2 finite^0.25)
  };
  for (const cap_case& c : {cap_case{100, 100, 6}, cap_case{40, 16, 4}}) {
    SCOPED_TRACE(c.finite);
    arma::mat data(c.rows, 11);
    data.col(0) = normals(41, c.rows);
    for (arma::uword j = 1; j <= 10; ++j) {
      data.col(j) = data.col(0) + (0.05 * (11 - j)) * normals(41 + j, c.rows);
    }
    data.col(0).tail(c.rows - c.finite).fill(nan);
    arma::vec scores(10);
    for (arma::uword j = 1; j <= 10; ++j)
      scores[j - 1] = candidate_score(data.col(0), data.col(j), 1);
    const arma::uvec best = arma::sort(arma::uvec(arma::sort_index(scores, "descend")).head(c.K));

    const str_out_uni_select out = model_univariate_selection(&data, 0, 0, false);
    ASSERT_EQ(out.cols.n_elem, c.K);
    for (arma::uword i = 0; i < c.K; ++i) {
      EXPECT_EQ(out.cols[i], best[i] + 1);
      EXPECT_DOUBLE_EQ(out.cols_score[i], scores[best[i]]);
    }
  }
}

TEST(UnivariateSelection, FailuresAndTheTargetAloneWithoutLags) {
  // The target alone and no lag window: nothing to screen, even with no finite value.
  arma::mat all_missing(10, 1);
  all_missing.fill(nan);
  const str_out_uni_select empty = model_univariate_selection(&all_missing, 1, 0, true);
  EXPECT_TRUE(empty.cols.is_empty() && empty.lags.is_empty());
  EXPECT_EQ(empty.n_diff, 0u);

  arma::mat no_columns(5, 0);
  try {
    model_univariate_selection(&no_columns, 1, -1, false);
    ADD_FAILURE() << "no exception";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), "Mat::col(): index out of bounds");
  }
  try {
    model_univariate_selection(&all_missing, 1, -1, false);
    ADD_FAILURE() << "no exception";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()).rfind("as_scalar():", 0), 0u) << e.what();
  }
  arma::mat one_row(1, 1,
                    arma::fill::value(3.0));  // the window holds lag 1, which one row cannot give
  try {
    model_univariate_selection(&one_row, 1, -1, false);
    ADD_FAILURE() << "no exception";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), "shift(): shift amount out of bounds");
  }
  arma::mat data = related_and_noise();
  EXPECT_THROW(model_univariate_selection(&data, nan, 3, false), std::invalid_argument);
}

TEST(UnivariateSelection, StopsWhenAsked) {
  stop_switch_reset reset;
  arma::mat data = related_and_noise();
  set_stop_after(5);
  EXPECT_THROW(model_univariate_selection(&data, 1, 4, false), interrupted_error);
}

}  // namespace
