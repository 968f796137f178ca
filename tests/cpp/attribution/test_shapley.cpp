#include "attribution/shapley.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "paths/split.h"
#include "support/fixtures.h"
#include "util/numeric.h"

namespace {

using strings = std::vector<std::string>;
constexpr double inf = std::numeric_limits<double>::infinity();

// The Shapley value the slow way: every subset listed, its worth found by testing each
// coalition for containment, weights recomputed from sums of logs for each subset.
std::vector<double> shapley_by_subsets(const strings& keys, const std::vector<double>& measure,
                                       std::uint32_t n) {
  // Doubling the list with each new id gives binary counting order: {}, {0}, {1}, {0,1}, ...
  std::vector<std::vector<std::uint32_t>> subsets{{}};
  for (std::uint32_t id = 0; id < n; ++id) {
    const std::size_t size = subsets.size();
    for (std::size_t i = 0; i < size; ++i) {
      subsets.push_back(subsets[i]);
      subsets.back().push_back(id);
    }
  }
  std::vector<double> phi(n, 0.0);
  for (std::size_t i = 1; i < subsets.size(); ++i) {
    const std::vector<std::uint32_t>& S = subsets[i];
    double v = 0;
    for (std::size_t k = 0; k < keys.size(); ++k) {
      std::vector<std::uint32_t> ids = split2(keys[k], ' ');
      std::sort(ids.begin(), ids.end());
      if (std::includes(S.begin(), S.end(), ids.begin(), ids.end())) v += measure[k];
    }
    const std::uint32_t s = static_cast<std::uint32_t>(S.size());
    const double L = log_factorial(n);
    const double member =
        std::exp(-std::log(n - s + 1.0) - (L - log_factorial(n - s + 1) - log_factorial(s - 1)));
    const double nonmember =
        s < n ? std::exp(-std::log(double(n - s)) - (L - log_factorial(n - s) - log_factorial(s)))
              : 0.0;
    for (std::uint32_t c = 0; c < n; ++c) {
      if (std::binary_search(S.begin(), S.end(), c)) {
        phi[c] += v * member;
      } else {
        phi[c] -= v * nonmember;
      }
    }
  }
  return phi;
}

std::vector<double> exact(const strings& keys, const std::vector<double>& measure,
                          std::uint32_t n) {
  std::vector<double> phi(n, 0.0);
  share_exact(keys_of(keys), n, {{&measure, &phi}});
  return phi;
}

// Equal up to rounding, with infinities and NaN in the same places.
void expect_same(const std::vector<double>& got, const std::vector<double>& want, double tol) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t c = 0; c < got.size(); ++c) {
    if (std::isfinite(want[c])) {
      EXPECT_NEAR(got[c], want[c], tol) << "channel " << c;
    } else if (std::isnan(want[c])) {
      EXPECT_TRUE(std::isnan(got[c])) << "channel " << c << ": " << got[c];
    } else {
      EXPECT_EQ(got[c], want[c]) << "channel " << c;
    }
  }
}

// A random table of coalitions over n channels, keys listing ids in scrambled order as
// name order would; the empty coalition appears only when asked for.
void random_coalitions(std::mt19937& rng, std::uint32_t n, std::size_t count, bool with_empty,
                       strings* keys, std::vector<double>* measure) {
  std::uniform_int_distribution<std::uint32_t> mask(1, (1u << n) - 1);
  std::uniform_real_distribution<double> value(-5.0, 20.0);
  for (std::size_t k = 0; k < count; ++k) {
    std::vector<std::uint32_t> ids;
    const std::uint32_t m = with_empty && k == count / 2 ? 0 : mask(rng);
    for (std::uint32_t c = 0; c < n; ++c) {
      if (m >> c & 1) ids.push_back(c);
    }
    std::shuffle(ids.begin(), ids.end(), rng);
    std::string key;
    for (std::uint32_t id : ids) key += (key.empty() ? "" : " ") + std::to_string(id);
    keys->push_back(key);
    measure->push_back(value(rng));
  }
}

TEST(ShapleyExact, MatchesTheSubsetByCoalitionMethod) {
  std::mt19937 rng(20261214);
  for (std::uint32_t n : {1u, 2u, 3u, 5u, 8u, 10u}) {
    for (bool with_empty : {false, true}) {
      SCOPED_TRACE("n = " + std::to_string(n) + (with_empty ? " with the empty coalition" : ""));
      strings keys;
      std::vector<double> measure;
      random_coalitions(rng, n, 3 * n + 2, with_empty, &keys, &measure);
      double scale = 0;
      for (double x : measure) scale += std::fabs(x);
      const std::vector<double> want = shapley_by_subsets(keys, measure, n);
      expect_same(exact(keys, measure, n), want, 1e-12 * scale);

      // The Shapley value shares out exactly the worth of the whole set.
      double total = 0, shared = 0;
      for (double x : measure) total += x;
      for (double x : want) shared += x;
      EXPECT_NEAR(shared, total, 1e-12 * scale);
    }
  }
}

TEST(ShapleyExact, AnInfiniteMeasureReachesOnlyItsCoalitionsChannels) {
  // Over subsets, inf - inf would spread NaN to channels the coalition never holds.
  struct Case {
    std::string name;
    strings keys;
    std::vector<double> measure;
    std::uint32_t n;
    std::vector<double> want;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"one coalition at -inf", {"0", "2 1"}, {-inf, 2}, 3, {-inf, 1, 1}},
      {"every coalition at -inf", {"1", "0"}, {-inf, -inf}, 2, {-inf, -inf}},
      {"both infinities", {"0", "1", "0 1"}, {inf, -inf, 1}, 3, {inf, -inf, 0}},
      {"both on one channel", {"0", "0 1"}, {inf, -inf}, 2, {nan, -inf}},
      {"empty coalition at -inf", {"", "1"}, {-inf, 4}, 2, {-inf, -inf}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_same(exact(c.keys, c.measure, c.n), c.want, 0);
  }
}

TEST(ShapleyExact, KeepsEveryDigitWhereSumsOverSubsetsCancel) {
  // Every pair of channels 1..n-1 with a huge measure, channel 0 alone with 1: over subsets
  // its gains and losses cancel amounts near the total and leave only rounding.
  for (std::uint32_t n : {12u, 20u, 24u}) {
    for (double big : {4e9, 1e15, 1e300}) {
      SCOPED_TRACE("n = " + std::to_string(n) + ", pairs of " + std::to_string(big));
      strings keys{"0"};
      std::vector<double> measure{1};
      for (std::uint32_t a = 1; a < n; ++a) {
        for (std::uint32_t b = a + 1; b < n; ++b) {
          keys.push_back(std::to_string(a) + " " + std::to_string(b));
          measure.push_back(big);
        }
      }
      const std::vector<double> got = exact(keys, measure, n);
      EXPECT_EQ(got[0], 1);
      for (std::uint32_t c = 1; c < n; ++c) {
        EXPECT_NEAR(got[c], big * (n - 2) / 2, 1e-12 * big * n) << "channel " << c;
      }
    }
  }
}

TEST(ShapleyShares, SmallSharesKeepTheirDigitsBesideSumsPastTheLargestDouble) {
  // Channel 0 collects 2.5e308 (its sum scaled down), channel 2 a tiny share of its own.
  const strings keys{"0 1", "0", "2", "0"};
  const std::vector<double> measure{1e308, 1e308, 1.234567891234e-300, 1e308};
  for (bool split : {false, true}) {
    SCOPED_TRACE(split ? "equal split" : "exact");
    std::vector<double> phi(3, 0.0);
    if (split) {
      share_equal_split(keys_of(keys), {{&measure, &phi}});
    } else {
      share_exact(keys_of(keys), 3, {{&measure, &phi}});
    }
    EXPECT_EQ(phi[0], inf);  // 2.5e308 is past the largest double
    EXPECT_EQ(phi[1], 0.5e308);
    EXPECT_EQ(phi[2], 1.234567891234e-300);
  }
  // A measure given as x · 2^e adds as that number: a coalition past the largest double
  // (1.5 · 2^1024) still gives its two channels finite shares.
  const std::vector<double> scaled{0.75, 0.5};
  const std::vector<int> exponents{1025, 1};
  std::vector<double> shares(2, 0.0);
  share_equal_split(keys_of({"0 1", "1"}), {{&scaled, &shares, &exponents}});
  EXPECT_EQ(shares[0], std::ldexp(1.5, 1023));
  EXPECT_EQ(shares[1], std::ldexp(1.5, 1023) + 1);
}

TEST(ShapleyExact, AChannelWhoseCoalitionsBringNothingGetsExactlyZero) {
  // Channel 2 is only on coalitions of measure 0; its gains and losses leave rounding.
  const strings keys{"0", "1", "0 2", "1 2", "0 1 2"};
  const std::vector<double> measure{0.19047619047619047, 0.13043478260869565, 0, 0, 0};
  const std::vector<double> got = exact(keys, measure, 5);
  EXPECT_EQ(got[2], 0.0);
  EXPECT_EQ(got[3], 0.0);  // on no coalition at all
  expect_same(got, shapley_by_subsets(keys, measure, 5), 1e-15);
  // the empty coalition is inside every subset, so it brings each channel its share
  const std::vector<double> with_empty = exact({"", "0"}, {6, 2}, 3);
  expect_same(with_empty, {4, 2, 2}, 1e-12);
}

TEST(ShapleyExact, SharesSeveralMeasuresIntoTheirOwnTargets) {
  const strings keys{"0", "0 1", ""};
  const std::vector<double> convs{2, 4, 6}, values{20, 40, 0};
  std::vector<double> to_convs(2, 0.0), to_values(2, 0.0);
  share_exact(keys_of(keys), 2, {{&convs, &to_convs}, {&values, &to_values}});
  EXPECT_EQ(to_convs, (std::vector<double>{7, 5}));  // 4 and 2, and 6 / 2 each
  EXPECT_EQ(to_values, (std::vector<double>{40, 20}));

  std::fill(to_convs.begin(), to_convs.end(), 0.0);
  share_equal_split(keys_of(keys), {{&convs, &to_convs}});
  EXPECT_EQ(to_convs, (std::vector<double>{4, 2}));  // the empty coalition gives nothing
}

TEST(ShapleyExact, RefusesMoreChannelsThanTheLimit) {
  const std::uint32_t n = shapley_max_exact_channels + 1;
  const strings keys{"0"};
  const std::vector<double> measure{1};
  std::vector<double> phi(n, 0.0);
  try {
    share_exact(keys_of(keys), n, {{&measure, &phi}});
    ADD_FAILURE() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(),
                 "the exact Shapley method handles at most 24 channels and the table has 25; "
                 "use the equal split (equal_split = 1) instead");
  }

  // The model refuses before sharing anything out; the equal split takes the table.
  std::vector<std::string> paths;
  for (std::uint32_t c = 0; c + 1 < n; ++c) paths.push_back("ch" + std::to_string(c) + ">x");
  const std::vector<std::uint32_t> convs(paths.size(), 1);
  const std::vector<double> none_d;
  const std::vector<std::uint32_t> none_u;
  const path_table_vectors table{&paths, &convs, &none_d, &none_u};
  str_shapley_input in;
  in.col_path = "path";
  in.col_conv = "conv";
  str_shapley_output out;
  EXPECT_THROW(shapley_cpp(in, table, &out), std::invalid_argument);
  EXPECT_TRUE(out.vindex.empty());
  in.equal_split = 1;
  str_shapley_output split;
  shapley_cpp(in, table, &split);
  ASSERT_EQ(split.vchannels.size(), n);
  ASSERT_EQ(split.vchannels[1], "x");  // in every path, half of each
  EXPECT_DOUBLE_EQ(split.vattr_convs_glob[1], (n - 1) / 2.0);
}

TEST(ShapleyModel, NullsAreUsedOnlyWhenTheirColumnIsNamed) {
  // Vectors from a direct caller may carry nulls without naming the column: the model
  // then calibrates as for a table without nulls.
  const std::vector<std::string> paths{"a", "b"};
  const std::vector<std::uint32_t> convs{3, 1}, nulls{1, 3};
  const std::vector<double> none;
  const path_table_vectors table{&paths, &convs, &none, &nulls};
  str_shapley_input in;
  in.index_type = index_rate;
  str_shapley_output unnamed, named;
  shapley_cpp(in, table, &unnamed);
  EXPECT_EQ(unnamed.vattr_convs_glob, (std::vector<double>{3, 1}));
  EXPECT_EQ(unnamed.vindex.back(), 1);
  in.col_null = "nulls";
  shapley_cpp(in, table, &named);
  EXPECT_EQ(named.vindex, (std::vector<double>{0.75, 0.25, 0.5}));
  EXPECT_TRUE(named.vattr_convs_glob.empty());
}

}  // namespace
