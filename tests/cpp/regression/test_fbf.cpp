#include "regression/fbf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/expect_throw.h"

namespace {

const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();
const double pi = 3.141592653589793;

TEST(LogAddExp, GuardedSteps) {
  struct Case { double acc, x, want; };
  const Case cases[] = {
      {-inf, 2.5, 2.5},                       // the first finite term becomes the sum
      {2.5, -inf, 2.5},
      {-inf, -inf, -inf},
      {1.5, nan, 1.5},                        // NaN terms are ignored
      {0.0, -800.0, 0.0},                     // too small to show
      {-800.0, 0.0, 0.0},
      {0.0, 0.0, std::log(2.0)},
      {std::log(3.0), std::log(5.0), std::log(8.0)},
      {inf, 1.0, inf},
  };
  for (const Case& c : cases) {
    const double got = log_add_exp(c.acc, c.x);
    if (std::isinf(c.want)) {
      EXPECT_EQ(got, c.want) << c.acc << " + " << c.x;
    } else {
      EXPECT_NEAR(got, c.want, 1e-15) << c.acc << " + " << c.x;
    }
  }
  // Just inside the cut: ln(1 + e^-708) is kept.
  EXPECT_GT(log_add_exp(0.0, -708.0), 0.0);
  EXPECT_EQ(log_add_exp(0.0, -708.5), 0.0);
  // A running sum of many terms.
  double acc = -inf;
  for (int i = 1; i <= 10; ++i) acc = log_add_exp(acc, std::log(double(i)));
  EXPECT_NEAR(acc, std::log(55.0), 1e-14);
}

TEST(LogHhi, MomentPriorTerms) {
  const double x = -0.7, y = 2.5;
  EXPECT_NEAR(log_H_h_i(x, y, 1, 0), 2 * std::log(0.7), 1e-15);
  EXPECT_NEAR(log_H_h_i(x, y, 1, 1), std::log(y) + std::log(2.0), 1e-15);
  // h = 2: 4! / (i! (4 - 2i)!) y^i x^(4 - 2i).
  EXPECT_NEAR(log_H_h_i(x, y, 2, 0), 4 * std::log(0.7), 1e-14);
  EXPECT_NEAR(log_H_h_i(x, y, 2, 1), std::log(24.0 / 2 * y * 0.49), 1e-14);
  EXPECT_NEAR(log_H_h_i(x, y, 2, 2), std::log(24.0 / 2 * y * y), 1e-14);
  // The factorials take their arguments truncated toward zero: 3.8! is 3!, 1.8! is 1!.
  EXPECT_NEAR(log_H_h_i(x, y, 1.9, 1), std::log(y) + std::log(6.0) + 1.8 * std::log(0.7), 1e-14);
  // A coefficient of 0: only the last term, free of x, is finite.
  EXPECT_EQ(log_H_h_i(0, y, 1, 0), -inf);
  EXPECT_NEAR(log_H_h_i(0, y, 1, 1), std::log(y) + std::log(2.0), 1e-15);
  EXPECT_NEAR(log_H_h_i(0, y, 2, 2), std::log(24.0 / 2 * y * y), 1e-14);
}

TEST(SubMat, PicksRowsAndColumnsByIndicesHeldAsDoubles) {
  const arma::mat M = {{0, 1, 2}, {10, 11, 12}, {20, 21, 22}};
  const arma::mat want = {{21, 20}, {1, 0}, {21, 20}};
  EXPECT_TRUE(arma::approx_equal(sub_mat(&M, {2.9, 0, 2}, {1, 0.5}), want, "absdiff", 0));
  EXPECT_EQ(sub_mat(&M, arma::vec(), {1.0}).n_rows, 0u);
  const std::string out = "Mat::operator(): index out of bounds";
  expect_throw_what<std::out_of_range>([&] { sub_mat(&M, {3.0}, {0.0}); }, out);
  expect_throw_what<std::out_of_range>([&] { sub_mat(&M, {0.0}, {-1.0}); }, out);
  expect_throw_what<std::out_of_range>([&] { sub_mat(&M, {nan}, {0.0}); }, out);
}

TEST(SolveLinear, ArmadilloSolve) {
  const arma::mat A = {{4, 2}, {2, 3}};
  const arma::vec b = {6, 5};
  EXPECT_TRUE(arma::approx_equal(solve_linear(&A, &b), arma::vec{1, 1}, "absdiff", 1e-12));
  const arma::mat bad = {{nan, 1}, {1, 2}};
  expect_throw_what<std::runtime_error>([&] { solve_linear(&bad, &b); },
                                        "solve(): solution not found");
}

// The score written out for a target regressed on k parents (larger model) and k - 1
// (smaller model): beta_s and v are the coefficient of the moved parent and the matching
// diagonal element of the inverse cross-product matrix.
double hand_score(double n, double h, double k, double rss_plus, double rss_minus,
                  double beta_s, double v) {
  const double b = (2 * h + k + 1) / n;
  std::vector<double> la, lb;
  for (int i = 0; i <= h; ++i) {
    const double lf2h = std::lgamma(2 * h + 1), lfi = std::lgamma(i + 1.0),
                 lfrest = std::lgamma(2 * h - 2 * i + 1);
    const double T = i * std::log(v) + lf2h - lfi +
                     std::log(std::pow(std::abs(beta_s), 2 * h - 2 * i)) - lfrest -
                     i * std::log(4.0) + i * std::log(rss_plus);
    la.push_back(T + std::lgamma((n - k - 2 * i) / 2));
    lb.push_back(T + std::lgamma((b * n - k - 2 * i) / 2));
  }
  const auto log_sum = [](const std::vector<double>& t) {
    const double m = *std::max_element(t.begin(), t.end());
    double s = 0;
    for (const double x : t) s += std::exp(x - m);
    return m + std::log(s);
  };
  const double log_m_plus =
      log_sum(la) - n * (1 - b) / 2 * std::log(pi * b * rss_plus) - log_sum(lb);
  const double km = k - 1;
  const double log_m_minus = std::lgamma((n - km) / 2) -
                             n * (1 - b) / 2 * std::log(pi * b * rss_minus) -
                             std::lgamma((b * n - km) / 2);
  return log_m_plus - log_m_minus;
}

struct ScoreFixture : ::testing::Test {
  // Target 0 and two candidates 1, 2; both candidates point at the target.
  const double n = 40;
  const arma::mat cor = {{1, 0.6, 0.5}, {0.6, 1, 0.3}, {0.5, 0.3, 1}};
  const arma::mat YtY = n * cor;
  const arma::mat edges = {{1, 0}, {2, 0}};
  double Y(int a, int b) const { return YtY(a, b); }
};

TEST_F(ScoreFixture, SecondParentMatchesTheHandComputation) {
  // {1} against {1, 2}: moving edge 1 (node 2 -> 0).
  const double det = Y(1, 1) * Y(2, 2) - Y(1, 2) * Y(1, 2);
  const double beta1 = (Y(2, 2) * Y(1, 0) - Y(1, 2) * Y(2, 0)) / det;
  const double beta2 = (Y(1, 1) * Y(2, 0) - Y(1, 2) * Y(1, 0)) / det;
  const double rss_plus = Y(0, 0) - (Y(1, 0) * beta1 + Y(2, 0) * beta2);
  const double rss_minus = Y(0, 0) - Y(1, 0) * Y(1, 0) / Y(1, 1);
  const double v = Y(1, 1) / det;
  const arma::vec both = {1, 1}, first = {1, 0};
  for (const double h : {1.0, 2.0}) {
    const double want = hand_score(n, h, 2, rss_plus, rss_minus, beta2, v);
    const double got = log_FBF_Ga_Gb(&both, &first, 1, &edges, &YtY, 1, n, h);
    EXPECT_NEAR(got, want, 1e-10 * std::abs(want)) << "h = " << h;
    EXPECT_NE(got, 0.0);
  }
}

TEST_F(ScoreFixture, OnlyParentMatchesTheHandComputation) {
  // {} against {1}: the smaller model has no parent and RSS- = YtY(0, 0).
  const double beta = Y(1, 0) / Y(1, 1);
  const double rss_plus = Y(0, 0) - Y(1, 0) * beta;
  const arma::vec one = {1, 0}, none = {0, 0};
  for (const double h : {1.0, 2.0}) {
    const double want = hand_score(n, h, 1, rss_plus, Y(0, 0), beta, 1 / Y(1, 1));
    EXPECT_NEAR(log_FBF_Ga_Gb(&one, &none, 0, &edges, &YtY, 1, n, h), want,
                1e-10 * std::abs(want))
        << "h = " << h;
  }
}

TEST_F(ScoreFixture, SwappingTheModelsNegatesTheScore) {
  const arma::vec both = {1, 1}, first = {1, 0}, second = {0, 1}, none = {0, 0};
  struct Move { const arma::vec* with; const arma::vec* without; std::uint32_t edge; };
  const Move moves[] = {{&both, &first, 1}, {&both, &second, 0}, {&first, &none, 0},
                        {&second, &none, 1}};
  for (const Move& m : moves) {
    for (const double h : {1.0, 2.0}) {
      const double up = log_FBF_Ga_Gb(m.with, m.without, m.edge, &edges, &YtY, 1, n, h);
      EXPECT_EQ(log_FBF_Ga_Gb(m.without, m.with, m.edge, &edges, &YtY, 0, n, h), -up);
      // Any value but 1 names the second model.
      EXPECT_EQ(log_FBF_Ga_Gb(m.without, m.with, m.edge, &edges, &YtY, 7, n, h), -up);
    }
  }
}

TEST_F(ScoreFixture, ReadsOnlyTheModelThatHoldsTheEdge) {
  const arma::vec both = {1, 1}, first = {1, 0}, junk = {5, 5, 5, 5};
  const double want = log_FBF_Ga_Gb(&both, &first, 1, &edges, &YtY, 1, n, 1);
  EXPECT_EQ(log_FBF_Ga_Gb(&both, &junk, 1, &edges, &YtY, 1, n, 1), want);
  EXPECT_EQ(log_FBF_Ga_Gb(&junk, &both, 1, &edges, &YtY, 0, n, 1), -want);
}

TEST_F(ScoreFixture, ParentsOutOfEdgeOrderScoreAlike) {
  const arma::mat swapped = {{2, 0}, {1, 0}};
  const arma::vec both = {1, 1}, first = {1, 0}, second = {0, 1};
  const double want = log_FBF_Ga_Gb(&both, &first, 1, &edges, &YtY, 1, n, 1);
  EXPECT_NEAR(log_FBF_Ga_Gb(&both, &second, 0, &swapped, &YtY, 1, n, 1), want,
              1e-12 * std::abs(want));
}

TEST_F(ScoreFixture, EdgesIntoOtherNodesAreNotParents) {
  // An extra edge 1 -> 2 held by both models leaves the parents of the target alone.
  const arma::mat more = {{1, 0}, {2, 0}, {1, 2}};
  const arma::vec both = {1, 1, 1}, first = {1, 0, 1};
  const arma::vec both2 = {1, 1}, first2 = {1, 0};
  EXPECT_EQ(log_FBF_Ga_Gb(&both, &first, 1, &more, &YtY, 1, n, 1),
            log_FBF_Ga_Gb(&both2, &first2, 1, &edges, &YtY, 1, n, 1));
}

TEST(LogFbf, ACandidateUncorrelatedWithTheTargetLosesByTheLastTermOfTheSum) {
  // beta_s = 0: every term of the moment-prior sum but the last (i = h) vanishes.
  const arma::mat edges = {{1, 0}, {2, 0}};
  const arma::vec one = {1, 0}, none = {0, 0};
  const arma::mat flat = 10.0 * arma::mat{{1, 0, 0.3}, {0, 1, 0}, {0.3, 0, 1}};
  for (const double h : {1.0, 2.0}) {
    const double got = log_FBF_Ga_Gb(&one, &none, 0, &edges, &flat, 1, 10, h);
    const double want = hand_score(10, h, 1, 10, 10, 0, 0.1);
    EXPECT_NEAR(got, want, 1e-12 * std::abs(want)) << "h = " << h;
    EXPECT_LT(got, 0.0) << "h = " << h;
  }
}

// Target = candidate 1 exactly (RSS = 0, or a rounding error either side of it): the fit is
// scored as one that leaves singular_rcond of the target's sum of squares, in any units.
TEST(LogFbf, AnExactFitIsTheBestThereIs) {
  const arma::mat edges = {{1, 0}, {2, 0}};
  const arma::vec both = {1, 1}, first = {1, 0}, none = {0, 0};
  const double n = 10;
  for (const double unit : {1.0, 1e-200, 1e200}) {
    const arma::mat exact = n * unit * arma::mat{{1, 1, 0.2}, {1, 1, 0.2}, {0.2, 0.2, 1}};
    const double y = exact(0, 0), rss = singular_rcond * y;
    for (const double h : {1.0, 2.0}) {
      // {1} against {}: beta = 1, v = 1 / YtY(1, 1).
      const double alone = log_FBF_Ga_Gb(&first, &none, 0, &edges, &exact, 1, n, h);
      const double want = hand_score(n, h, 1, rss, y, 1, 1 / exact(1, 1));
      EXPECT_NEAR(alone, want, 1e-10 * std::abs(want)) << unit << ", h = " << h;
      EXPECT_GT(alone, 10.0) << unit << ", h = " << h;
      // {1, 2} against {1}: both exact, and candidate 2 adds nothing (beta_s = 0) but a term.
      // v = 1 / (YtY(2, 2) - YtY(1, 2)^2 / YtY(1, 1)), in an order that no unit overflows.
      const double v = 1 / (exact(2, 2) - exact(1, 2) * (exact(1, 2) / exact(1, 1)));
      const double extra = log_FBF_Ga_Gb(&both, &first, 1, &edges, &exact, 1, n, h);
      const double want_extra = hand_score(n, h, 2, rss, rss, 0, v);
      EXPECT_NEAR(extra, want_extra, 1e-10 * std::abs(want_extra)) << unit << ", h = " << h;
      EXPECT_LT(extra, 0.0) << unit << ", h = " << h;
    }
  }
  // Rounding that leaves a residual sum just below zero is the same exact fit.
  arma::mat below = n * arma::mat{{1, 1, 0.2}, {1, 1, 0.2}, {0.2, 0.2, 1}};
  below(0, 0) = std::nextafter(below(0, 0), 0.0);
  const double y = below(0, 0);
  const double want = hand_score(n, 1, 1, singular_rcond * y, y, 1, 0.1);
  EXPECT_NEAR(log_FBF_Ga_Gb(&first, &none, 0, &edges, &below, 1, n, 1), want,
              1e-10 * std::abs(want));
}

TEST(LogFbf, ScoresThatAreNotFiniteBecomeZero) {
  const arma::mat edges = {{1, 0}, {2, 0}};
  const arma::vec one = {1, 0}, none = {0, 0};
  // A negative order of the prior sums nothing.
  const arma::mat YtY = 10.0 * arma::mat{{1, 0.5, 0.3}, {0.5, 1, 0.1}, {0.3, 0.1, 1}};
  EXPECT_EQ(log_FBF_Ga_Gb(&one, &none, 0, &edges, &YtY, 1, 10, -1), 0.0);
  EXPECT_EQ(log_FBF_Ga_Gb(&one, &none, 0, &edges, &YtY, 1, 10, inf), 0.0);
}

TEST(LogFbf, ArmadilloFailures) {
  const arma::mat edges = {{1, 0}, {2, 0}};
  const arma::mat YtY = 10.0 * arma::mat{{1, 0.5, 0.3}, {0.5, 1, 0.1}, {0.3, 0.1, 1}};
  const arma::vec one = {1, 0}, none = {0, 0}, both = {1, 1}, second = {0, 1};
  const auto score = [&](const arma::vec& Ga, const arma::vec& Gb, std::uint32_t edge,
                         const arma::mat& E, const arma::mat& M) {
    return [&, edge] { log_FBF_Ga_Gb(&Ga, &Gb, edge, &E, &M, 1, 10, 1); };
  };
  const arma::mat one_column = arma::mat{1.0, 2.0}.t();
  const arma::mat far = {{1, 0}, {5, 0}};
  const arma::vec three = {1, 0, 0};
  const arma::mat twice = {{1, 0}, {1, 0}};
  const arma::vec twice_held = {1, 1};
  const arma::mat broken = 10.0 * arma::mat{{1, 0.5, 0.3}, {0.5, nan, 0.1}, {0.3, 0.1, 1}};
  using check = void (*)(const std::function<void()>&, const std::string&);
  const check out_of_range = [](const std::function<void()>& f, const std::string& what) {
    expect_throw_what<std::out_of_range>(f, what);
  };
  const check logic = [](const std::function<void()>& f, const std::string& what) {
    expect_throw_what<std::logic_error>(f, what);
  };
  const std::string not_one = "conv_to(): given object doesn't have exactly one element";
  struct Case { std::function<void()> call; check expect; std::string what; };
  const Case cases[] = {
      {score(one, none, 2, edges, YtY), out_of_range, "Mat::row(): index out of bounds"},
      {score(one, none, 0, one_column, YtY), out_of_range, "Mat::col(): index out of bounds"},
      {score(second, none, 1, far, YtY), out_of_range, "Mat::operator(): index out of bounds"},
      {score(three, none, 0, edges, YtY), logic,
       "element-wise multiplication: incompatible matrix dimensions: 2x1 and 3x1"},
      // The model named as holding the edge does not hold it, or holds its source twice.
      {score(second, none, 0, edges, YtY), logic, not_one},
      {score(none, none, 0, edges, YtY), logic, not_one},
      {score(twice_held, none, 0, twice, YtY), logic, not_one},
  };
  for (const Case& c : cases) c.expect(c.call, c.what);
}

// Node 2 copies node 1, node 3 is constant (no correlation), node 4 is an ordinary regressor.
TEST(LogFbf, ASingularDesignIsImpossible) {
  const arma::mat cor = {{1, 0.6, 0.6, nan, 0.3},
                         {0.6, 1, 1, nan, 0.2},
                         {0.6, 1, 1, nan, 0.2},
                         {nan, nan, nan, nan, nan},
                         {0.3, 0.2, 0.2, nan, 1}};
  const arma::mat YtY = 20.0 * cor;
  const arma::mat edges = {{1, 0}, {2, 0}, {3, 0}, {4, 0}};
  struct Case { arma::vec with, without; std::uint32_t edge; double want; };
  const Case cases[] = {
      {{1, 1, 0, 0}, {1, 0, 0, 0}, 1, -inf},  // adding the copy
      {{1, 1, 0, 0}, {0, 1, 0, 0}, 0, -inf},  // adding the original beside its copy
      {{0, 0, 1, 0}, {0, 0, 0, 0}, 2, -inf},  // the constant alone
      {{1, 0, 1, 1}, {1, 0, 0, 1}, 2, -inf},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.edge);
    EXPECT_EQ(log_FBF_Ga_Gb(&c.with, &c.without, c.edge, &edges, &YtY, 1, 20, 1), c.want);
    EXPECT_EQ(log_FBF_Ga_Gb(&c.without, &c.with, c.edge, &edges, &YtY, 0, 20, 1), -c.want);
  }
  // Beside them, sound models keep their finite scores.
  const arma::vec one_four = {1, 0, 0, 1}, one = {1, 0, 0, 0};
  const double sound = log_FBF_Ga_Gb(&one_four, &one, 3, &edges, &YtY, 1, 20, 1);
  EXPECT_TRUE(std::isfinite(sound));
  EXPECT_NE(sound, 0.0);
  // A design with a missing correlation is as impossible as a singular one.
  const arma::mat broken = 10.0 * arma::mat{{1, 0.5, 0.3}, {0.5, nan, 0.1}, {0.3, 0.1, 1}};
  const arma::mat two_edges = {{1, 0}, {2, 0}};
  const arma::vec both = {1, 1}, first = {1, 0};
  EXPECT_EQ(log_FBF_Ga_Gb(&both, &first, 1, &two_edges, &broken, 1, 10, 1), -inf);
}

}  // namespace
