#include "attribution/hta_roc.h"

#include "util/stop.h"

void roc_simulation::keep(std::size_t converting, std::size_t nulls) {
  kept_converting_ += converting;
  kept_null_ += nulls;
}

void roc_simulation::book(const period_paths& paths, traffic_draws& draws, double test_share) {
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const bool train = draws.uniform() > test_share;
    const std::uint32_t k =
        keys_.find_or_add(paths.begin(i), static_cast<std::size_t>(paths.end(i) - paths.begin(i)));
    if (k == train_converting_.size()) {
      train_converting_.push_back(0);
      train_null_.push_back(0);
      test_converting_.push_back(0);
      test_null_.push_back(0);
    }
    const bool converting = i < paths.n_converting;
    if (train) {
      ++(converting ? train_converting_ : train_null_)[k];
    } else if (converting) {
      if (test_converting_[k]++ == 0) test_keys_.push_back(k);
    } else {
      ++test_null_[k];
    }
  }
}

double roc_simulation::overall_rate() const {
  return double(kept_converting_) / double(kept_converting_ + kept_null_);
}

double roc_simulation::curve(curve_type roc_mode, arma::mat& curve_x, arma::mat& curve_y,
                             arma::uword s) const {
  const bool roc = roc_mode == roc_mode_roc;
  double x0 = 1.0;
  double y0 = roc ? 1.0 : 0.0;
  curve_x(s, 0) = x0;
  curve_y(s, 0) = y0;
  const double rate = overall_rate();
  const arma::uword n = curve_x.n_cols - 1;
  double area = 0.0;
  for (arma::uword j = 1; j <= n; ++j) {
    if ((j & 0xFFF) == 0) throw_if_stopped();
    const double h = double(j) / double(n);
    std::uint64_t tp = 0, fp = 0, fn = 0, tn = 0;
    for (const std::uint32_t k : test_keys_) {
      const std::uint64_t trained = std::uint64_t(train_converting_[k]) + train_null_[k];
      const double score = trained > 0 ? double(train_converting_[k]) / double(trained) : rate;
      if (score > h) {
        tp += test_converting_[k];
        fp += test_null_[k];
      } else {
        fn += test_converting_[k];
        tn += test_null_[k];
      }
    }
    const double tpr = tp + fn == 0 ? 1.0 : double(tp) / double(tp + fn);
    const double fpr = fp + tn == 0 ? 0.0 : double(fp) / double(fp + tn);
    const double precision = tp + fp == 0 ? 1.0 : double(tp) / double(tp + fp);
    const double x = roc ? fpr : tpr;
    const double y = roc ? tpr : precision;
    curve_x(s, j) = x;
    curve_y(s, j) = y;
    area += roc ? (x0 - x) * y + 0.5 * (x0 - x) * (y0 - y)
                : (x0 - x) * y0 + 0.5 * (x0 - x) * (y - y0);
    x0 = x;
    y0 = y;
  }
  return area;
}
