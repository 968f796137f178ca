#include "regression/model_search.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "regression/fbf.h"
#include "support/expect_throw.h"
#include "support/stop_switch.h"
#include "util/numeric.h"
#include "util/stop.h"

namespace {

const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

struct search_result {
  arma::vec incl;
  arma::mat visited;
  arma::vec posterior;
  arma::vec lfbf;
};

search_result unpack(const arma::field<arma::mat>& f) {
  EXPECT_EQ(f.n_rows, 4u);
  EXPECT_EQ(f.n_cols, 1u);
  return {arma::vec(f(0)), f(1), arma::vec(f(2)), arma::vec(f(3))};
}

search_result run(const arma::mat& cor, double n, const arma::vec& start, double h, double C,
                  double n_tot_mod, bool neighbours_only = false) {
  return unpack(FBF_RS(&cor, n, &start, h, C, n_tot_mod, 1.0, neighbours_only));
}

// The search as described, written plainly: a set of visited models, a frontier vector
// scanned from the front, moves found by looking each flip up in the set.
search_result reference_search(const arma::mat& cor, double n, const std::vector<double>& start,
                               double h, double C, std::size_t n_tot_mod) {
  const std::size_t p = cor.n_cols - 1;
  const double max_size = n - 2 * h - 2;
  std::size_t allowed = 0;  // models of at most max_size candidates
  for (std::size_t k = 0; k <= p; ++k) {
    if (k <= max_size) allowed += static_cast<std::size_t>(std::round(std::exp(lchoose(p, k))));
  }
  const std::size_t L = std::min(n_tot_mod, allowed);
  const arma::mat YtY = n * cor;
  arma::mat edges(p, 2, arma::fill::zeros);
  for (std::size_t j = 0; j < p; ++j) edges(j, 0) = j + 1.0;

  using model = std::vector<double>;
  const model G(start.rbegin(), start.rend());
  std::set<model> seen;
  std::vector<model> models;
  std::vector<double> lfbf, lpost, mass(p, -inf), incl(p, 0.0);
  double total = -inf;
  const auto size_of = [](const model& m) {
    double s = 0;
    for (const double x : m) s += x;
    return s;
  };
  const auto visit = [&](const model& m, double f) {
    seen.insert(m);
    models.push_back(m);
    lfbf.push_back(f);
    const double lp = f - std::log(p + 1.0) - lchoose(p, static_cast<std::uint32_t>(size_of(m)));
    lpost.push_back(lp);
    total = log_add_exp(total, lp);
    for (std::size_t i = 0; i < p; ++i) {
      if (m[i] == 1) mass[i] = log_add_exp(mass[i], lp);
      incl[i] = std::exp(mass[i] - total);
    }
  };
  const auto score = [&](const model& to, const model& from, std::size_t j) {
    const arma::vec a(to), b(from);
    return log_FBF_Ga_Gb(&a, &b, j, &edges, &YtY, to[j] == 1 ? 1 : 0, n, h);
  };
  const auto flip = [](model m, std::size_t j) {
    m[j] = 1 - m[j];
    return m;
  };

  for (std::size_t j = 0; j < p; ++j) visit(flip(G, j), score(flip(G, j), G, j));
  const double T1 = total;
  std::vector<std::size_t> frontier;
  for (std::size_t j = 0; j < p; ++j) frontier.push_back(j);
  while (models.size() < L) {
    std::size_t f = 0;
    for (std::size_t i = 1; i < frontier.size(); ++i) {
      if (std::exp(lpost[frontier[i]] - T1) > std::exp(lpost[frontier[f]] - T1)) f = i;
    }
    const std::size_t m = frontier[f];
    const model Gc = models[m];
    std::vector<std::size_t> moves;
    for (std::size_t j = 0; j < p; ++j) {
      const bool allowed_size = size_of(Gc) < max_size || Gc[j] == 1;
      if (seen.count(flip(Gc, j)) == 0 && allowed_size) moves.push_back(j);
    }
    if (moves.empty()) {
      frontier.erase(frontier.begin() + f);
      continue;
    }
    const auto weight = [&](std::size_t j) {
      return std::pow((C + incl[j]) / (1 - incl[j] + C), Gc[j] == 1 ? -1.0 : 1.0);
    };
    std::size_t pick = moves[0];
    for (const std::size_t j : moves) {
      if (weight(j) > weight(pick)) pick = j;
    }
    if (moves.size() == 1) frontier.erase(frontier.begin() + f);
    const model next = flip(Gc, pick);
    visit(next, lfbf[m] + score(next, Gc, pick));
    frontier.push_back(models.size() - 1);
  }

  search_result r;
  r.incl = arma::vec(incl);
  r.visited.set_size(p, models.size());
  for (std::size_t m = 0; m < models.size(); ++m) r.visited.col(m) = arma::vec(models[m]);
  r.lfbf = arma::vec(lfbf);
  r.posterior.zeros(L);
  double sum = 0;
  for (std::size_t m = 0; m < models.size(); ++m) sum += std::exp(lpost[m] - total);
  for (std::size_t m = 0; m < models.size(); ++m) r.posterior[m] = std::exp(lpost[m] - total) / sum;
  return r;
}

// Correlations of a target built from the first two of p candidates, plus noise.
arma::mat correlated_problem(std::size_t p, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> z;
  arma::mat X(60, p + 1);
  for (arma::uword r = 0; r < X.n_rows; ++r) {
    for (arma::uword c = 1; c <= p; ++c) X(r, c) = z(rng);
    X(r, 2) += 0.5 * X(r, 1);
    X(r, 0) = 0.8 * X(r, 1) - 0.4 * X(r, 2) + z(rng);
  }
  return arma::cor(X);
}

// Two candidates that cancel out, each poor alone and nearly exact together, and a third
// that adds a little: over many rows the better models' weights all overflow to +inf, so
// the frontier must fall back on positions, not on the larger log weight.
arma::mat suppressor_problem(std::size_t p, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> z;
  arma::mat X(200, p + 1);
  for (arma::uword r = 0; r < X.n_rows; ++r) {
    const double common = z(rng);
    for (arma::uword c = 1; c <= p; ++c) X(r, c) = z(rng);
    X(r, 1) = common + 0.3 * X(r, 1);
    X(r, 2) = -common + 0.3 * X(r, 2);
    X(r, 0) = X(r, 1) + X(r, 2) + 0.1 * X(r, 3) + 0.05 * z(rng);
  }
  return arma::cor(X);
}

void expect_same_search(const search_result& got, const search_result& want) {
  ASSERT_EQ(got.visited.n_cols, want.visited.n_cols);
  for (arma::uword m = 0; m < want.visited.n_cols; ++m) {
    EXPECT_TRUE(arma::approx_equal(got.visited.col(m), want.visited.col(m), "absdiff", 0))
        << "model " << m << ": " << got.visited.col(m).t() << " want " << want.visited.col(m).t();
  }
  ASSERT_EQ(got.lfbf.n_elem, want.lfbf.n_elem);
  for (arma::uword m = 0; m < want.lfbf.n_elem; ++m) EXPECT_EQ(got.lfbf[m], want.lfbf[m]) << m;
  EXPECT_TRUE(arma::approx_equal(got.incl, want.incl, "absdiff", 1e-14));
  ASSERT_EQ(got.posterior.n_elem, want.posterior.n_elem);
  EXPECT_TRUE(arma::approx_equal(got.posterior, want.posterior, "absdiff", 1e-14));
}

TEST(ModelSearch, VisitsTheModelsOfThePlainSearch) {
  struct Case {
    std::string name;
    std::size_t p;
    double n, h;
    std::vector<double> start;
    std::size_t n_tot_mod;
    bool extreme = false;
  };
  const Case cases[] = {
      {"three candidates, every model", 3, 30, 1, {0, 0, 0}, 1000},
      {"four candidates, part of the models", 4, 30, 1, {0, 0, 0, 0}, 11},
      {"four candidates, at most two in a model", 4, 6, 1, {0, 0, 0, 0}, 1000},
      {"four candidates from a start model", 4, 30, 1, {1, 1, 0, 0}, 16},
      {"four candidates, prior of order 2", 4, 40, 2, {0, 0, 0, 0}, 9},
      {"weights beyond the range of doubles", 4, 20000, 1, {0, 0, 0, 0}, 16, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const arma::mat cor = c.extreme ? suppressor_problem(c.p, 11) : correlated_problem(c.p, 11);
    const search_result got = run(cor, c.n, arma::vec(c.start), c.h, 0.01, c.n_tot_mod);
    expect_same_search(got, reference_search(cor, c.n, c.start, c.h, 0.01, c.n_tot_mod));
    // Every model once.
    std::set<std::vector<double>> distinct;
    for (arma::uword m = 0; m < got.visited.n_cols; ++m) {
      distinct.insert(arma::conv_to<std::vector<double>>::from(got.visited.col(m)));
    }
    EXPECT_EQ(distinct.size(), got.visited.n_cols);
  }
}

TEST(ModelSearch, SizeLimitIsNeverPassed) {
  // n = 6, h = 1: at most 2 of the 4 candidates, 1 + 4 + 6 = 11 models.
  const search_result r = run(correlated_problem(4, 5), 6, arma::vec(4, arma::fill::zeros), 1,
                              0.01, 1000);
  ASSERT_EQ(r.visited.n_cols, 11u);
  EXPECT_LE(arma::max(arma::sum(r.visited, 0)), 2.0);
}

TEST(ModelSearch, TiesFollowFrontierAndCandidateOrder) {
  // A negative order of the prior scores every move 0, so only the prior over sizes and the
  // tie rules order the search: sizes 1 and 2 weigh 1/12 each, sizes 0 and 3 weigh 1/4.
  const search_result r = run(arma::eye(4, 4), 100, arma::vec(3, arma::fill::zeros), -1, 0.01, 100);
  const arma::mat want = {{1, 0, 0, 0, 1, 1, 0, 1}, {0, 1, 0, 0, 1, 0, 1, 1}, {0, 0, 1, 0, 0, 1, 1, 1}};
  EXPECT_TRUE(arma::approx_equal(r.visited, want, "absdiff", 0)) << r.visited;
  EXPECT_TRUE(arma::all(r.lfbf == 0));
  const double a = 1.0 / 12, b = 1.0 / 4;
  EXPECT_TRUE(arma::approx_equal(r.posterior, arma::vec{a, a, a, b, a, a, a, b}, "absdiff", 1e-15));
  EXPECT_TRUE(arma::approx_equal(r.incl, arma::vec{0.5, 0.5, 0.5}, "absdiff", 1e-15));
}

TEST(ModelSearch, NeighboursOnlyStopsAfterTheSingleFlips) {
  const arma::mat cor = correlated_problem(4, 3);
  const search_result r = run(cor, 30, arma::vec(4, arma::fill::zeros), 1, 0.01, 12, true);
  EXPECT_TRUE(arma::approx_equal(r.visited, arma::eye(4, 4), "absdiff", 0));
  EXPECT_EQ(r.lfbf.n_elem, 4u);
  ASSERT_EQ(r.posterior.n_elem, 12u);
  EXPECT_TRUE(arma::all(r.posterior.tail(8) == 0));
  EXPECT_NEAR(arma::accu(r.posterior), 1.0, 1e-15);
  // The same first phase as the full search.
  const search_result full = run(cor, 30, arma::vec(4, arma::fill::zeros), 1, 0.01, 12);
  EXPECT_TRUE(arma::approx_equal(r.lfbf, full.lfbf.head(4), "absdiff", 0));
}

TEST(ModelSearch, OneCandidateVisitsItThenTheEmptyModel) {
  const arma::mat cor = {{1, 0.7}, {0.7, 1}};
  const search_result r = run(cor, 20, arma::vec{0}, 1, 0.01, 100);
  EXPECT_TRUE(arma::approx_equal(r.visited, arma::mat{{1, 0}}, "absdiff", 0));
  ASSERT_EQ(r.lfbf.n_elem, 2u);
  EXPECT_GT(r.lfbf[0], 0);
  EXPECT_EQ(r.lfbf[1], 0.0);  // the parent's score plus the removal's, its negative
  // Both sizes weigh 1/2: the posterior follows the Bayes factor alone.
  const double odds = std::exp(r.lfbf[0]);
  EXPECT_NEAR(r.posterior[0], odds / (1 + odds), 1e-14);
  EXPECT_NEAR(r.incl[0], r.posterior[0], 1e-14);
}

// Candidates 0 and 1 are copies, and so are 2 and 3: a model holding a pair is impossible,
// and the full model can be reached only through impossible ones.
TEST(ModelSearch, ImpossibleModelsWeighNothingAndAreNotMovedFrom) {
  const arma::mat cor = {{1, 0.6, 0.6, 0.4, 0.4},
                         {0.6, 1, 1, 0.2, 0.2},
                         {0.6, 1, 1, 0.2, 0.2},
                         {0.4, 0.2, 0.2, 1, 1},
                         {0.4, 0.2, 0.2, 1, 1}};
  const search_result r = run(cor, 40, arma::vec(4, arma::fill::zeros), 1, 0.01, 1000);
  ASSERT_EQ(r.visited.n_cols, 15u);  // every model but the full one
  for (arma::uword m = 0; m < r.visited.n_cols; ++m) {
    const arma::vec G = r.visited.col(m);
    const bool impossible = (G[0] == 1 && G[1] == 1) || (G[2] == 1 && G[3] == 1);
    SCOPED_TRACE(m);
    if (impossible) {
      EXPECT_EQ(r.lfbf[m], -inf);
      EXPECT_EQ(r.posterior[m], 0.0);
    } else {
      EXPECT_TRUE(std::isfinite(r.lfbf[m]));
    }
  }
  EXPECT_TRUE(r.incl.is_finite());
  EXPECT_NEAR(arma::accu(r.posterior), 1.0, 1e-12);
  // Each copy weighs like its original.
  EXPECT_NEAR(r.incl[0], r.incl[1], 1e-12);
  EXPECT_NEAR(r.incl[2], r.incl[3], 1e-12);

  // Nothing possible at all: no mass, no inclusion.
  const arma::mat constants = {{1, nan, nan}, {nan, nan, nan}, {nan, nan, nan}};
  const search_result none = run(constants, 40, arma::vec(2, arma::fill::zeros), 1, 0.01, 1000);
  EXPECT_TRUE(arma::all(none.incl == 0));
  EXPECT_TRUE(arma::all(none.posterior == 0));
}

TEST(ModelSearch, StartModelIsReversed) {
  const search_result r =
      run(correlated_problem(3, 7), 30, arma::vec{1, 0, 0}, 1, 0.01, 3, true);
  const arma::mat want = {{1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
  EXPECT_TRUE(arma::approx_equal(r.visited, want, "absdiff", 0)) << r.visited;
}

TEST(ModelSearch, Failures) {
  const arma::vec three(3, arma::fill::zeros);
  // n - 2h - 2 = 0: one model to visit, three candidates to score.
  const arma::mat cor = correlated_problem(3, 1);
  expect_throw_what<std::out_of_range>([&] { run(cor, 4, three, 1, 0.01, 100); },
                                       "Mat::col(): index out of bounds");
  // No candidate.
  const arma::mat target_only(1, 1, arma::fill::ones);
  expect_throw_what<std::out_of_range>(
      [&] { run(target_only, 30, arma::vec(), 1, 0.01, 100); },
      "Col::subvec(): indices out of bounds or incorrectly used");
  const arma::mat nothing;
  expect_throw_what<std::invalid_argument>([&] { run(nothing, 30, arma::vec(), 1, 0.01, 100); },
                                           "FBF_RS: the correlation matrix has no column");
  // A trie for 10^15 models over 3 candidates is refused before it is allocated.
  const arma::mat YtY = 30 * cor;
  const arma::vec idx = {0, 1, 2};
  const arma::mat edges = {{1, 0}, {2, 0}, {3, 0}};
  EXPECT_THROW(FBF_heart(30, &YtY, &three, 3, &idx, &edges, 1e15, 0.01, 26, 1, false),
               std::length_error);
}

TEST(ModelSearch, StopsWhenAsked) {
  stop_switch_reset reset;
  const arma::mat cor = correlated_problem(6, 2);
  set_stop_after(20);
  EXPECT_THROW(run(cor, 30, arma::vec(6, arma::fill::zeros), 1, 0.01, 64), interrupted_error);
  EXPECT_EQ(stop_polls(), 21);
}

TEST(PosteriorProbabilities, NormalisedOrZero) {
  const arma::vec p = posterior_probabilities(arma::vec{std::log(1.0), std::log(3.0)}, 5.0);
  EXPECT_TRUE(arma::approx_equal(p, arma::vec{0.25, 0.75}, "absdiff", 1e-15));
  EXPECT_TRUE(arma::all(posterior_probabilities(arma::vec{-inf, -inf}, -inf) == 0));
  EXPECT_TRUE(arma::all(posterior_probabilities(arma::vec{nan, -inf}, 0.0) == 0));
}

// Trie over 3 candidates: row r, column 0 when the model holds the level's candidate.
arma::mat empty_tree(arma::uword rows) {
  arma::mat t(rows, 2);
  t.fill(nan);
  return t;
}

void set_rows(arma::mat& t, std::initializer_list<std::array<double, 3>> entries) {
  for (const auto& e : entries) t(arma::uword(e[0]), arma::uword(e[1])) = e[2];
}

bool same_tree(const arma::mat& a, const arma::mat& b) {
  if (a.n_rows != b.n_rows || a.n_cols != b.n_cols) return false;
  for (arma::uword i = 0; i < a.n_elem; ++i) {
    if (!(a[i] == b[i] || (std::isnan(a[i]) && std::isnan(b[i])))) return false;
  }
  return true;
}

TEST(AddToTree, PathsShareTheirPrefixes) {
  arma::mat tree = empty_tree(9);
  arma::mat want = empty_tree(9);
  const auto add = [&](const arma::vec& G, std::uint32_t id, double last_row) {
    const arma::field<arma::mat> r = add_to_tree(&G, 2, id, &tree, last_row);
    EXPECT_TRUE(same_tree(r(0), tree));
    return r(1)(0, 0);
  };
  // The first model takes rows 0 .. 2 and ends in its number, 0.
  EXPECT_EQ(add({1, 0, 1}, 0, nan), 2.0);
  set_rows(want, {{0, 0, 1}, {1, 1, 2}, {2, 0, 0}});
  EXPECT_TRUE(same_tree(tree, want)) << tree;
  // Shares level 0, branches at level 1 into the fresh row 3.
  EXPECT_EQ(add({1, 1, 0}, 1, 2), 3.0);
  set_rows(want, {{1, 0, 3}, {3, 1, 1}});
  EXPECT_TRUE(same_tree(tree, want)) << tree;
  // Branches at the root: rows 4 and 5.
  EXPECT_EQ(add({0, 1, 1}, 2, 3), 5.0);
  set_rows(want, {{0, 1, 4}, {4, 0, 5}, {5, 0, 2}});
  EXPECT_TRUE(same_tree(tree, want)) << tree;
  // Differs only in the last level: no row used.
  EXPECT_EQ(add({1, 0, 0}, 3, 5), 5.0);
  set_rows(want, {{2, 1, 3}});
  EXPECT_TRUE(same_tree(tree, want)) << tree;
  // A model already there takes the new number.
  EXPECT_EQ(add({1, 0, 1}, 7, 5), 5.0);
  set_rows(want, {{2, 0, 7}});
  EXPECT_TRUE(same_tree(tree, want)) << tree;
}

TEST(AddToTree, OneCandidate) {
  arma::mat tree = empty_tree(2);
  const arma::vec in = {1}, out = {0};
  EXPECT_EQ(add_to_tree(&in, 0, 0, &tree, nan)(1)(0, 0), 0.0);
  EXPECT_EQ(add_to_tree(&out, 0, 1, &tree, 0)(1)(0, 0), 0.0);
  EXPECT_TRUE(same_tree(tree, arma::mat{{0, 1}, {nan, nan}}));
}

TEST(MovTree, FlipsThatLeadToUnvisitedModels) {
  // Visited: 101, 110, 011, 100.
  arma::mat tree = empty_tree(12);
  double last_row = nan;
  std::uint32_t id = 0;
  for (const arma::vec& G : {arma::vec{1, 0, 1}, arma::vec{1, 1, 0}, arma::vec{0, 1, 1},
                             arma::vec{1, 0, 0}}) {
    last_row = add_to_tree(&G, 2, id++, &tree, last_row)(1)(0, 0);
  }
  const arma::vec idx1 = {1, 2, 3};
  const auto moves = [&](const arma::vec& G, std::uint32_t max_size) {
    return mov_tree(&tree, &G, 2, &idx1, max_size);
  };
  // 101: 001 and 111 are new, 100 is not.
  EXPECT_TRUE(arma::approx_equal(moves({1, 0, 1}, 3), arma::vec{0, 1}, "absdiff", 0));
  // At the size limit only removals: 001 (111 would grow).
  EXPECT_TRUE(arma::approx_equal(moves({1, 0, 1}, 2), arma::vec{0}, "absdiff", 0));
  EXPECT_TRUE(arma::approx_equal(moves({1, 0, 1}, 1), arma::vec{0}, "absdiff", 0));
  // 100: 000 new, 110 and 101 visited; at the limit 000 still removes.
  EXPECT_TRUE(arma::approx_equal(moves({1, 0, 0}, 1), arma::vec{0}, "absdiff", 0));
  // 111 (not itself visited): 011, 101, 110 all visited.
  const arma::vec none = moves({1, 1, 1}, 3);
  ASSERT_EQ(none.n_elem, 1u);
  EXPECT_TRUE(std::isnan(none[0]));
  // 010 at a limit of 1: its only new neighbours (000 removes, 011 is visited) ...
  EXPECT_TRUE(arma::approx_equal(moves({0, 1, 0}, 1), arma::vec{1}, "absdiff", 0));
  // ... and 001 at a limit of 1: 000 removes; 011 and 101 are visited.
  EXPECT_TRUE(arma::approx_equal(moves({0, 0, 1}, 1), arma::vec{2}, "absdiff", 0));
  // 000 at a limit of 0: only additions are new, so nothing.
  EXPECT_TRUE(std::isnan(moves({0, 0, 0}, 0)[0]));
}

}  // namespace
