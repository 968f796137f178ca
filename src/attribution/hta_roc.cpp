/*
 * Implements the per-simulation bookkeeping of roc_simulation. keep only adds to the kept counts
 * behind overall_rate. book sends each path of a period to the train or test part by one uniform
 * draw and counts it under its channel-set key in four parallel vectors. curve first demands both
 * kinds in both parts through missing_kind, then scores each test key by its training rate and
 * feeds the counts to a threshold_curve.
 */
#include "attribution/hta_roc.h"

#include <limits>
#include <stdexcept>
#include <string>

#include "util/stop.h"
#include "util/threshold_curve.h"

void roc_simulation::keep(std::size_t converting, std::size_t nulls) {
  kept_converting_ += converting;
  kept_null_ += nulls;
}

void roc_simulation::book(const period_paths& paths, traffic_draws& draws, double test_share) {
  for (std::size_t i = 0; i < paths.size(); ++i) {
    // The comparison is strict, so a draw equal to test_share tests; with test_share 0.3 about 70%
    // of paths train.
    const bool train = draws.uniform() > test_share;
    const std::uint32_t k =
        keys_.find_or_add(paths.begin(i), static_cast<std::size_t>(paths.end(i) - paths.begin(i)));
    // A new set gets the next key, equal to the vectors' size, so all four vectors grow by one and
    // stay indexable by every key.
    if (k == train_converting_.size()) {
      train_converting_.push_back(0);
      train_null_.push_back(0);
      test_converting_.push_back(0);
      test_null_.push_back(0);
    }
    // The first n_converting paths of a period are the converting ones; the rest did not convert.
    const bool converting = i < paths.n_converting;
    if (train) {
      ++(converting ? train_converting_ : train_null_)[k];
    } else {
      // A key is listed the first time a test path carries it, so test_keys_ holds each key once,
      // in order of first test appearance.
      if (test_converting_[k] == 0 && test_null_[k] == 0) test_keys_.push_back(k);
      ++(converting ? test_converting_ : test_null_)[k];
    }
  }
}

double roc_simulation::overall_rate() const {
  return double(kept_converting_) / double(kept_converting_ + kept_null_);
}

std::uint64_t roc_simulation::trained_converting() const {
  std::uint64_t n = 0;
  for (const std::uint64_t c : train_converting_) n += c;
  return n;
}

std::uint64_t roc_simulation::trained_null() const {
  std::uint64_t n = 0;
  for (const std::uint64_t c : train_null_) n += c;
  return n;
}

bool roc_simulation::test_has_both_kinds() const {
  bool converting = false, null = false;
  // Only keys met in testing are scanned; keys seen only in training hold no test counts.
  for (const std::uint32_t k : test_keys_) {
    converting = converting || test_converting_[k] > 0;
    null = null || test_null_[k] > 0;
  }
  return converting && null;
}

std::string roc_simulation::missing_kind(const std::string& simulation) const {
  const auto paths = [](std::uint64_t n, const char* kind) {
    // The count picks the plural: 1 gives "1 converting path", 0 gives "0 converting paths".
    return std::to_string(n) + " " + kind + (n == 1 ? " path" : " paths");
  };
  std::uint64_t test_converting = 0, test_null = 0;
  for (const std::uint32_t k : test_keys_) {
    test_converting += test_converting_[k];
    test_null += test_null_[k];
  }
  // The test part is judged first, so when both parts lack a kind the message names the test part.
  if (test_converting == 0 || test_null == 0) {
    return simulation + ": its test part holds " + paths(test_converting, "converting") +
           " and " + paths(test_null, "non-converting") +
           "; a curve needs both kinds: use a larger test_share or more journeys";
  }
  // Without both kinds in training every score is 0, 1 or the train rate: nothing was
  // learnt, and the curve would only look like a score.
  const std::uint64_t train_converting = trained_converting(), train_null = trained_null();
  if (train_converting == 0 || train_null == 0) {
    return simulation + ": its train part holds " + paths(train_converting, "converting") +
           " and " + paths(train_null, "non-converting") +
           "; the scores need both kinds: use a smaller test_share or more journeys";
  }
  // An empty text is the signal, used by curve, that both parts hold both kinds.
  return "";
}

double roc_simulation::curve(curve_type roc_mode, arma::mat& curve_x, arma::mat& curve_y,
                             arma::uword row, const std::string& simulation,
                             pointless_curves* pointless) const {
  const std::string missing = missing_kind(simulation);
  if (!missing.empty()) throw std::invalid_argument(missing);
  // A set training never met is scored as a journey of the train part in general: the
  // test part's own outcomes must not enter its scores.
  const std::uint64_t train_converting = trained_converting();
  // missing_kind has already ensured both training counts are above 0, so this division is defined
  // and the rate lies strictly between 0 and 1.
  const double train_rate =
      double(train_converting) / double(train_converting + trained_null());
  threshold_curve curve(static_cast<std::uint32_t>(curve_x.n_cols - 1));
  for (const std::uint32_t k : test_keys_) {
    const std::uint64_t trained = train_converting_[k] + train_null_[k];
    // A set trained on 3 converting and 1 non-converting path scores 0.75; a set training never
    // met scores train_rate.
    const double score =
        trained > 0 ? double(train_converting_[k]) / double(trained) : train_rate;
    curve.add(score, test_converting_[k], test_null_[k]);
  }
  const std::uint32_t n_thresholds = static_cast<std::uint32_t>(curve_x.n_cols - 1);
  // A noted curve returns before area, so this call writes nothing into its row.
  if (note_if_pointless(curve, n_thresholds, simulation, "test path", pointless)) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  const curve_kind kind = roc_mode == roc_mode_roc ? curve_kind::roc : curve_kind::precision_recall;
  // The callback writes point j of the curve into column j of the given row of both matrices.
  return curve.area(kind, trapezoid_sum::whole, [&](std::uint32_t j, double x, double y) {
    curve_x(row, j) = x;
    curve_y(row, j) = y;
  });
}
