#include "attribution/hta_model.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "attribution/coalition_keys.h"
#include "attribution/hta_roc.h"
#include "attribution/shapley.h"
#include "util/console.h"
#include "util/memory.h"
#include "util/random.h"
#include "util/stop.h"

namespace {

template <class V>
void need(const V& v, arma::uword n, const char* name, const char* per) {
  // A longer vector is refused too: its extra values would be dropped without a word.
  if (v.size() != n) {
    throw std::invalid_argument(std::string(name) + " has " + std::to_string(v.size()) +
                                " values for " + std::to_string(n) + " " + per);
  }
}

// The middle value, or the mean of the two middle ones; NaN when any value is NaN.
double median_of(const arma::vec& v) {
  if (v.has_nan()) return std::numeric_limits<double>::quiet_NaN();
  const arma::vec half = {0.5};
  return arma::as_scalar(arma::quantile(v, half));
}

std::vector<double> column_medians(const arma::mat& m) {
  const arma::vec half = {0.5};
  return arma::conv_to<std::vector<double>>::from(arma::quantile(m, half, 0));
}

bool has_traffic(const traffic_matrix& moved, arma::uword t) {
  for (arma::uword c = 0; c < moved.n_cols; ++c) {
    if (moved(t, c) > 0) return true;
  }
  return false;
}

}  // namespace

void check_hta_input(const str_hta_input& in) {
  const arma::uword T = in.traffic.n_rows;
  const arma::uword C = in.traffic.n_cols;
  need(in.conversions_per_period, T, "conversions_per_period", "periods (rows of traffic)");
  if (!in.value_per_period.empty()) {
    need(in.value_per_period, T, "value_per_period", "periods (rows of traffic)");
  }
  if (in.conversion_rate != 0) {
    need(in.p_converter_touch, C, "p_converter_touch", "channels (columns of traffic)");
  }
  need(in.p_effective, C, "p_effective", "channels (columns of traffic)");
  need(in.p_carry_over, C, "p_carry_over", "channels (columns of traffic)");
  if (in.n_simulations == 0) throw std::invalid_argument("n_simulations must be at least 1");
  if (in.roc_mode != roc_mode_roc && in.roc_mode != roc_mode_prerec) {
    throw std::invalid_argument("roc_mode must be 0 (ROC curve) or 1 (precision-recall curve), not " +
                                std::to_string(std::uint32_t(in.roc_mode)));
  }
  const std::string n_sim = std::to_string(in.n_simulations);
  check_size("n_simulations " + n_sim + " (attribution per period and simulation)",
             saturating_mul(saturating_mul(T, C), saturating_mul(in.n_simulations, 8)));
  if (in.roc) {
    check_size("n_thresholds " + std::to_string(in.n_thresholds) + " with n_simulations " +
                   n_sim + " (curves)",
               saturating_mul(std::uint64_t(in.n_thresholds) + 1, saturating_mul(in.n_simulations, 16)));
  }
}

std::vector<double> equal_split_conversions(const period_paths& paths, std::uint32_t n_channels) {
  coalition_keys keys;
  std::vector<double> convs;
  for (std::size_t i = 0; i < paths.n_converting; ++i) {
    const std::uint32_t k =
        keys.find_or_add(paths.begin(i), static_cast<std::size_t>(paths.end(i) - paths.begin(i)));
    if (k == convs.size()) convs.push_back(0.0);
    convs[k] += 1.0;
  }
  std::vector<double> per_channel(n_channels, 0.0);
  share_equal_split(keys, {{&convs, &per_channel}});
  return per_channel;
}

void hta_model_cpp(const str_hta_input& in, str_hta_output* out) {
  check_hta_input(in);
  const auto T = static_cast<std::uint32_t>(in.traffic.n_rows);
  const auto C = static_cast<std::uint32_t>(in.traffic.n_cols);
  const std::uint32_t n_sim = in.n_simulations;
  const bool fixed_rate = in.conversion_rate != 0;
  const bool with_curve = in.roc;
  seed_engine(gb::engine, in.seed);

  std::vector<arma::mat> period_attribution(T, arma::mat(n_sim, C, arma::fill::zeros));
  arma::mat curve_x, curve_y;
  arma::vec area, overall_rate;
  if (with_curve) {
    curve_x.zeros(n_sim, arma::uword(in.n_thresholds) + 1);
    curve_y.zeros(n_sim, arma::uword(in.n_thresholds) + 1);
    area.zeros(n_sim);
    overall_rate.zeros(n_sim);
  }
  std::vector<double> rate(T, in.conversion_rate);

  traffic_draws draws;
  slot_filler filler;
  period_paths paths;
  for (std::uint32_t s = 0; s < n_sim; ++s) {
    throw_if_stopped();
    const traffic_progress progress{s, n_sim, in.verbose};
    traffic_matrix moved = in.traffic;
    carry_over(moved, in.p_carry_over, draws, progress);
    delay_units(moved, in.delay_scale, draws, progress);
    if (!fixed_rate) derive_rates(moved, in.conversions_per_period, in.p_effective, &rate);

    roc_simulation sim;
    for (std::uint32_t t = 0; t < T; ++t) {
      if (in.verbose) {
        printA("Generate Paths | Simulation: " + std::to_string(s + std::uint64_t(1)) + "/" +
               std::to_string(n_sim) + "; Time: " + std::to_string(t + std::uint64_t(1)) + "/" +
               std::to_string(T));
      }
      const std::uint32_t k = in.conversions_per_period[t];
      if (k == 0 || !has_traffic(moved, t)) continue;
      filler.fill(moved, t,
                  {k, rate[t], fixed_rate, &in.p_effective, &in.p_converter_touch}, draws, &paths);
      const std::size_t kc = paths.n_converting;
      if (kc == 0) continue;  // nothing to share out, and nothing to book
      sim.keep(kc, paths.size() - kc);
      const arma::rowvec a(equal_split_conversions(paths, C));
      period_attribution[t].row(s) = a * (double(k) / arma::accu(a));
      if (with_curve) sim.book(paths, draws, in.test_share);
    }
    if (with_curve) {
      printA("Generate ROC");
      overall_rate(s) = sim.overall_rate();
      area(s) = sim.curve(in.roc_mode, curve_x, curve_y, s);
    }
  }

  if (with_curve) {
    const double global = median_of(overall_rate);
    printA("Global conversion rate = " + percent_text(global) + "%");
  }
  const bool with_value = !in.value_per_period.empty();
  out->conversions.zeros(T, C);
  out->conversion_value.reset();
  if (with_value) out->conversion_value.zeros(T, C);
  for (std::uint32_t t = 0; t < T; ++t) {
    out->conversions.row(t) = arma::mean(period_attribution[t], 0);
    const std::uint32_t k = in.conversions_per_period[t];
    if (with_value && k != 0) {
      out->conversion_value.row(t) = out->conversions.row(t) / double(k) * in.value_per_period[t];
    }
  }
  out->roc_y.clear();
  out->roc_x.clear();
  out->auc = 0;
  if (with_curve) {
    out->roc_y = column_medians(curve_y);
    out->roc_x = column_medians(curve_x);
    out->auc = median_of(area);
  }
}
