// Traffic simulation: per-period channel traffic moved through time (carried over, then
// delayed unit by unit) and turned into made-up converting and non-converting paths, one
// period at a time. Every draw comes from gb::engine, in a fixed order, so one seed gives
// one run.
#ifndef QUORVEX_ATTRIBUTION_TRAFFIC_H
#define QUORVEX_ATTRIBUTION_TRAFFIC_H

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "util/arma.h"
#include "util/key_index.h"

// Periods in rows, channels in columns. Given counts are 32-bit, but carry-over and delays
// add periods together.
using traffic_matrix = arma::Mat<std::uint64_t>;

/// The three kinds of draws, all from gb::engine.
class traffic_draws {
 public:
  /// gb::uniform: a double in [0, 1).
  double uniform();

  /// Binomial(n, p) by the standard library's distribution (64-bit results). For p outside
  /// [0, 1] or NaN it gives what that distribution gives there (0 for p < 0, n above 1
  /// and for NaN, one canonical draw used when n > 0) without asking it, as builds with
  /// library assertions would abort on such a p.
  std::int64_t binomial(std::uint64_t n, double p);

  /// Exp(lambda) as -ln(1 - v) / lambda, v the canonical real gb::uniform uses; defined
  /// for every lambda (+inf gives 0, a negative one a delay of 0 or less).
  double exponential(double lambda);

 private:
  std::binomial_distribution<long long> binomial_;
};

/// Where a simulation stands, for its progress lines (printed when verbose).
struct traffic_progress {
  std::uint32_t simulation = 0;  // 0-based
  std::uint32_t n_simulations = 0;
  bool verbose = false;
};

/// Carry-over: period by period, a Binomial(units, p_carry_over[c]) share of each channel's
/// units is counted once more in the next period (the period keeps its own); the last
/// period's draw is made and dropped. The draw takes in what was carried into the period,
/// so a unit of period t counts in period t + j with chance p^j. A period holds at most
/// the units given up to it.
void carry_over(traffic_matrix& moved, const std::vector<double>& p_carry_over,
                traffic_draws& draws, const traffic_progress& progress);

/// Delays: every unit of period t moves to t + floor(Exp(2 / delay_scale)), and is lost
/// when that lies outside the periods. Polls the stop hook.
void delay_units(traffic_matrix& moved, double delay_scale, traffic_draws& draws,
                 const traffic_progress& progress);

/// rate[t] = conversions[t] / e, e the period's effective traffic weighted by itself:
/// sum(eff^2) / sum(eff) with eff = units * p_effective. No traffic gives NaN.
void derive_rates(const traffic_matrix& moved, const std::vector<std::uint32_t>& conversions,
                  const std::vector<double>& p_effective, std::vector<double>* rate);

/// The non-empty slots of one period, converting side first, each side in slot order. A
/// path lists distinct channel ids in ascending order.
struct period_paths {
  std::vector<std::uint32_t> ids;
  std::vector<std::size_t> start{0};  // path i holds ids[start[i], start[i + 1])
  std::size_t n_converting = 0;

  std::size_t size() const { return start.size() - 1; }
  const std::uint32_t* begin(std::size_t i) const { return ids.data() + start[i]; }
  const std::uint32_t* end(std::size_t i) const { return ids.data() + start[i + 1]; }
};

/// The most users a period may draw (k / r), so that a draw's count fits a signed 64-bit
/// integer.
constexpr double max_users = 4611686018427387904.0;  // 2^62

/// What fills the slots of one period.
struct period_setting {
  std::uint32_t conversions = 0;     // k: the converting slots
  double rate = 0;                   // the period's conversion rate r
  bool fixed_rate = false;           // a given rate: touches split by p_converter_touch
  const std::vector<double>* p_effective = nullptr;
  const std::vector<double>* p_converter_touch = nullptr;  // read when fixed_rate
};

/// Makes the paths of one period. Only touched slots are stored, so memory follows the
/// touches however many users are drawn. Storage is reused from one period to the next.
class slot_filler {
 public:
  /// Draws the non-converting users n, then sends each unit of each channel (row t of
  /// `moved`, channels in ascending order) to a random slot of its side; a touch for the
  /// non-converting side when n = 0 has no slot and is dropped. A channel stops once it
  /// has been placed k + n times. Polls the stop hook.
  void fill(const traffic_matrix& moved, arma::uword t, const period_setting& setting,
            traffic_draws& draws, period_paths* out);

  /// Non-converting users drawn for the last period filled.
  std::uint64_t null_slots() const { return null_slots_; }

 private:
  key_index touched_;  // side << 63 | slot, in order of first touch
  std::vector<std::uint32_t> last_channel_;  // of each touched slot
  std::vector<std::uint64_t> placed_;  // touched slot << 32 | channel, in order of placing
  std::vector<std::uint32_t> order_;
  std::uint64_t null_slots_ = 0;
};

#endif
