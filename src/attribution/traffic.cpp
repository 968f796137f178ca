/*
 * Carries out the traffic simulation's steps on a periods-by-channels matrix of unit counts.
 * carry_over and delay_units rewrite the matrix in place, derive_rates turns it into per-period
 * rates, and slot_filler::fill turns one period's row into paths. Each step draws in a fixed loop
 * order, so adding or skipping a draw shifts every later one.
 */
#include "attribution/traffic.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "util/console.h"
#include "util/numeric.h"
#include "util/random.h"
#include "util/stop.h"

namespace {

// Units are drawn one by one; a period can hold billions of them.
constexpr std::uint32_t unit_poll_mask = (1u << 20) - 1;

// The stop hook is checked once every 2^20 = 1,048,576 units.
inline void poll(std::uint32_t& tick) {
  if ((++tick & unit_poll_mask) == 0) throw_if_stopped();
}

std::string of(std::uint64_t i, std::uint64_t n) {
  return std::to_string(i) + "/" + std::to_string(n);
}

std::string simulation_text(const traffic_progress& p) {
  return "Simulation: " + of(p.simulation + std::uint64_t(1), p.n_simulations);
}

}  // namespace

double traffic_draws::uniform() { return uniform_draw(gb::engine); }

std::int64_t traffic_draws::binomial(std::uint64_t n, double p) {
  if (p >= 0.0 && p <= 1.0) {
    using param = std::binomial_distribution<long long>::param_type;
    return binomial_(gb::engine, param(static_cast<long long>(n), p));
  }
  // The library distribution is not called here. NaN fails both the range test and p < 0, so it
  // returns n.
  if (n == 0) return 0;
  uniform_draw(gb::engine);
  return p < 0.0 ? 0 : static_cast<std::int64_t>(n);
}

double traffic_draws::exponential(double lambda) {
  // 1 - u lies in (0, 1], so the log is at most 0 and a positive lambda gives a delay of at least
  // 0.
  return -std::log(1.0 - uniform_draw(gb::engine)) / lambda;
}

void carry_over(traffic_matrix& moved, const std::vector<double>& p_carry_over,
                traffic_draws& draws, const traffic_progress& progress) {
  const auto T = static_cast<std::uint32_t>(moved.n_rows);
  const auto C = static_cast<std::uint32_t>(moved.n_cols);
  for (std::uint32_t t = 0; t < T; ++t) {
    if (progress.verbose) {
      printA("Move Traffic part 1: | " + simulation_text(progress) + "; Time: " +
             of(t + std::uint64_t(1), T));
    }
    for (std::uint32_t c = 0; c < C; ++c) {
      // moved(t, c) already holds what period t - 1 carried in, so carried units can be carried
      // again.
      const std::int64_t x = draws.binomial(moved(t, c), p_carry_over[c]);
      if (t + 1 < T) moved(t + 1, c) += static_cast<std::uint64_t>(x);
    }
  }
}

void delay_units(traffic_matrix& moved, double delay_scale, traffic_draws& draws,
                 const traffic_progress& progress) {
  const auto T = static_cast<std::uint32_t>(moved.n_rows);
  const auto C = static_cast<std::uint32_t>(moved.n_cols);
  // Exp(lambda) has mean delay_scale / 2: delay_scale 4 gives lambda 0.5 and a mean of 2 periods
  // before flooring.
  const double lambda = 2.0 / delay_scale;
  // One unit at a time: no run lasts long enough to take a count past 2^64.
  std::vector<std::uint64_t> landed(T);
  std::uint32_t tick = 0;
  for (std::uint32_t c = 0; c < C; ++c) {
    // Landings are gathered apart from moved and written back only after every period of the
    // channel is read, so a unit landing in a later period is not delayed again.
    std::fill(landed.begin(), landed.end(), 0);
    for (std::uint32_t t = 0; t < T; ++t) {
      if (progress.verbose) {
        printA("Move Traffic part 2: | " + simulation_text(progress) + "; Channel: " +
               of(c + std::uint64_t(1), C) + "; Time: " + of(t + std::uint64_t(1), T));
      }
      for (std::uint64_t unit = moved(t, c); unit > 0; --unit) {
        poll(tick);
        // Taken in doubles: a huge or NaN delay lands nowhere rather than wrapping.
        const double land = double(t) + std::floor(draws.exponential(lambda));
        if (land >= 0.0 && land < double(T)) ++landed[static_cast<std::uint32_t>(land)];
      }
    }
    for (std::uint32_t t = 0; t < T; ++t) moved(t, c) = landed[t];
  }
}

void derive_rates(const traffic_matrix& moved, const std::vector<std::uint32_t>& conversions,
                  const std::vector<double>& p_effective, std::vector<double>* rate) {
  for (arma::uword t = 0; t < moved.n_rows; ++t) {
    double sum = 0.0, squares = 0.0;
    for (arma::uword c = 0; c < moved.n_cols; ++c) {
      const double effective = double(moved(t, c)) * p_effective[c];
      sum += effective;
      squares += effective * effective;
    }
    (*rate)[t] = double(conversions[t]) / (squares / sum);
  }
}

void slot_filler::fill(const traffic_matrix& moved, arma::uword t, const period_setting& setting,
                       traffic_draws& draws, period_paths* out) {
  const std::uint32_t k = setting.conversions;
  const double r = setting.rate;
  const double users = double(k) / r;
  // A small rate makes billions of users: counted in 64 bits, below max_users (checked
  // with the rate).
  null_slots_ = static_cast<std::uint64_t>(draws.binomial(
      std::isfinite(users) && users >= 0 ? static_cast<std::uint64_t>(std::min(users, max_users))
                                         : 0u,
      1.0 - r));
  const std::uint64_t all_slots = std::uint64_t(k) + null_slots_;

  touched_.clear();
  last_channel_.clear();
  placed_.clear();
  std::uint32_t tick = 0;
  const auto C = static_cast<std::uint32_t>(moved.n_cols);
  for (std::uint32_t c = 0; c < C; ++c) {
    const double p_effective = (*setting.p_effective)[c];
    const double threshold = setting.fixed_rate ? (*setting.p_converter_touch)[c] : r;
    std::uint64_t placed = 0;
    for (std::uint64_t unit = moved(t, c); unit > 0; --unit) {
      poll(tick);
      // A unit that misses its effect draw uses one draw and one that hits uses three: the slot
      // draw is made even when its side has no slot.
      if (draws.uniform() > p_effective) continue;
      const bool converting = draws.uniform() <= threshold;  // NaN: non-converting
      const std::uint64_t m = converting ? k : null_slots_;
      const double u = draws.uniform();
      if (m == 0) continue;
      // u * m can round up to m when m is large.
      const std::uint64_t slot = std::min(static_cast<std::uint64_t>(u * double(m)), m - 1);
      // Bit 63 holds the side, 0 converting and 1 non-converting, so the same slot number on the
      // two sides makes two keys.
      const std::uint32_t s = touched_.find_or_add((std::uint64_t(converting ? 0 : 1) << 63) | slot);
      if (s == last_channel_.size()) last_channel_.push_back(std::numeric_limits<std::uint32_t>::max());
      if (last_channel_[s] == c) continue;  // channels come in ascending order
      last_channel_[s] = c;
      placed_.push_back((std::uint64_t(s) << 32) | c);
      // A slot takes each channel at most once, so all_slots placements mean every slot already
      // holds this channel.
      if (++placed >= all_slots) break;
    }
  }

  // Slot order, converting side first, then each slot's channels in the order placed.
  order_.resize(touched_.size());
  for (std::size_t i = 0; i < order_.size(); ++i) order_[i] = static_cast<std::uint32_t>(i);
  std::sort(order_.begin(), order_.end(), [&](std::uint32_t a, std::uint32_t b) {
    return touched_.key(a) < touched_.key(b);
  });
  std::vector<std::size_t> cursor(touched_.size(), 0);
  // Counting sort: cursor first holds each slot's number of channels, then the loop below turns it
  // into the slot's first position in ids.
  for (const std::uint64_t p : placed_) ++cursor[p >> 32];
  out->start.assign(1, 0);
  out->n_converting = 0;
  for (const std::uint32_t s : order_) {
    const std::size_t first = out->start.back();
    // Example: slots taking 2 and 1 channels give start = {0, 2, 3}.
    out->start.push_back(first + cursor[s]);
    cursor[s] = first;
    if ((touched_.key(s) >> 63) == 0) ++out->n_converting;
  }
  out->ids.resize(placed_.size());
  for (const std::uint64_t p : placed_) {
    // Channels are placed in ascending order, so each path's ids come out ascending.
    out->ids[cursor[p >> 32]++] = static_cast<std::uint32_t>(p & 0xFFFFFFFFu);
  }
}
