// A ROC or precision-recall curve over the thresholds j / N, j = 1 .. N, and the area under
// it, from groups of test items that share one score. A group counts as predicted positive
// at every threshold its score exceeds.
#ifndef QUORVEX_UTIL_THRESHOLD_CURVE_H
#define QUORVEX_UTIL_THRESHOLD_CURVE_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

/// Points (false positive rate, true positive rate), or (recall, precision).
enum class curve_kind { roc, precision_recall };

/// How a segment's trapezoid joins the running area: as one sum, or its rectangle and then
/// its triangle. The two can differ in the last bit, so each model keeps the order it has.
enum class trapezoid_sum { whole, in_parts };

class threshold_curve {
 public:
  explicit threshold_curve(std::uint32_t n_thresholds);

  /// A group of test items with one score: `positives` positive and `negatives` negative
  /// items. A NaN score exceeds no threshold.
  void add(double score, std::uint64_t positives, std::uint64_t negatives);

  /// Totals of the groups added.
  std::uint64_t positives() const { return all_positives_; }
  std::uint64_t negatives() const { return all_negatives_; }

  /// The highest score of a group with items; NaN when no group with items has a number.
  double highest_score() const { return highest_; }

  /// Whether some item's score exceeds the first threshold 1 / N, so that the curve has a
  /// point between its ends. False when N is 0. Before area() only.
  bool any_above_first() const;

  /// The area, from the first point (1, 1) for ROC, (1, 0) for precision-recall, through
  /// one point per threshold; `point` (when set) receives point j = 0 .. N as (j, x, y).
  /// A rate without items is taken as a perfect one: true positive rate 1, false positive
  /// rate 0, precision 1. 0 when N is 0. Call it once: it sums the counts in place. Polls
  /// the stop hook.
  double area(curve_kind kind, trapezoid_sum sum,
              const std::function<void(std::uint32_t, double, double)>& point = nullptr);

 private:
  std::uint32_t n_;
  // Items by the number of thresholds their score exceeds.
  std::vector<std::uint64_t> positives_, negatives_;
  std::uint64_t all_positives_ = 0, all_negatives_ = 0;
  double highest_;
};

/// The smallest N from 1 to 4294967295 whose first threshold 1 / N the score exceeds, as
/// the curve compares them; 0 when there is none (a score of 0 or below, or NaN).
std::uint32_t thresholds_to_pass(double score);

/// Why a curve whose items all score at or below its first threshold is refused, and how
/// many thresholds the highest score would pass, for instance "no test item's score is above
/// the first threshold 1/20 (the highest is 0.04): the curve has no point between its ends;
/// use n_thresholds 26 or more". `items` names the items ("test item", "test path").
std::string no_point_text(const std::string& items, double highest, std::uint32_t n_thresholds);

#endif
