/*
 * Builds ROC and precision-recall curves from scored counts. add files each score's counts under
 * how many thresholds t / n it exceeds; area turns those buckets in place into sums from the top,
 * so every add must come before it, then walks t upward adding trapezoids. A curve whose items all
 * sit at or below 1 / n has no inner point: note_if_pointless throws for it or records it in a
 * pointless_curves, whose text advises the largest n_thresholds any recorded curve needs.
 */
#include "util/threshold_curve.h"

#include <cmath>
#include <limits>
#include <stdexcept>

#include "util/stop.h"
#include "util/text_format.h"

namespace {

// How many of the thresholds t / n, t = 1 .. n, x exceeds, each compared as written: they
// rise with t, so this is the largest t with x > t / n.
std::uint32_t thresholds_below(double x, std::uint32_t n) {
  const auto theta = [n](std::uint64_t t) { return double(t) / double(n); };
  // NaN and any score at or below 1 / n go to bucket 0, as does every score when n is 0.
  if (n == 0 || !(x > theta(1))) return 0;  // NaN too
  if (x > 1.0) return n;
  // x · n is rounded, so the loops below move t to the exact edge: n = 10, x = 0.3 guesses 3, but
  // 0.3 > 3 / 10 is false, so t settles at 2.
  std::uint64_t t = static_cast<std::uint64_t>(x * n);
  if (t < 1) t = 1;
  if (t > n) t = n;
  while (t < n && x > theta(t + 1)) ++t;
  while (t > 1 && !(x > theta(t))) --t;
  return static_cast<std::uint32_t>(t);
}

}  // namespace

// n + 1 buckets: index 0 for scores passing no threshold, index t for those passing exactly t. A
// NaN highest_ means no item yet.
threshold_curve::threshold_curve(std::uint32_t n_thresholds)
    : n_(n_thresholds),
      positives_(std::size_t(n_thresholds) + 1, 0),
      negatives_(std::size_t(n_thresholds) + 1, 0),
      highest_(std::numeric_limits<double>::quiet_NaN()) {}

void threshold_curve::add(double score, std::uint64_t positives, std::uint64_t negatives) {
  const std::uint32_t t = thresholds_below(score, n_);
  positives_[t] += positives;
  negatives_[t] += negatives;
  all_positives_ += positives;
  all_negatives_ += negatives;
  // Adds without items leave the highest score alone.
  if (positives + negatives > 0 && (std::isnan(highest_) || score > highest_)) highest_ = score;
}

bool threshold_curve::any_above_first() const {
  for (std::size_t t = 1; t < positives_.size(); ++t) {
    if (positives_[t] > 0 || negatives_[t] > 0) return true;
  }
  return false;
}

std::uint32_t thresholds_to_pass(double score) {
  constexpr std::uint64_t most = std::numeric_limits<std::uint32_t>::max();
  const auto passes = [score](std::uint64_t n) { return score > 1.0 / double(n); };
  if (!(score > 0) || !passes(most)) return 0;  // NaN too
  // score = 0.25 guesses 5; passes(4) is false since 0.25 > 0.25 fails, and passes(5) holds, so n
  // is 5.
  const double guess = std::floor(1.0 / score) + 1;
  std::uint64_t n = guess >= double(most) ? most : static_cast<std::uint64_t>(guess);
  // 1 / score is rounded: step to the exact edge of the comparison.
  while (n > 1 && passes(n - 1)) --n;
  while (!passes(n)) ++n;
  return static_cast<std::uint32_t>(n);
}

namespace {

std::string no_point_head(const std::string& items, double highest, std::uint32_t n_thresholds) {
  return "no " + items + "'s score is above the first threshold 1/" +
         std::to_string(n_thresholds) + " (the highest is " + number_text(highest) +
         "): the curve has no point between its ends";
}

}  // namespace

std::string no_point_text(const std::string& items, double highest, std::uint32_t n_thresholds) {
  const std::uint32_t n = thresholds_to_pass(highest);
  return no_point_head(items, highest, n_thresholds) + "; " +
         (n == 0 ? std::string("no n_thresholds gives it one")
                 : "use n_thresholds " + std::to_string(n) + " or more");
}

void pointless_curves::note(const std::string& label, double highest) {
  const std::uint32_t needed = thresholds_to_pass(highest);
  const bool first = count_++ == 0;
  // A kept curve that no n can fix is never replaced; otherwise a later curve replaces it when it
  // cannot be fixed or needs more thresholds.
  if (first || (needed_ != 0 && (needed == 0 || needed > needed_))) {
    label_ = label;
    highest_ = highest;
    needed_ = needed;
  }
}

std::string pointless_curves::text(const std::string& items, std::uint32_t n_thresholds,
                                   const std::string& others) const {
  if (count_ == 0) return "";
  const std::string lead = label_ + ": ";
  if (count_ == 1 || needed_ == 0) return lead + no_point_text(items, highest_, n_thresholds);
  // needed_ is then the largest need among all noted curves, so it suffices for each.
  return lead + no_point_head(items, highest_, n_thresholds) + ", nor " +
         (count_ == 2 ? "has " : "have ") + others + "; use n_thresholds " +
         std::to_string(needed_) + " or more, which gives every curve a point";
}

bool note_if_pointless(const threshold_curve& curve, std::uint32_t n_thresholds,
                       const std::string& label, const std::string& items,
                       pointless_curves* pointless) {
  if (n_thresholds == 0 || curve.any_above_first()) return false;
  // Without a collector the first pointless curve throws at once.
  if (pointless == nullptr) {
    throw std::invalid_argument(label + ": " +
                                no_point_text(items, curve.highest_score(), n_thresholds));
  }
  pointless->note(label, curve.highest_score());
  return true;
}

double threshold_curve::area(curve_kind kind, trapezoid_sum sum,
                             const std::function<void(std::uint32_t, double, double)>& point) {
  const bool roc = kind == curve_kind::roc;
  double x0 = 1.0;              // false positive rate, or recall
  double y0 = roc ? 1.0 : 0.0;  // true positive rate, or precision
  if (point) point(0, x0, y0);
  if (n_ == 0) return 0.0;
  // From here on entry t holds the items predicted positive at threshold t / n.
  for (std::size_t t = n_ - 1; t >= 1; --t) {
    if ((t & 0xFFFF) == 0) throw_if_stopped();
    // Running downward, entry t gains the already summed t + 1: counts 1, 2, 3 at t = 1, 2, 3
    // become 6, 5, 3.
    positives_[t] += positives_[t + 1];
    negatives_[t] += negatives_[t + 1];
  }
  double area = 0.0;
  for (std::uint32_t t = 1; t <= n_; ++t) {
    if ((t & 0xFFFF) == 0) throw_if_stopped();
    const std::uint64_t tp = positives_[t], fp = negatives_[t];
    const std::uint64_t fn = all_positives_ - tp, tn = all_negatives_ - fp;
    const double tpr = tp + fn == 0 ? 1.0 : double(tp) / double(tp + fn);
    const double fpr = fp + tn == 0 ? 0.0 : double(fp) / double(fp + tn);
    const double precision = tp + fp == 0 ? 1.0 : double(tp) / double(tp + fp);
    const double x = roc ? fpr : tpr;
    const double y = roc ? tpr : precision;
    if (point) point(t, x, y);
    // The rectangle under the lower of the two points' heights, then the triangle above it.
    const double rectangle = roc ? (x0 - x) * y : (x0 - x) * y0;
    const double triangle = roc ? 0.5 * ((y0 - y) * (x0 - x)) : 0.5 * ((x0 - x) * (y - y0));
    // whole adds the trapezoid as one number; the other mode adds its two parts one at a time,
    // which can round differently.
    if (sum == trapezoid_sum::whole) {
      area += rectangle + triangle;
    } else {
      area += rectangle;
      area += triangle;
    }
    x0 = x;
    y0 = y;
  }
  return area;
}
