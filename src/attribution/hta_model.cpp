#include "attribution/hta_model.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "attribution/coalition_keys.h"
#include "attribution/hta_kinds.h"
#include "attribution/hta_roc.h"
#include "attribution/shapley.h"
#include "util/console.h"
#include "util/memory.h"
#include "util/random.h"
#include "util/stop.h"
#include "util/text_format.h"

namespace {

template <class V>
void need(const V& v, arma::uword n, const char* name, const char* per) {
  // A longer vector is refused too: its extra values would be dropped without a word.
  if (v.size() != n) {
    throw std::invalid_argument(std::string(name) + " has " + std::to_string(v.size()) +
                                " values for " + std::to_string(n) + " " + per);
  }
}

// What the curves' memory is named by when it cannot be had.
std::string curves_memory(const str_hta_input& in) {
  return "n_thresholds " + std::to_string(in.n_thresholds) + " with n_simulations " +
         std::to_string(in.n_simulations) + " (curves)";
}

// The middle value, or the mean of the two middle ones; NaN when any value is NaN.
double median_of(const arma::vec& v) {
  if (v.has_nan()) return std::numeric_limits<double>::quiet_NaN();
  const arma::vec half = {0.5};
  return arma::as_scalar(arma::quantile(v, half));
}

// Of the first `rows` rows, column by column, so that millions of simulations can still be
// stopped between them.
std::vector<double> column_medians(const arma::mat& m, arma::uword rows) {
  const arma::vec half = {0.5};
  std::vector<double> medians(m.n_cols);
  for (arma::uword j = 0; j < m.n_cols; ++j) {
    throw_if_stopped();
    medians[j] = arma::as_scalar(arma::quantile(m.col(j).head(rows), half));
  }
  return medians;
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
    for (std::size_t t = 0; t < T; ++t) {
      if (!std::isfinite(in.value_per_period[t])) {
        throw std::invalid_argument(value_refusal(t, number_text(in.value_per_period[t])));
      }
    }
  }
  if (in.conversion_rate != 0) {
    need(in.p_converter_touch, C, "p_converter_touch", "channels (columns of traffic)");
    // No touch would join a converting journey: every period would keep 0.
    if (C > 0 && std::all_of(in.p_converter_touch.begin(), in.p_converter_touch.end(),
                             [](double p) { return p == 0; })) {
      throw std::invalid_argument(
          "argument 'p_converter_touch' is 0 for every channel: with a conversion_rate given "
          "no touch joins a converting journey, so no conversion can be attributed; give a "
          "channel a chance above 0, or conversion_rate 0 to derive each period's rate from "
          "its traffic");
    }
  }
  need(in.p_effective, C, "p_effective", "channels (columns of traffic)");
  need(in.p_carry_over, C, "p_carry_over", "channels (columns of traffic)");
  if (in.n_simulations == 0) throw std::invalid_argument("n_simulations must be at least 1");
  // Each period draws conversions / rate users; a rate near 0 would make more than a count holds.
  if (in.conversion_rate > 0) {
    const std::uint32_t k = in.conversions_per_period.empty()
                                ? 0
                                : *std::max_element(in.conversions_per_period.begin(),
                                                    in.conversions_per_period.end());
    if (double(k) / in.conversion_rate > max_users) {
      throw std::invalid_argument(
          "argument 'conversion_rate' is " + number_text(in.conversion_rate) + ": with " +
          std::to_string(k) + " conversions in a period that makes more than 2^62 users; give " +
          "a larger rate, or 0 to derive each period's rate from its traffic");
    }
  }
  // A negative scale would move traffic into earlier periods, an infinite one past the last.
  if (!(in.delay_scale >= 0 && std::isfinite(in.delay_scale))) {
    throw std::invalid_argument(
        "argument 'delay_scale' must be 0 (no delay) or a finite positive number, not " +
        number_text(in.delay_scale));
  }
  if (in.roc_mode != roc_mode_roc && in.roc_mode != roc_mode_prerec) {
    throw std::invalid_argument("roc_mode must be 0 (ROC curve) or 1 (precision-recall curve), not " +
                                std::to_string(std::uint32_t(in.roc_mode)));
  }
  if (in.roc) {
    check_size(curves_memory(in), curve_bytes(in.n_simulations, in.n_thresholds));
  }
}

std::string value_refusal(std::size_t t, const std::string& shown) {
  const std::string n = std::to_string(t + 1);
  return "argument 'value_per_period' element " + n + " (period " + n +
         ") must be a finite number, not " + shown;
}

std::uint64_t curve_bytes(std::uint32_t n_simulations, std::uint32_t n_thresholds) {
  // Per simulation its points (x and y), its area and its overall rate, plus one copy of a
  // point's values for its median and the threshold counts of the simulation in hand.
  const std::uint64_t per_simulation =
      saturating_add(saturating_mul(std::uint64_t(n_thresholds) + 1, 2), 3);
  return saturating_add(saturating_mul(saturating_mul(per_simulation, n_simulations), 8),
                        saturating_mul(std::uint64_t(n_thresholds) + 1, 16));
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

namespace {

// What the results need of the simulations: the sums of the attribution, and with a curve
// each simulation's points, area and overall rate (their medians need them all).
struct hta_runs {
  // Periods x channels, over the simulations of even and of odd index apart: the running
  // form of the pairwise sum Armadillo's mean makes of a column of per-simulation values,
  // so that the means come out as they did when every simulation's row was kept.
  arma::mat sum_even, sum_odd;
  // Per period: the simulations that attributed it, and of those that did not (with
  // conversions to attribute) the ones where no traffic reached it.
  std::vector<std::uint32_t> attributed, no_traffic;
  arma::mat curve_x, curve_y;    // with a curve: the simulations that drew one x points
  arma::vec area;                // with a curve: one per simulation that drew one
  arma::vec overall_rate;        // with a curve: one per simulation, NaN when it kept none
  pointless_curves pointless;    // refused once every simulation is scored
  // The simulations that drew a curve; of the others, how many lacked a kind of path
  // (none kept, none in the test part, none in the train part), and why the first did.
  std::uint32_t drawn = 0;
  std::uint32_t no_curve_kept = 0, no_curve_test = 0, no_curve_train = 0;
  std::string first_no_curve;
};

hta_runs start_runs(const str_hta_input& in) {
  const arma::uword n_sim = in.n_simulations;
  hta_runs runs;
  runs.sum_even.zeros(in.traffic.n_rows, in.traffic.n_cols);
  runs.sum_odd.zeros(in.traffic.n_rows, in.traffic.n_cols);
  runs.attributed.assign(in.traffic.n_rows, 0);
  runs.no_traffic.assign(in.traffic.n_rows, 0);
  if (in.roc) {
    // Not filled: each simulation writes its own row, so the pages are touched as the
    // simulations run (and can be stopped) rather than all at once here.
    const arma::uword points = arma::uword(in.n_thresholds) + 1;
    allocate_for(curves_memory(in), curve_bytes(in.n_simulations, in.n_thresholds), [&] {
      runs.curve_x.set_size(n_sim, points);
      runs.curve_y.set_size(n_sim, points);
      runs.area.set_size(n_sim);
      runs.overall_rate.set_size(n_sim);
    });
  }
  return runs;
}

// Draws and storage reused from one simulation to the next; one draw sequence per seed.
struct hta_workspace {
  std::vector<double> rate;  // per period
  traffic_draws draws;
  slot_filler filler;
  period_paths paths;
  simulation_yield yield;  // of the simulation in hand
};

// Period t of simulation s: its paths made up from the moved traffic, its conversions
// shared out over them, and, for the curve, its paths drawn into training and test.
void attribute_period(const str_hta_input& in, std::uint32_t s, std::uint32_t t,
                      const traffic_matrix& moved, hta_workspace& w, roc_simulation& sim,
                      hta_runs& runs) {
  if (in.verbose) {
    printA("Generate Paths | Simulation: " + std::to_string(s + std::uint64_t(1)) + "/" +
           std::to_string(in.n_simulations) + "; Time: " + std::to_string(t + std::uint64_t(1)) +
           "/" + std::to_string(in.traffic.n_rows));
  }
  const std::uint32_t k = in.conversions_per_period[t];
  if (k == 0) return;
  if (!has_traffic(moved, t)) {
    ++runs.no_traffic[t];
    return;
  }
  const bool fixed_rate = in.conversion_rate != 0;
  w.filler.fill(moved, t, {k, w.rate[t], fixed_rate, &in.p_effective, &in.p_converter_touch},
                w.draws, &w.paths);
  ++w.yield.reached;
  w.yield.null_users += w.filler.null_slots();
  const std::size_t kc = w.paths.n_converting;
  sim.keep(kc, w.paths.size() - kc);
  // Without a converting journey there is nothing to share out, but its journeys are
  // still journeys the curve must score.
  if (kc == 0) {
    if (in.roc) sim.book(w.paths, w.draws, in.test_share);
    return;
  }
  ++runs.attributed[t];
  const arma::rowvec a(equal_split_conversions(w.paths, static_cast<std::uint32_t>(moved.n_cols)));
  const arma::rowvec shares = a * (double(k) / arma::accu(a));
  (s % 2 == 0 ? runs.sum_even : runs.sum_odd).row(t) += shares;
  if (in.roc) sim.book(w.paths, w.draws, in.test_share);
}

void simulate(const str_hta_input& in, std::uint32_t s, hta_workspace& w, hta_runs& runs) {
  throw_if_stopped();
  const traffic_progress progress{s, in.n_simulations, in.verbose};
  traffic_matrix moved = in.traffic;
  carry_over(moved, in.p_carry_over, w.draws, progress);
  delay_units(moved, in.delay_scale, w.draws, progress);
  if (in.conversion_rate == 0) {
    derive_rates(moved, in.conversions_per_period, in.p_effective, &w.rate);
  }

  roc_simulation sim;
  w.yield = simulation_yield();
  for (std::uint32_t t = 0; t < moved.n_rows; ++t) attribute_period(in, s, t, moved, w, sim, runs);
  if (in.roc) {
    printA("Generate ROC");
    w.yield.kept_converting = sim.kept_converting();
    w.yield.kept_null = sim.kept_null();
    runs.overall_rate(s) = sim.overall_rate();
    // Without a kind of journey the cause is in the settings, not in the split.
    std::string missing = missing_kind_text(in, s, w.yield);
    std::uint32_t* tally = &runs.no_curve_kept;
    const std::string label = "simulation " + std::to_string(s + std::uint64_t(1)) + " of " +
                              std::to_string(in.n_simulations);
    if (missing.empty()) {
      missing = sim.missing_kind(label);
      tally = sim.test_has_both_kinds() ? &runs.no_curve_train : &runs.no_curve_test;
    }
    if (!missing.empty()) {
      ++*tally;
      if (runs.first_no_curve.empty()) runs.first_no_curve = missing;
      return;
    }
    const arma::uword row = runs.drawn++;
    runs.area(row) =
        sim.curve(in.roc_mode, runs.curve_x, runs.curve_y, row, label, &runs.pointless);
  }
}

// The mean over the simulations, per period; values in proportion to the conversions.
void summarise_attribution(const str_hta_input& in, const hta_runs& runs, str_hta_output* out) {
  const arma::uword T = in.traffic.n_rows;
  const arma::uword C = in.traffic.n_cols;
  const bool with_value = !in.value_per_period.empty();
  out->conversions.zeros(T, C);
  out->conversion_value.reset();
  if (with_value) out->conversion_value.zeros(T, C);
  for (arma::uword t = 0; t < T; ++t) {
    // The simulations that left the period nothing to share say nothing of its shares.
    if (runs.attributed[t] == 0) continue;
    const double n_sim = runs.attributed[t];
    for (arma::uword c = 0; c < C; ++c) {
      out->conversions(t, c) = (runs.sum_even(t, c) + runs.sum_odd(t, c)) / n_sim;
    }
    const std::uint32_t k = in.conversions_per_period[t];
    if (with_value && k != 0) {
      out->conversion_value.row(t) = out->conversions.row(t) / double(k) * in.value_per_period[t];
    }
  }
}

// "period 3 of 8", "periods 2, 5 and 7 of 8", beyond ten "12 periods of 40 (1, ..., 10, ...)".
std::string periods_text(const std::vector<std::uint32_t>& periods, arma::uword T) {
  constexpr std::size_t listed = 10;
  const std::string of = std::to_string(T);
  std::string list;
  for (std::size_t i = 0; i < periods.size() && i < listed; ++i) {
    if (i > 0) list += (i + 1 == periods.size() ? " and " : ", ");
    list += std::to_string(periods[i] + std::uint64_t(1));
  }
  if (periods.size() == 1) return "period " + list + " of " + of;
  if (periods.size() <= listed) return "periods " + list + " of " + of;
  list.clear();
  for (std::size_t i = 0; i < listed; ++i) {
    list += std::to_string(periods[i] + std::uint64_t(1)) + ", ";
  }
  return std::to_string(periods.size()) + " periods of " + of + " (" + list + "...)";
}

// One warning per reason, naming the periods with conversions that no simulation attributed.
std::vector<std::string> unattributed_warnings(const str_hta_input& in, const hta_runs& runs) {
  std::vector<std::uint32_t> no_traffic, no_touch, either;
  for (std::uint32_t t = 0; t < in.traffic.n_rows; ++t) {
    if (in.conversions_per_period[t] == 0 || runs.attributed[t] > 0) continue;
    if (runs.no_traffic[t] == in.n_simulations) {
      no_traffic.push_back(t);
    } else if (runs.no_traffic[t] == 0) {
      no_touch.push_back(t);
    } else {
      either.push_back(t);
    }
  }
  const std::string sims = std::to_string(in.n_simulations) + " simulations";
  const std::string in_any =
      in.n_simulations == 1 ? "in the one simulation" : "in any of the " + sims;
  std::vector<std::string> warnings;
  const auto warn = [&](const std::vector<std::uint32_t>& periods, const std::string& why) {
    if (periods.empty()) return;
    const bool one = periods.size() == 1;
    warnings.push_back(periods_text(periods, in.traffic.n_rows) +
                       (one ? " keeps its conversions unattributed (0 in every channel): "
                            : " keep their conversions unattributed (0 in every channel): ") +
                       why);
  };
  const auto it = [](const std::vector<std::uint32_t>& periods) {
    return std::string(periods.size() == 1 ? "it" : "them");
  };
  warn(no_traffic, "no traffic reached " + it(no_traffic) + " " + in_any +
                       " (traffic 0 after the carry-over and the delays)");
  warn(no_touch, "no touch joined a converting journey " + in_any +
                     " (raise p_effective, p_converter_touch with a rate given, or n_simulations)");
  // Both reasons occurred, so there were at least two simulations.
  warn(either, "in each of the " + sims + " either no traffic reached " + it(either) +
                   " or no touch joined a converting journey");
  return warnings;
}

// The simulations left out of the curve's medians, how many for each reason, and the
// first one's counts and advice.
std::string no_curve_warning(const str_hta_input& in, const hta_runs& runs) {
  const std::uint32_t missed = in.n_simulations - runs.drawn;
  std::string why;
  const auto add = [&](std::uint32_t n, const char* what) {
    if (n == 0) return;
    why += (why.empty() ? "" : ", ") + std::string(what) + ": " + std::to_string(n);
  };
  add(runs.no_curve_kept, "kept no journey of a kind");
  add(runs.no_curve_test, "a kind missing in the test part");
  add(runs.no_curve_train, "a kind missing in the train part");
  return std::to_string(missed) + " of " + std::to_string(in.n_simulations) +
         " simulations could draw no curve and are left out of roc_y, roc_x and auc, the "
         "medians over the other " + std::to_string(runs.drawn) +
         " (a curve needs converting and non-converting paths in both the test and the "
         "train part; " + why + "); the first, " + runs.first_no_curve;
}

void summarise_curves(const str_hta_input& in, const hta_runs& runs, str_hta_output* out) {
  out->roc_y.clear();
  out->roc_x.clear();
  out->auc = 0;
  if (!in.roc) return;
  out->roc_y = column_medians(runs.curve_y, runs.drawn);
  out->roc_x = column_medians(runs.curve_x, runs.drawn);
  out->auc = median_of(runs.area.head(runs.drawn));
}

}  // namespace

void hta_model_cpp(const str_hta_input& in, str_hta_output* out) {
  check_hta_input(in);
  seed_engine(gb::engine, in.seed);
  hta_runs runs = start_runs(in);
  hta_workspace w;
  w.rate.assign(in.traffic.n_rows, in.conversion_rate);
  for (std::uint32_t s = 0; s < in.n_simulations; ++s) simulate(in, s, w, runs);
  if (in.roc && runs.drawn == 0) {
    const std::uint64_t others = std::uint64_t(in.n_simulations) - 1;
    throw std::invalid_argument(
        runs.first_no_curve +
        (others == 0 ? ""
                     : "; nor could any of the other " + std::to_string(others) +
                           (others == 1 ? " simulation" : " simulations") + " draw a curve"));
  }
  if (runs.pointless.count() > 0) {
    const std::uint64_t others = runs.pointless.count() - 1;
    throw std::invalid_argument(runs.pointless.text(
        "test path", in.n_thresholds,
        others == 1 ? "the curve of 1 other simulation"
                    : "the curves of " + std::to_string(others) + " other simulations"));
  }

  if (in.roc) {
    // A simulation that kept no journey has no rate to take part.
    const double global = median_of(runs.overall_rate.elem(arma::find_finite(runs.overall_rate)));
    printA("Global conversion rate = " + percent_text(global) + "%");
  }
  summarise_attribution(in, runs, out);
  summarise_curves(in, runs, out);
  out->warnings = unattributed_warnings(in, runs);
  if (in.roc && runs.drawn < in.n_simulations) out->warnings.push_back(no_curve_warning(in, runs));
}
