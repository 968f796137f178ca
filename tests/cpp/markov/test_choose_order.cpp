/*
 * Checks the pieces that choose a Markov order. `suffix_counts` groups paths into suffix states
 * per order and, for each replicate, randomly splits every conversion and null into a train or
 * test part. `order_area` turns one order and replicate into the area under a ROC or
 * precision-recall curve, `best_order` picks an order from the areas, and `choose_order_cpp` runs
 * the whole thing from columns or a file. `count_paths` reseeds the shared engine before building
 * counts, so every call draws the same numbers. `area_by_thresholds` recomputes the area the slow
 * way, and `tests_both` and `passes_first` predict the cases where `order_area` must throw.
 */
#include "markov/choose_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "markov/suffix_counts.h"
#include "support/console_capture.h"
#include "support/expect_throw.h"
#include "support/fixtures.h"
#include "support/stop_switch.h"
#include "util/random.h"
#include "util/stop.h"
#include "util/text_format.h"
#include "util/threshold_curve.h"

namespace {

// Reseeding `gb::engine` with 3 makes the random split repeatable, and
// `DrawsPerReplicateConversionsThenNulls` replays this seed with its own engine. Touchpoints in
// each path are split at '>'.
suffix_counts count_paths(const std::vector<table_row>& rows, std::uint32_t max_order,
                          std::uint32_t n_rep, double test_share = 0.5) {
  seed_engine(gb::engine, 3);
  suffix_counts counts(max_order, n_rep, test_share);
  for (const table_row& r : rows) counts.add_path(r.path, '>', r.conv, r.nulls);
  return counts;
}

// Index j holds the number of distinct states at order j + 1.
std::vector<std::size_t> states_per_order(const suffix_counts& counts) {
  std::vector<std::size_t> n;
  for (std::uint32_t j = 0; j < counts.max_order(); ++j) n.push_back(counts.order(j).states.size());
  return n;
}

TEST(SuffixCounts, StatesAreTheLastChannelsOfEachOrder) {
  // a>b>c has one suffix per order up to 3; orders beyond its length repeat the whole path.
  EXPECT_EQ(states_per_order(count_paths({{"a>b>c"}}, 4, 1)),
            (std::vector<std::size_t>{1, 1, 1, 1}));
  // x>a and y>a share their last channel, not their last two.
  EXPECT_EQ(states_per_order(count_paths({{"x>a"}, {"y>a"}}, 3, 1)),
            (std::vector<std::size_t>{1, 2, 2}));
  // b>a ends like x>b>a at order 2 only; "a" alone is short of order 2 and differs from both.
  EXPECT_EQ(states_per_order(count_paths({{"b>a"}, {"x>b>a"}, {"a"}}, 3, 1)),
            (std::vector<std::size_t>{1, 2, 3}));
  // A path without touchpoints is one state at every order.
  EXPECT_EQ(states_per_order(count_paths({{""}, {""}}, 2, 0)), (std::vector<std::size_t>{1, 1}));
}

TEST(SuffixCounts, ChannelsAreCutAsTheMarkovChainCutsThem) {
  // Ends trimmed, inner blanks and commas kept, empty touchpoints skipped.
  const suffix_counts counts = count_paths({{"a,b> a  b >>c"}, {"a|b >  > "}}, 1, 0);
  EXPECT_EQ(counts.channels().texts(), (std::vector<std::string>{"a,b", "a  b", "c", "a|b"}));
  // x > > b is x>b: one state of order 2, not one shared with y > > b.
  EXPECT_EQ(states_per_order(count_paths({{"x > > b"}, {"x>b"}, {"y > > b"}}, 2, 1)),
            (std::vector<std::size_t>{1, 2}));
}

TEST(SuffixCounts, DrawsPerReplicateConversionsThenNulls) {
  const double share = 0.4;
  const suffix_counts counts = count_paths({{"a", 3, 2}, {"a", 1, 4}}, 1, 2, share);
  mt19937_32 replay(3);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  std::vector<std::uint32_t> want_convs(2, 0), want_nulls(2, 0);
  for (const auto& [c, m] : {std::pair{3, 2}, std::pair{1, 4}}) {
    for (int i = 0; i < 2; ++i) {
      for (int k = 0; k < c; ++k) want_convs[i] += uniform(replay) > share;
      for (int k = 0; k < m; ++k) want_nulls[i] += uniform(replay) > share;
    }
  }
  // Equal engine states prove that `suffix_counts` consumed exactly as many numbers as the replay
  // did, no more and no fewer.
  EXPECT_TRUE(gb::engine == replay);
  const suffix_order_counts& order = counts.order(0);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(order.train_convs(0, i, 2), want_convs[i]);
    EXPECT_EQ(order.train_nulls(0, i, 2), want_nulls[i]);
    EXPECT_DOUBLE_EQ(counts.train_rate(std::uint32_t(i)),
                     double(want_convs[i]) / double(want_convs[i] + want_nulls[i]));
  }
  // Both paths are the single state "a": `total[0]` holds its nulls (2 + 4 = 6) and `total[1]` its
  // conversions (3 + 1 = 4), whether train or test.
  EXPECT_EQ(order.total[0], 6u);
  EXPECT_EQ(order.total[1], 4u);
}

// Without replicates nothing is drawn, so a state's totals can be taken past 2^32 quickly.
TEST(SuffixCounts, StateTotalsAddUpPast32Bits) {
  // At order 1 both paths end in "a", so that one state sums 3e9 + 2e9 conversions and 4e9 + 1e9
  // nulls. Each sum is 5e9, past 2^32.
  const suffix_counts counts =
      count_paths({{"x>a", 3000000000u, 4000000000u}, {"y>a", 2000000000u, 1000000000u}}, 2, 0);
  const suffix_order_counts& last = counts.order(0);
  ASSERT_EQ(last.states.size(), 1u);
  EXPECT_EQ(last.total[0], 5000000000u);  // nulls
  EXPECT_EQ(last.total[1], 5000000000u);  // conversions
  // At order 2, x>a is a state of its own and keeps only its 3e9 conversions.
  EXPECT_EQ(counts.order(1).total[1], 3000000000u);
}

// Train counts keep 32 bits each and the carries apart: billions of draws would reach them
// through add_path.
TEST(SuffixCounts, TrainCountsCarryPast32Bits) {
  // A bare order with two states of two replicates each, filled through `add_train`. The index is
  // 2 * (state * n_rep + replicate) + kind, where kind 1 is conversions and kind 0 is nulls, so 2
  // * (1 * 2 + 1) + 1 = 7 is state 1, replicate 1, conversions.
  suffix_order_counts order;
  for (int s = 0; s < 2; ++s) order.add_state(2);
  const std::uint32_t top = 0xFFFFFFFFu;
  for (const std::uint32_t x : {top, 1u, top, 5u}) order.add_train(2 * (1 * 2 + 1) + 1, x);
  order.add_train(2 * (1 * 2 + 1), 7);
  // top + 1 + top + 5 equals 2 * top + 6. This only holds if the carry out of 32 bits is kept; the
  // other slots must stay at 0.
  EXPECT_EQ(order.train_convs(1, 1, 2), 2 * std::uint64_t(top) + 6);
  EXPECT_EQ(order.train_nulls(1, 1, 2), 7u);
  EXPECT_EQ(order.train_convs(1, 0, 2), 0u);
  EXPECT_EQ(order.train_convs(0, 1, 2), 0u);
}

TEST(SuffixCounts, TestShareAtOrBeyondTheEndsSendsEverythingOneWay) {
  // Draws lie in [0, 1), so a share of 1.0 is never exceeded and nothing trains, while -0.5 is
  // always exceeded and all 10 conversions train.
  for (const auto& [share, train] : {std::pair{1.0, 0u}, std::pair{-0.5, 10u}}) {
    const suffix_counts counts = count_paths({{"a>b", 10, 0}}, 2, 3, share);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(counts.order(1).train_convs(0, i, 3), train);
  }
}

// The area the slow way: every threshold against every state.
double area_by_thresholds(const suffix_counts& counts, std::uint32_t j, std::uint32_t i,
                          std::uint32_t n, int code) {
  const suffix_order_counts& o = counts.order(j);
  const std::size_t n_rep = counts.n_replicates();
  double f0 = 1, r0 = code == auc_roc ? 1 : 0, area = 0;
  for (std::uint32_t t = 1; t <= n; ++t) {
    const double theta = double(t) / double(n);
    std::uint32_t tp = 0, fp = 0, fn = 0, tn = 0;
    for (std::size_t s = 0; s < o.states.size(); ++s) {
      const std::uint32_t a = o.train_nulls(s, i, n_rep), c = o.train_convs(s, i, n_rep);
      const std::uint32_t vn = o.total[2 * s] - a, vc = o.total[2 * s + 1] - c;
      const double x = a == 0 && c == 0 ? counts.train_rate(i) : double(c) / double(std::uint32_t(a + c));
      if (x > theta) {
        tp += vc;
        fp += vn;
      } else {
        fn += vc;
        tn += vn;
      }
    }
    // Empty denominators give a true positive rate of 1, a false positive rate of 0 and a
    // precision of 1.
    const double tpr = std::uint32_t(tp + fn) == 0 ? 1 : double(tp) / double(std::uint32_t(tp + fn));
    const double fpr = std::uint32_t(fp + tn) == 0 ? 0 : double(fp) / double(std::uint32_t(fp + tn));
    const double prec = std::uint32_t(tp + fp) == 0 ? 1 : double(tp) / double(std::uint32_t(tp + fp));
    const double f = code == auc_roc ? fpr : tpr;
    const double r = code == auc_roc ? tpr : prec;
    // Both branches add the trapezoid between the previous point and this one, grouped
    // differently. The sum is compared bit for bit, so reordering these operations can change the
    // last bit.
    if (code == auc_roc) {
      area += (f0 - f) * r;
      area += 0.5 * ((r0 - r) * (f0 - f));
    } else {
      area += (f0 - f) * r0;
      area += 0.5 * ((f0 - f) * (r - r0));
    }
    f0 = f;
    r0 = r;
  }
  return area;
}

// Whether replicate i tests at least one conversion and one null.
bool tests_both(const suffix_counts& counts, std::uint32_t i) {
  // At order 1 every item is in exactly one state, so summing totals minus train counts over
  // order(0) gives the whole test part of replicate i.
  const suffix_order_counts& o = counts.order(0);
  std::uint64_t convs = 0, nulls = 0;
  for (std::size_t s = 0; s < o.states.size(); ++s) {
    nulls += o.total[2 * s] - o.train_nulls(s, i, counts.n_replicates());
    convs += o.total[2 * s + 1] - o.train_convs(s, i, counts.n_replicates());
  }
  return convs > 0 && nulls > 0;
}

// Whether some test item of order j + 1 in replicate i has a rate above the first threshold.
bool passes_first(const suffix_counts& counts, std::uint32_t j, std::uint32_t i, std::uint32_t n) {
  const suffix_order_counts& o = counts.order(j);
  const std::size_t n_rep = counts.n_replicates();
  for (std::size_t s = 0; s < o.states.size(); ++s) {
    const std::uint64_t a = o.train_nulls(s, i, n_rep), c = o.train_convs(s, i, n_rep);
    // A state has test items when its totals exceed its train counts.
    const bool tested = o.total[2 * s] + o.total[2 * s + 1] > a + c;
    const double x = a == 0 && c == 0 ? counts.train_rate(i) : double(c) / double(a + c);
    if (tested && x > 1.0 / double(n)) return true;
  }
  return false;
}

// Thirty random tables of 1 to 200 paths, each of up to four touchpoints over a to d with small
// counts, are built with test shares from 0 to 0.9. For every threshold count, curve, order and
// replicate, `order_area` must throw where the three predicates say it must, and otherwise match
// the slow sum exactly.
TEST(OrderArea, EqualsTheThresholdByThresholdSum) {
  std::mt19937 pick(11);
  for (int round = 0; round < 30; ++round) {
    std::vector<table_row> rows;
    const int n_paths = 1 + int(pick() % 200);
    for (int p = 0; p < n_paths; ++p) {
      std::string path;
      for (std::uint32_t k = 0, len = pick() % 5; k < len; ++k) {
        path += (k ? ">" : "") + std::string(1, char('a' + pick() % 4));
      }
      rows.push_back({path, std::uint32_t(pick() % 4), std::uint32_t(pick() % 6)});
    }
    const std::uint32_t n_rep = 1 + pick() % 3;
    const suffix_counts counts = count_paths(rows, 3, n_rep, 0.1 * (pick() % 10));
    for (const std::uint32_t n : {1u, 2u, 7u, 20u, 100u}) {
      for (const auc_curve code : {auc_roc, auc_prerec}) {
        for (std::uint32_t j = 0; j < 3; ++j) {
          for (std::uint32_t i = 0; i < n_rep; ++i) {
            const bool trains_both =
                counts.train_conversions(i) > 0 && counts.train_nulls(i) > 0;
            // The three conditions are: the test part holds both kinds, the train part holds both
            // kinds, and some test state's rate passes 1/n.
            if (!tests_both(counts, i) || !trains_both || !passes_first(counts, j, i, n)) {
              EXPECT_THROW(order_area(counts, j, i, n, code), std::invalid_argument);
              continue;
            }
            const double got = order_area(counts, j, i, n, code);
            const double want = area_by_thresholds(counts, j, i, n, code);
            // `memcmp` compares the bit patterns, so even a difference in the last bit fails.
            ASSERT_EQ(std::memcmp(&got, &want, sizeof got), 0)
                << "round " << round << " n " << n << " code " << code << ": " << got << " vs " << want;
          }
        }
      }
    }
  }
}

TEST(OrderArea, EdgeCurves) {
  // Two states with 5 conversions and 5 nulls each, one replicate, and a share of 0.5.
  const suffix_counts some = count_paths({{"a", 5, 5}, {"b", 5, 5}}, 1, 1);
  ASSERT_TRUE(tests_both(some, 0));
  // With zero thresholds the loop never runs, so the area is 0 and nothing throws.
  EXPECT_EQ(order_area(some, 0, 0, 0, auc_roc), 0.0);
  // One threshold at 1: no rate exceeds it, so the curve would go straight from (1, 1) to
  // (0, 0), the diagonal whatever the rates.
  const suffix_order_counts& o = some.order(0);
  // The highest train rate rebuilds the expected message, which suggests
  // `thresholds_to_pass(highest)` as the smallest usable threshold count.
  double highest = 0;
  for (std::size_t s = 0; s < o.states.size(); ++s) {
    const double c = double(o.train_convs(s, 0, 1)), a = double(o.train_nulls(s, 0, 1));
    highest = std::max(highest, c / (a + c));
  }
  expect_throw_what<std::invalid_argument>(
      [&] { order_area(some, 0, 0, 1, auc_roc); },
      "replicate 1 of 1, order 1: no test item's score is above the first threshold 1/1 (the "
      "highest is " + number_text(highest) + "): the curve has no point between its ends; use "
      "n_thresholds " + std::to_string(thresholds_to_pass(highest)) + " or more");
}

// Rates learnt from one kind only (or from nothing) are 0, 1 or the replicate's own.
TEST(OrderArea, ATrainPartWithoutBothKindsHasNoArea) {
  const std::string need = "; the rates need both kinds: use a smaller test_share or more journeys";
  // Builds texts such as "1 null" and "0 conversions": the noun is singular only for exactly one.
  const auto items = [](std::uint64_t n, const std::string& kind) {
    return std::to_string(n) + " " + kind + (n == 1 ? "" : "s");
  };
  bool no_convs = false, no_nulls = false;
  // A share of 2.0 is never exceeded, so the train part is empty and neither flag is set by it.
  // The flags make sure that both one-kind cases, no conversions and no nulls, really occurred
  // rather than passing unchecked.
  for (const double share : {0.5, 0.7, 2.0}) {
    for (std::uint32_t convs = 1; convs <= 3; ++convs) {
      const suffix_counts counts = count_paths({{"a", convs, 2}, {"b", 0, 1}}, 2, 8, share);
      for (std::uint32_t i = 0; i < 8; ++i) {
        const std::uint64_t c = counts.train_conversions(i), n = counts.train_nulls(i);
        // Replicates without both kinds in their test part fail for a different reason, and those
        // with both kinds in training have an area, so both are skipped.
        if (!tests_both(counts, i) || (c > 0 && n > 0)) continue;
        no_convs |= c == 0 && n > 0;
        no_nulls |= n == 0 && c > 0;
        for (const auc_curve code : {auc_roc, auc_prerec}) {
          expect_throw_what<std::invalid_argument>(
              [&] { order_area(counts, 1, i, 10, code); },
              "replicate " + std::to_string(i + 1) + " of 8: its train part holds " +
                  items(c, "conversion") + " and " + items(n, "null") + need);
        }
      }
    }
  }
  EXPECT_TRUE(no_convs);
  EXPECT_TRUE(no_nulls);
}

TEST(OrderArea, ATestPartWithoutBothKindsHasNoArea) {
  struct no_curve_case {
    std::vector<table_row> rows;
    double test_share;
    std::string what;
  };
  // With a share of 2.0 the train part is empty too, yet the test-part message is the one
  // expected, so the test part is checked first.
  const std::string need = "; a curve needs both kinds: use a larger test_share or more journeys";
  const std::vector<no_curve_case> cases = {
      {{}, 0.5, "replicate 2 of 2: its test part holds 0 conversions and 0 nulls"},
      {{{"a", 4, 0}, {"b", 3, 0}}, 2.0, "replicate 2 of 2: its test part holds 7 conversions and 0 nulls"},
      {{{"a", 0, 1}}, 2.0, "replicate 2 of 2: its test part holds 0 conversions and 1 null"},
      {{{"a", 0, 6}, {"b", 0, 1}}, 2.0, "replicate 2 of 2: its test part holds 0 conversions and 7 nulls"},
  };
  for (const no_curve_case& c : cases) {
    const suffix_counts counts = count_paths(c.rows, 2, 2, c.test_share);
    for (const auc_curve code : {auc_roc, auc_prerec}) {
      // Replicate index 1 is reported as "replicate 2 of 2": messages count from 1.
      expect_throw_what<std::invalid_argument>([&] { order_area(counts, 1, 1, 10, code); },
                                               c.what + need);
    }
  }
}

TEST(BestOrder, FirstOrderTheNextNoLongerBeatsByTheMargin) {
  struct best_case {
    std::vector<double> scores;
    double tolerance;
    double best;
  };
  // In {0.70, 0.72, 0.725}, 0.72 beats 0.70 by more than 0.01 but 0.725 does not beat 0.72, giving
  // 2. When no order stops the climb the result is -3, minus the maximum order, which also holds
  // for one score or none.
  const std::vector<best_case> cases = {
      {{0.70, 0.72, 0.725}, 0.01, 2},
      {{0.70, 0.80, 0.90}, 0.01, -3},
      {{0.6, 0.6, 0.7}, 0.01, 1},
      {{0.0, 0.0, 0.3}, 0.01, -3},  // 0 > 0 fails, and 0 > 0.3 too
      {{0.8}, 0.01, -3},
      {{}, 0.01, -3},
  };
  for (const best_case& c : cases) EXPECT_EQ(best_order(c.scores, c.tolerance, 3), c.best);
}

// Shared settings for the `choose_order_cpp` checks; only `max_order` varies between callers.
str_choose_order_input input(std::uint32_t max_order = 2) {
  str_choose_order_input in;
  in.col_path = "path";
  in.col_conv = "conv";
  in.col_null = "null";
  in.max_order = max_order;
  in.n_thresholds = 10;
  in.n_replicates = 3;
  in.test_share = 0.5;  // every replicate tests both conversions and nulls
  in.seed = 5;
  in.tolerance = 0.01;
  return in;
}

TEST(ChooseOrder, FileAndColumnsGiveOneResultAndVerboseLines) {
  // The conversions total 3 + 1 + 2 + 0 = 6 and the nulls 5 + 2 + 0 + 1 = 8. Since 6 / 14 is
  // 0.42857, the printed rate "42.85%" is cut, not rounded. All four rows count as paths, the
  // empty one included.
  const std::vector<table_row> rows = {{"a>b", 3, 5}, {"b", 1, 2}, {"c>a>b", 2, 0}, {"", 0, 1}};
  const path_columns columns(rows, false);
  str_choose_order_input in = input(3);
  in.verbose = 1;
  // This first call discards console lines left by earlier code, so the check below sees only this
  // run.
  take_console_lines();
  str_choose_order_output from_columns;
  choose_order_cpp(in, columns.vectors(), &from_columns);
  EXPECT_EQ(take_console_lines(),
            (std::vector<std::string>{"**choose order**",
                                      "Transition matrices, number of paths elaborated: 4",
                                      "Conversion rate: 42.85%"}));
  EXPECT_EQ(from_columns.order, (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(from_columns.auc.size(), 3u);
  ASSERT_EQ(from_columns.best_order.size(), 1u);

  // The file lists the columns in another order and joins them with ';'. Because the seed is the
  // same, equal results show that columns are found by name, not by position.
  TempFile file("null;path;conv\n5;a>b;3\n2;b;1\n0;c>a>b;2\n1;;0\n");
  in.from_file = true;
  in.file = file.path();
  in.col_sep = ";";
  in.verbose = 0;
  str_choose_order_output from_file;
  choose_order_cpp(in, {}, &from_file);
  EXPECT_EQ(from_file.auc, from_columns.auc);
  EXPECT_EQ(from_file.best_order, from_columns.best_order);
}

TEST(ChooseOrder, NoReplicatesGiveNoScores) {
  // With no replicates nothing is scored, and the best order is minus the maximum order, here -4.
  str_choose_order_input in = input(4);
  in.n_replicates = 0;
  const path_columns columns({{"a", 1, 1}}, false);
  str_choose_order_output out;
  choose_order_cpp(in, columns.vectors(), &out);
  EXPECT_TRUE(out.auc.empty());
  EXPECT_EQ(out.best_order, std::vector<double>{-4});
}

TEST(ChooseOrder, BadSettingsAreRefused) {
  struct bad_case {
    std::string what;
    void (*change)(str_choose_order_input&);
  };
  const std::vector<bad_case> cases = {
      {"max_order must be at least 1", [](str_choose_order_input& in) { in.max_order = 0; }},
      {"the AUC code must be 0 (auc-roc) or 1 (auc-prerec), not 2",
       [](str_choose_order_input& in) { in.auc_type = static_cast<auc_curve>(2); }},
  };
  const path_columns columns({{"a", 1, 1}}, false);
  for (const bad_case& c : cases) {
    str_choose_order_input in = input();
    c.change(in);
    str_choose_order_output out;
    expect_throw_what<std::invalid_argument>([&] { choose_order_cpp(in, columns.vectors(), &out); },
                                             c.what);
  }
  // A maximum order of 2^32 - 1 passes the setting checks, but the run then throws
  // `std::length_error`.
  str_choose_order_input in = input(4294967295u);
  in.n_replicates = 0;
  str_choose_order_output out;
  EXPECT_THROW(choose_order_cpp(in, columns.vectors(), &out), std::length_error);
}

TEST(ChooseOrder, StopsWhileDrawing) {
  stop_switch_reset reset;
  // One row of 4e9 conversions with three replicates needs about 1.2e10 draws, so the run is still
  // drawing when the stop switch trips, and `choose_order_cpp` must throw `interrupted_error`.
  const path_columns columns({{"a", 4000000000u, 0}}, false);
  set_stop_after(2);
  str_choose_order_output out;
  EXPECT_THROW(choose_order_cpp(input(), columns.vectors(), &out), interrupted_error);
}

}  // namespace
