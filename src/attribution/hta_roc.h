// Held-out validation of the traffic-simulation model: the paths of a simulation are drawn
// into a training and a test set and counted per channel set; each test channel set is
// scored by its training conversion rate, giving one ROC or precision-recall curve per
// simulation.
#ifndef QUORVEX_ATTRIBUTION_HTA_ROC_H
#define QUORVEX_ATTRIBUTION_HTA_ROC_H

#include <cstdint>
#include <string>
#include <vector>

#include "attribution/coalition_keys.h"
#include "attribution/traffic.h"
#include "util/arma.h"
#include "util/threshold_curve.h"

/// The curve made from the held-out paths.
enum curve_type : std::uint32_t {
  roc_mode_roc = 0,     // points (false positive rate, true positive rate)
  roc_mode_prerec = 1,  // points (recall, precision)
};

/// The bookkeeping of one simulation.
class roc_simulation {
 public:
  /// Counts the paths of a period kept for attribution; counted whether or not a curve
  /// is made, as the overall rate needs them.
  void keep(std::size_t converting, std::size_t nulls);

  /// Draws one uniform per path, in order: above test_share the path trains, else tests.
  void book(const period_paths& paths, traffic_draws& draws, double test_share);

  /// kept converting / (kept converting + kept non-converting); NaN when nothing was kept.
  double overall_rate() const;

  /// Why the simulation labelled `simulation` ("simulation 2 of 20") can draw no curve:
  /// its test part or its train part holds no converting or no non-converting path,
  /// with the counts and what helps; "" when both parts hold both kinds.
  std::string missing_kind(const std::string& simulation) const;

  /// Whether the test part holds converting and non-converting paths.
  bool test_has_both_kinds() const;

  /// Row `row` of curve_x and curve_y: the first point, then one per threshold j / N for
  /// j = 1 .. N (N = curve_x.n_cols - 1); returns the area under the curve. Every test
  /// path is scored: its channel set's training rate, or the train part's rate when
  /// training never met the set. Needs both kinds in both parts (missing_kind). When N > 0
  /// and no test path's score is above 1 / N, the curve is noted in `pointless` as
  /// `simulation` (the area is then NaN), or without it refused. Polls the stop hook.
  double curve(curve_type roc_mode, arma::mat& curve_x, arma::mat& curve_y, arma::uword row,
               const std::string& simulation, pointless_curves* pointless = nullptr) const;

  /// The paths kept for attribution, of each kind.
  std::uint64_t kept_converting() const { return kept_converting_; }
  std::uint64_t kept_null() const { return kept_null_; }

 private:
  coalition_keys keys_;
  std::vector<std::uint64_t> train_converting_, train_null_, test_converting_, test_null_;
  std::vector<std::uint32_t> test_keys_;  // keys met among test paths, in order
  std::uint64_t kept_converting_ = 0, kept_null_ = 0;

  std::uint64_t trained_converting() const;
  std::uint64_t trained_null() const;
};

#endif
