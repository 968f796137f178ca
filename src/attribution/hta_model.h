// The traffic-simulation model: simulated journeys made up from per-period channel traffic,
// each period's observed conversions shared out over the channels of its converting paths
// by the equal-split Shapley value, averaged over the simulations; optionally conversion
// value, and a ROC or precision-recall curve from held-out paths.
#ifndef QUORVEX_ATTRIBUTION_HTA_MODEL_H
#define QUORVEX_ATTRIBUTION_HTA_MODEL_H

#include <cstdint>
#include <string>
#include <vector>

#include "attribution/hta_roc.h"
#include "attribution/traffic.h"
#include "util/arma.h"

/// Per-period vectors need one entry per row of `traffic` (period), per-channel vectors
/// one per column (channel).
struct str_hta_input {
  std::vector<std::uint32_t> conversions_per_period;
  std::vector<double> value_per_period;  // empty: no value
  traffic_matrix traffic;
  double conversion_rate = 0;  // 0: derived per period and simulation
  std::vector<double> p_converter_touch;  // read only with a given conversion_rate
  std::vector<double> p_effective;
  double delay_scale = 0;
  std::vector<double> p_carry_over;
  std::uint32_t n_simulations = 1;
  std::uint32_t seed = 0;
  bool verbose = false;  // prints progress lines
  bool roc = false;      // makes the curve
  curve_type roc_mode = roc_mode_roc;
  double test_share = 0;
  std::uint32_t n_thresholds = 0;
};

struct str_hta_output {
  arma::mat conversions;       // periods x channels: mean attributed conversions
  arma::mat conversion_value;  // the same in value; empty without values
  std::vector<double> roc_y;   // with roc: the median curve, n_thresholds + 1 points
  std::vector<double> roc_x;
  double auc = 0;
  // Periods with conversions that no simulation could attribute, one text per reason; the
  // entry raises each as an R warning.
  std::vector<std::string> warnings;
};

/// Throws std::invalid_argument naming the argument: a per-period or per-channel vector
/// of another length than the periods or channels, a value that is not a finite number, n_simulations 0, a delay_scale that is
/// negative, infinite or NaN, roc_mode other than 0 and 1, a given rate with every
/// p_converter_touch 0 (no conversion could be attributed); std::length_error when the
/// curves would not fit in memory (curve_bytes).
void check_hta_input(const str_hta_input& in);

/// The refusal of value_per_period[t] (0-based), a value that is NA, NaN or infinite, shown
/// as `shown`: it would be the value of every channel's share of the period.
std::string value_refusal(std::size_t t, const std::string& shown);

/// Bytes the curves of n_simulations take: each simulation's N + 1 points, area and overall
/// rate, and the working copies of their medians. Without a curve the memory does not grow
/// with the simulations.
std::uint64_t curve_bytes(std::uint32_t n_simulations, std::uint32_t n_thresholds);

/// Each converting path's one conversion split equally among its channels, summed per
/// channel over the distinct channel sets in order of first appearance, as the Shapley
/// model's equal split sums them: n_channels entries.
std::vector<double> equal_split_conversions(const period_paths& paths, std::uint32_t n_channels);

/// Runs the model: seeds gb::engine with in.seed, then the simulations one after another.
/// `out` is overwritten. A period's row is the mean over the simulations that attributed it
/// (kept a converting path); a period with conversions that none attributed keeps 0 and is
/// named in out->warnings with the reason. With roc, every journey kept, whether or not its
/// period attributed, is drawn into the train or the test part; the curve and its area are
/// the medians over the simulations that could draw one (both kinds of journey in both
/// parts), the others named in out->warnings; throws when none could (missing_kind_text or
/// roc_simulation::missing_kind of the first) and, once every simulation is scored, for
/// curves without a point between their ends, with the N that gives each one a point.
/// Prints "Generate ROC" per simulation and the global conversion rate with roc, whatever
/// verbose is. Keeps running sums for the means, and per simulation only the curve's
/// points. Polls the stop hook.
void hta_model_cpp(const str_hta_input& in, str_hta_output* out);

#endif
