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

/// The curves of a call that have no point between their ends, gathered while every curve
/// is made, so that one refusal can name the N that gives each of them a point: a refusal
/// at the first such curve would send users round, one larger N at a time.
class pointless_curves {
 public:
  /// Notes a curve named `label` ("replicate 2 of 5, order 1") whose highest score is at
  /// or below its first threshold.
  void note(const std::string& label, double highest);

  std::uint64_t count() const { return count_; }

  /// The refusal, led by the curve that needs the most thresholds (the first of equals), or
  /// by the first that no N helps: no_point_text for one curve; with others, for instance
  /// "...: the curve has no point between its ends, nor have 3 other curves; use
  /// n_thresholds 21 or more, which gives every curve a point". `others` names the rest
  /// ("3 other curves", "the curves of 3 other simulations"); "" when none was noted.
  std::string text(const std::string& items, std::uint32_t n_thresholds,
                   const std::string& others) const;

 private:
  std::uint64_t count_ = 0;
  std::string label_;
  double highest_ = 0;
  std::uint32_t needed_ = 0;  // 0: no N helps the named curve
};

/// Whether `curve` over N = n_thresholds > 0 has no point between its ends; such a curve
/// is noted in `pointless` as `label`, or without it refused with std::invalid_argument
/// "<label>: " + no_point_text(items, ...).
bool note_if_pointless(const threshold_curve& curve, std::uint32_t n_thresholds,
                       const std::string& label, const std::string& items,
                       pointless_curves* pointless);

#endif
