/*
 * Checks threshold_curve. It gathers groups of positives and negatives at a score and draws a ROC
 * or precision-recall curve over the thresholds t/n for t from 1 to n. It reports each point
 * through a callback and returns the trapezoid area. A slow reference compares every threshold
 * against every group, and the curve must match it bit for bit under both summation orders.
 * Further tests cover counts past 32 bits, thresholds_to_pass, any_above_first with highest_score,
 * and the refusal texts from no_point_text and pointless_curves.
 */
#include "util/threshold_curve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

// Items sharing one score, counted by kind.
struct group {
  double score;
  std::uint64_t positives, negatives;
};

// Curve points in callback order, with the area returned.
struct curve_points {
  std::vector<double> x, y;
  double area;
};

curve_points draw(const std::vector<group>& groups, std::uint32_t n, curve_kind kind,
                  trapezoid_sum sum = trapezoid_sum::whole) {
  threshold_curve curve(n);
  for (const group& g : groups) curve.add(g.score, g.positives, g.negatives);
  curve_points p;
  p.area = curve.area(kind, sum, [&](std::uint32_t j, double x, double y) {
    // The point index must run 0, 1, 2 and so on, one point per call.
    EXPECT_EQ(j, p.x.size());
    p.x.push_back(x);
    p.y.push_back(y);
  });
  return p;
}

// The curve the slow way: every threshold against every group.
double area_by_thresholds(const std::vector<group>& groups, std::uint32_t n, curve_kind kind,
                          trapezoid_sum sum) {
  const bool roc = kind == curve_kind::roc;
  // The curve starts at the threshold-0 end: (1, 1) for ROC and (1, 0) for precision-recall.
  double x0 = 1, y0 = roc ? 1 : 0, area = 0;
  for (std::uint32_t t = 1; t <= n; ++t) {
    const double h = double(t) / double(n);
    std::uint64_t tp = 0, fp = 0, fn = 0, tn = 0;
    for (const group& g : groups) {
      // Only a score strictly above the threshold is predicted positive. NaN compares false, so it
      // always falls to the negative side.
      if (g.score > h) {
        tp += g.positives;
        fp += g.negatives;
      } else {
        fn += g.positives;
        tn += g.negatives;
      }
    }
    // An empty denominator counts as perfect: a true positive rate of 1, a false positive rate of
    // 0 and a precision of 1.
    const double tpr = tp + fn == 0 ? 1 : double(tp) / double(tp + fn);
    const double fpr = fp + tn == 0 ? 0 : double(fp) / double(fp + tn);
    const double prec = tp + fp == 0 ? 1 : double(tp) / double(tp + fp);
    const double x = roc ? fpr : tpr, y = roc ? tpr : prec;
    // The whole form adds each trapezoid in one expression. The split form adds its rectangle and
    // triangle one after the other, which can round differently, so the curve must reproduce
    // whichever order it is asked for.
    if (sum == trapezoid_sum::whole) {
      area += roc ? (x0 - x) * y + 0.5 * (x0 - x) * (y0 - y)
                  : (x0 - x) * y0 + 0.5 * (x0 - x) * (y - y0);
    } else if (roc) {
      area += (x0 - x) * y;
      area += 0.5 * ((y0 - y) * (x0 - x));
    } else {
      area += (x0 - x) * y0;
      area += 0.5 * ((x0 - x) * (y - y0));
    }
    x0 = x;
    y0 = y;
  }
  return area;
}

TEST(ThresholdCurve, PointsAndAreasOfKnownCurves) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct curve_case {
    const char* what;
    std::vector<group> groups;
    std::uint32_t n;
    curve_kind kind;
    std::vector<double> x, y;
    double area;
  };
  const std::vector<group> split = {{0.8, 3, 1}, {0.2, 1, 3}};
  // The roc case by hand: at 1/2 only the 0.8 group passes, so TPR = 3/4 and FPR = 1/4, and at 1
  // nothing passes. The trapezoids give 0.5625 + 0.09375 from (1, 1) to (0.25, 0.75), plus 0.09375
  // to (0, 0), for 0.75.
  const std::vector<curve_case> cases = {
      {"roc", split, 2, curve_kind::roc, {1, 0.25, 0}, {1, 0.75, 0}, 0.75},
      {"precision-recall", split, 2, curve_kind::precision_recall, {1, 0.75, 0}, {0, 0.75, 1}, 0.75},
      // A score equal to a threshold does not exceed it; NaN exceeds none.
      {"score on a threshold", {{0.5, 2, 0}, {nan, 0, 2}}, 2, curve_kind::roc, {1, 0, 0}, {1, 0, 0}, 0.5},
      {"above every threshold", {{1.5, 2, 2}}, 2, curve_kind::roc, {1, 1, 1}, {1, 1, 1}, 0},
      {"no thresholds", split, 0, curve_kind::roc, {1}, {1}, 0},
      // Without items of a kind its rate is taken as perfect.
      {"no negatives", {{0.9, 4, 0}}, 1, curve_kind::roc, {1, 0}, {1, 0}, 0.5},
      {"nothing at all", {}, 3, curve_kind::precision_recall, {1, 1, 1, 1}, {0, 1, 1, 1}, 0},
  };
  for (const curve_case& c : cases) {
    const curve_points p = draw(c.groups, c.n, c.kind);
    EXPECT_EQ(p.x, c.x) << c.what;
    EXPECT_EQ(p.y, c.y) << c.what;
    // The "nothing at all" area is 0 because x never leaves 1.
    EXPECT_DOUBLE_EQ(p.area, c.area) << c.what;
  }
}

TEST(ThresholdCurve, EqualsTheThresholdByThresholdSumBitForBit) {
  std::mt19937 pick(5);
  for (int round = 0; round < 200; ++round) {
    const std::uint32_t n = 1 + pick() % 40;
    std::vector<group> groups;
    for (std::uint32_t g = 0, m = pick() % 12; g < m; ++g) {
      // Scores on the thresholds and between them.
      const double score = pick() % 2 ? double(pick() % (n + 2)) / double(n) : (pick() % 1000) / 999.0;
      groups.push_back({score, pick() % 50, pick() % 50});
    }
    for (const curve_kind kind : {curve_kind::roc, curve_kind::precision_recall}) {
      for (const trapezoid_sum sum : {trapezoid_sum::whole, trapezoid_sum::in_parts}) {
        const double got = draw(groups, n, kind, sum).area;
        const double want = area_by_thresholds(groups, n, kind, sum);
        ASSERT_EQ(std::memcmp(&got, &want, sizeof got), 0) << "round " << round << ": " << got << " vs " << want;
      }
    }
  }
}

TEST(ThresholdCurve, CountsPast32BitsGiveTheCurveOfTheScaledDownCounts) {
  // Each kind totals 6e9, past 2^32, and every point is a ratio in which the common factor cancels
  // exactly.
  const std::uint64_t big = 1000000000;  // each kind adds up to 4e9 and more
  const std::vector<group> small = {{0.9, 3, 1}, {0.6, 2, 2}, {0.1, 1, 3}};
  std::vector<group> large;
  for (const group& g : small) large.push_back({g.score, g.positives * big, g.negatives * big});
  for (const curve_kind kind : {curve_kind::roc, curve_kind::precision_recall}) {
    const curve_points a = draw(small, 10, kind), b = draw(large, 10, kind);
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
    EXPECT_EQ(a.area, b.area);
  }
  threshold_curve curve(4);
  for (const group& g : large) curve.add(g.score, g.positives, g.negatives);
  // The totals keep their full 64-bit values.
  EXPECT_EQ(curve.positives(), 6 * big);
  EXPECT_EQ(curve.negatives(), 6 * big);
}

}  // namespace

namespace {

// thresholds_to_pass gives the smallest N whose first threshold 1/N the score exceeds, or 0 when
// no 32-bit N does. For example, 1.0 needs 2 because 1 is not above 1/1, and 2.4e-10 needs
// 4166666667 because 1/2.4e-10 is about 4166666666.7.
TEST(ThresholdCurve, TheSmallestNumberOfThresholdsAScorePasses) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct pass_case {
    double score;
    std::uint32_t n;
  };
  const std::vector<pass_case> cases = {
      {1.0, 2}, {0.5, 3}, {0.3, 4}, {0.25, 5}, {0.2500001, 4},
      {0.04, 26},  // 1/25 is the same double as 0.04, which is not above itself
      {0.0401, 25}, {0.0, 0}, {-0.5, 0}, {nan, 0},
      {1e-12, 0},  // past 4294967295 thresholds
      {2.4e-10, 4166666667u}};
  for (const pass_case& c : cases) EXPECT_EQ(thresholds_to_pass(c.score), c.n) << c.score;
  // At the edge the curve draws: above 1/N, not above 1/(N - 1).
  std::mt19937 pick(3);
  for (int round = 0; round < 2000; ++round) {
    // A fraction below 1 is scaled down by 2 to a power from 0 to -29, to reach small scores.
    const double score = std::ldexp(double(pick()) / 4294967296.0, -int(pick() % 30));
    const std::uint32_t n = thresholds_to_pass(score);
    // A score of zero has no N, so it is skipped.
    if (n == 0) continue;
    EXPECT_GT(score, 1.0 / double(n)) << score;
    if (n > 1) {
      EXPECT_FALSE(score > 1.0 / double(n - 1)) << score;
    }
  }
}

TEST(ThresholdCurve, KnowsWhetherAnyItemPassesTheFirstThreshold) {
  struct first_case {
    std::vector<group> groups;
    std::uint32_t n;
    bool passes;
    double highest;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // 0.05 is not above 1/20 but is above 1/21.
  const std::vector<first_case> cases = {
      {{{0.05, 3, 1}, {0.01, 1, 3}}, 20, false, 0.05},
      {{{0.05, 3, 1}, {0.01, 1, 3}}, 21, true, 0.05},
      // A group without items does not count, nor does NaN.
      {{{0.9, 0, 0}, {0.3, 1, 1}, {nan, 2, 2}}, 2, false, 0.3},
      {{{0.9, 0, 1}}, 1, false, 0.9},
      {{{0.9, 1, 0}}, 0, false, 0.9},
  };
  for (const first_case& c : cases) {
    threshold_curve curve(c.n);
    for (const group& g : c.groups) curve.add(g.score, g.positives, g.negatives);
    EXPECT_EQ(curve.any_above_first(), c.passes) << c.n;
    EXPECT_EQ(curve.highest_score(), c.highest) << c.n;
  }
  threshold_curve none(5);
  none.add(nan, 1, 1);
  EXPECT_TRUE(std::isnan(none.highest_score()));
  EXPECT_EQ(no_point_text("test item", none.highest_score(), 5),
            "no test item's score is above the first threshold 1/5 (the highest is NaN): the "
            "curve has no point between its ends; no n_thresholds gives it one");
}

TEST(PointlessCurves, NameTheCurveThatNeedsTheMostThresholdsAndTheNForAll) {
  const std::string head = "no test item's score is above the first threshold 1/10 (the highest is ";
  const std::string none = "): the curve has no point between its ends";
  struct noted {
    const char* label;
    double highest;
  };
  struct pointless_case {
    std::vector<noted> curves;
    std::string text;
  };
  const std::vector<pointless_case> cases = {
      {{}, ""},
      // one curve: the refusal of the curve alone
      {{{"r1", 0.08}}, "r1: " + head + "0.08" + none + "; use n_thresholds 13 or more"},
      // the lowest highest score sets N, the first of equals leads
      {{{"r1", 0.08}, {"r2", 0.05}, {"r3", 0.05}},
       "r2: " + head + "0.05" + none +
           ", nor have 2 others; use n_thresholds 21 or more, which gives every curve a point"},
      {{{"r1", 0.05}, {"r2", 0.09}},
       "r1: " + head + "0.05" + none +
           ", nor has 1 other; use n_thresholds 21 or more, which gives every curve a point"},
      // a curve that no N helps leads, whatever came before it
      {{{"r1", 0.05}, {"r2", 0.0}, {"r3", -1.0}},
       "r2: " + head + "0" + none + "; no n_thresholds gives it one"},
  };
  for (const pointless_case& c : cases) {
    pointless_curves pointless;
    for (const noted& n : c.curves) pointless.note(n.label, n.highest);
    // Every noted curve is counted, including ones no N can help.
    EXPECT_EQ(pointless.count(), c.curves.size());
    // Others are the noted curves besides the one the text names. The caller supplies that phrase,
    // singular or plural.
    const std::uint64_t others = c.curves.empty() ? 0 : c.curves.size() - 1;
    EXPECT_EQ(pointless.text("test item", 10, std::to_string(others) + " other" +
                                                  (others == 1 ? "" : "s")),
              c.text);
  }
}

}  // namespace
