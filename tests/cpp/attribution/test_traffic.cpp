/*
 * Checks that `traffic_draws` reproduces the standard binomial and exponential draws from the
 * shared `gb::engine`, that `carry_over` and `delay_units` move units of traffic between periods
 * as their draw rules say, that `derive_rates` gives conversion rates, and that `slot_filler`
 * gives the same paths and the same engine state as a dense reference fill. Every comparison
 * reseeds `gb::engine` with `seed_engine` before each side and then compares paths, values or
 * engine states, so both sides must use the engine the same number of times in the same order.
 */
#include "attribution/traffic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/console_capture.h"
#include "support/stop_switch.h"
#include "util/random.h"
#include "util/stop.h"

namespace {

constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Builds a matrix sized from the number of rows and the length of the first row, so it needs at
// least one row and every row as long as the first.
traffic_matrix matrix_of(std::initializer_list<std::initializer_list<std::uint32_t>> rows) {
  traffic_matrix m(rows.size(), rows.begin()->size());
  arma::uword r = 0;
  for (const auto& row : rows) {
    arma::uword c = 0;
    for (std::uint32_t v : row) m(r, c++) = v;
    ++r;
  }
  return m;
}

// Outside [0, 1] the draw must be what the standard distribution gives there (this build
// has no library assertions), with the engine left in the same state.
TEST(TrafficDraws, BinomialMatchesTheStandardDistributionEverywhere) {
  // The p values include points outside [0, 1] and NaN, and n reaches 4e9, near the top of 32
  // bits.
  for (const double p : {0.0, 0.3, 0.5, 0.9, 1.0, -0.2, 1.5, nan_value}) {
    for (const std::uint32_t n : {0u, 1u, 7u, 1000u, 4000000000u}) {
      // Same seed on both sides, so the twenty draws of each start from one engine state.
      seed_engine(gb::engine, 11);
      traffic_draws draws;
      std::vector<std::int64_t> ours;
      for (int i = 0; i < 20; ++i) ours.push_back(draws.binomial(n, p));
      // Kept so the check below proves the standard draws use the engine exactly as far as ours
      // did.
      const mt19937_32 after = gb::engine;

      seed_engine(gb::engine, 11);
      std::binomial_distribution<long long> standard;
      for (int i = 0; i < 20; ++i) {
        // The parameters go with each call, so the default-built distribution holds no state
        // between draws.
        const long long x = standard(gb::engine, decltype(standard)::param_type(n, p));
        EXPECT_EQ(ours[i], x) << "p " << p << " n " << n;
      }
      EXPECT_TRUE(gb::engine == after) << "p " << p << " n " << n;
    }
  }
}

TEST(TrafficDraws, ExponentialIsTheStandardOneAndTakesEveryRate) {
  seed_engine(gb::engine, 3);
  traffic_draws draws;
  std::vector<double> ours;
  for (int i = 0; i < 50; ++i) ours.push_back(draws.exponential(0.8));
  seed_engine(gb::engine, 3);
  std::exponential_distribution<double> standard(0.8);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(ours[i], standard(gb::engine));

  // Scale 0 (rate +inf) keeps every unit where it is; a negative rate never delays forward.
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(std::floor(draws.exponential(inf)), 0.0);
    EXPECT_LE(draws.exponential(-2.0), 0.0);
  }
}

// With every carry chance 0 the counts stay put, yet the engine must still advance, as the comment
// below says.
TEST(CarryOver, NoCarryChangesNothingButStillDraws) {
  traffic_matrix moved = matrix_of({{5, 0}, {3, 9}, {2, 4}});
  const traffic_matrix before = moved;
  seed_engine(gb::engine, 8);
  traffic_draws draws;
  carry_over(moved, {0.0, 0.0}, draws, {});
  EXPECT_TRUE(arma::all(arma::vectorise(moved == before)));
  // One draw per period and channel with units: the engine moved on.
  EXPECT_FALSE(gb::engine == mt19937_32(8));
}

// Column 0 carries fully: period 1 becomes 20 + 10 = 30, period 2 becomes 30 + 30 = 60, and what
// period 2 would carry has no later period. Column 1 has chance 0 and keeps its 1s.
TEST(CarryOver, FullCarryAddsEachPeriodToTheNextAndDropsTheLast) {
  traffic_matrix moved = matrix_of({{10, 1}, {20, 1}, {30, 1}});
  traffic_draws draws;
  carry_over(moved, {1.0, 0.0}, draws, {});
  EXPECT_EQ(moved(0, 0), 10u);
  EXPECT_EQ(moved(1, 0), 30u);
  EXPECT_EQ(moved(2, 0), 60u);
  EXPECT_EQ(moved(2, 1), 1u);
}

TEST(CarryOver, CarriedUnitsAreCarriedAgain) {
  // A unit of period t counts in period t + j with chance p^j, not only in t + 1.
  traffic_matrix moved = matrix_of({{1000000}, {0}, {0}, {0}, {0}});
  seed_engine(gb::engine, 4);
  traffic_draws draws;
  carry_over(moved, {0.9}, draws, {});
  for (arma::uword j = 0; j < moved.n_rows; ++j) {
    // At p = 0.9 this expects 900000 in period 1 and about 656100 in period 4. The 2000 margin is
    // wide against a binomial spread of about 300 at 1e6 units.
    EXPECT_NEAR(double(moved(j, 0)), 1e6 * std::pow(0.9, double(j)), 2000.0) << j;
  }
}

TEST(CarryOver, PeriodsAddUpPast32Bits) {
  // The sums 5e9 and 9e9 pass 2^32, so the matrix cells must be wider than 32 bits for these
  // checks to hold.
  traffic_matrix moved = matrix_of({{3000000000u}, {2000000000u}, {4000000000u}});
  traffic_draws draws;
  carry_over(moved, {1.0}, draws, {});
  EXPECT_EQ(moved(1, 0), 5000000000u);
  EXPECT_EQ(moved(2, 0), 9000000000u);
}

TEST(DelayUnits, ScaleZeroKeepsUnitsAndNegativeScaleOnlyLoses) {
  const traffic_matrix start = matrix_of({{4, 0}, {0, 7}, {5, 2}});
  traffic_draws draws;
  traffic_matrix kept = start;
  delay_units(kept, 0.0, draws, {});
  EXPECT_TRUE(arma::all(arma::vectorise(kept == start)));

  traffic_matrix back = start;
  delay_units(back, -3.0, draws, {});
  // Units only move to earlier periods or are lost.
  EXPECT_LE(arma::accu(back), arma::accu(start));
  // Period 2 of column 1 can only keep its own 2 units, since nothing comes to it from earlier
  // periods.
  EXPECT_LE(back(2, 1), 2u);
  // Periods 1 and 2 of column 0 can only hold the 5 units that started in period 2; the 4 units of
  // period 0 never move later.
  EXPECT_LE(back(1, 0) + back(2, 0), 5u);

  // One period: every delay of a period or more loses the unit.
  traffic_matrix one = matrix_of({{1000}});
  delay_units(one, 10.0, draws, {});
  // P(delay < 1) = 1 - exp(-0.2): about 181 of 1000 stay.
  EXPECT_GT(one(0, 0), 100u);
  EXPECT_LT(one(0, 0), 300u);
}

TEST(DeriveRates, EffectiveTrafficWeightedByItself) {
  const traffic_matrix moved = matrix_of({{10, 0, 30}, {0, 0, 0}});
  std::vector<double> rate(2);
  // Row 0: the effective traffic per channel is 10 * 0.5 = 5 and 30 * 0.2 = 6. Weighted by itself,
  // e = (25 + 36) / 11 = 61 / 11, so the rate is 2 / e = 22 / 61. Row 1 has no traffic, so the
  // rate is 0 / 0, which is NaN.
  derive_rates(moved, {2, 1}, {0.5, 1.0, 0.2}, &rate);
  EXPECT_DOUBLE_EQ(rate[0], 22.0 / 61.0);  // e = 61 / 11
  EXPECT_TRUE(std::isnan(rate[1]));
}

TEST(TrafficProgress, LinesNameSimulationChannelAndPeriod) {
  traffic_matrix moved = matrix_of({{1, 0}, {0, 1}});
  traffic_draws draws;
  take_console_lines();
  // The first field is zero-based: index 1 of 3 prints as "Simulation: 2/3".
  carry_over(moved, {0.0, 0.0}, draws, {1, 3, 1});
  delay_units(moved, 0.0, draws, {1, 3, 0});
  EXPECT_EQ(take_console_lines(),
            (std::vector<std::string>{"Move Traffic part 1: | Simulation: 2/3; Time: 1/2",
                                      "Move Traffic part 1: | Simulation: 2/3; Time: 2/2"}));
}

// The slots the plain way: every slot a text and a set of marks, as many as users drawn.
period_paths fill_densely(const traffic_matrix& moved, arma::uword t, const period_setting& s,
                          traffic_draws& draws) {
  const std::uint32_t k = s.conversions;
  // When the rate is 0, users is infinite and n is drawn from 0 users. When a fixed rate exceeds
  // 1, 1 - rate is negative; the first test covers that.
  const double users = double(k) / s.rate;
  const auto n = static_cast<std::uint32_t>(
      draws.binomial(std::isfinite(users) ? static_cast<std::uint32_t>(users) : 0u, 1.0 - s.rate));
  std::vector<std::vector<std::uint32_t>> slots(std::size_t(k) + n);
  for (std::uint32_t c = 0; c < moved.n_cols; ++c) {
    std::uint64_t placed = 0;
    for (std::uint32_t unit = 0; unit < moved(t, c); ++unit) {
      if (draws.uniform() > (*s.p_effective)[c]) continue;
      // With a fixed rate, each channel's converter-touch chance decides the kind of slot;
      // otherwise the period's rate does.
      const double threshold = s.fixed_rate ? (*s.p_converter_touch)[c] : s.rate;
      const bool converting = draws.uniform() <= threshold;
      const std::uint32_t m = converting ? k : n;
      // The slot draw is made before the empty check below, so every unit past the effectiveness
      // draw uses three engine draws even when it is dropped.
      const double u = draws.uniform();
      if (m == 0) continue;
      auto& slot = slots[(converting ? 0 : k) + static_cast<std::uint32_t>(u * m)];
      if (!slot.empty() && slot.back() == c) continue;
      slot.push_back(c);
      // Repeats of one channel in a slot are skipped, so reaching k + n placements means every
      // slot already holds this channel, and its remaining units are not drawn.
      if (++placed >= std::uint64_t(k) + n) break;
    }
  }
  period_paths out;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (slots[i].empty()) continue;
    out.ids.insert(out.ids.end(), slots[i].begin(), slots[i].end());
    // `start` records where each path ends in `ids`. Empty slots give no path, so `n_converting`
    // counts only converting slots that got a touch.
    out.start.push_back(out.ids.size());
    if (i < k) ++out.n_converting;
  }
  return out;
}

TEST(SlotFiller, SameDrawsAndPathsAsOneTextPerSlot) {
  std::mt19937 pick(20261214);
  // One filler serves every round, which checks that nothing from one fill leaks into the next.
  slot_filler filler;  // reused, as from one period to the next
  for (int round = 0; round < 60; ++round) {
    const std::uint32_t C = 1 + pick() % 6;
    traffic_matrix moved(1, C);
    std::vector<double> p_effective(C), p_converter(C);
    for (std::uint32_t c = 0; c < C; ++c) {
      moved(0, c) = pick() % 40;
      p_effective[c] = (pick() % 11) / 10.0;
      p_converter[c] = (pick() % 11) / 10.0;
    }
    const bool fixed = round % 2 == 0;
    // Fixed rates run from 0 to 1.1, so p above 1 is reached; the other rates run from 0.05 to
    // 0.95.
    const double rate = fixed ? (pick() % 12) / 10.0 : 0.05 + (pick() % 10) / 10.0;
    const period_setting s{static_cast<std::uint32_t>(1 + pick() % 12), rate, fixed, &p_effective, &p_converter};

    seed_engine(gb::engine, round);
    traffic_draws dense_draws;
    const period_paths want = fill_densely(moved, 0, s, dense_draws);
    const mt19937_32 after = gb::engine;

    seed_engine(gb::engine, round);
    traffic_draws draws;
    period_paths got;
    filler.fill(moved, 0, s, draws, &got);
    ASSERT_EQ(got.ids, want.ids) << round;
    ASSERT_EQ(got.start, want.start) << round;
    ASSERT_EQ(got.n_converting, want.n_converting) << round;
    ASSERT_TRUE(gb::engine == after) << round;
  }
}

TEST(SlotFiller, NoNonConvertingSlotDropsTheirTouches) {
  // A rate of 1 draws no non-converting user; touches meant for them vanish.
  const traffic_matrix moved = matrix_of({{50, 50}});
  const std::vector<double> p_effective{1.0, 1.0}, p_converter{0.0, 0.5};
  traffic_draws draws;
  slot_filler filler;
  period_paths paths;
  // Rate 1 with 3 conversions gives n = binomial(3, 0) = 0. Channel 0 has converter chance 0, so
  // all its touches aim at the missing non-converting slots and are dropped. Channel 1 fills only
  // converting slots, so each path is just {1}.
  filler.fill(moved, 0, {3, 1.0, true, &p_effective, &p_converter}, draws, &paths);
  EXPECT_EQ(filler.null_slots(), 0u);
  EXPECT_EQ(paths.size(), paths.n_converting);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    EXPECT_EQ(std::vector<std::uint32_t>(paths.begin(i), paths.end(i)),
              std::vector<std::uint32_t>{1});
  }
}

TEST(SlotFiller, AChannelStopsOnceEverySlotHoldsIt) {
  // One slot, no non-converting users: the first unit fills it, the rest make no draws.
  const traffic_matrix moved = matrix_of({{1000000}});
  const std::vector<double> all{1.0};
  seed_engine(gb::engine, 5);
  traffic_draws draws;
  slot_filler filler;
  period_paths paths;
  // k = 1 and n = binomial(1, 0) = 0 give a single slot, and both chances of 1 place the first
  // unit, which ends the channel's loop.
  filler.fill(moved, 0, {1, 1.0, true, &all, &all}, draws, &paths);
  ASSERT_EQ(paths.size(), 1u);

  // The binomial draw of n, then u1, u2 and u3 of the one unit placed.
  mt19937_32 replay(5);
  std::binomial_distribution<long long> b;
  b(replay, decltype(b)::param_type(1, 0.0));
  for (int i = 0; i < 3; ++i) std::generate_canonical<double, 53>(replay);
  EXPECT_TRUE(gb::engine == replay);
}

TEST(SlotFiller, BillionsOfUsersCostOnlyTheirTouches) {
  // k / r users, all but a handful non-converting; 20 units of traffic. 1e12 users cut to
  // 32 bits would be about 3.6e9.
  struct Case {
    double rate;
    std::uint64_t least, most;
  };
  for (const Case& c : {Case{1e-9, 3000000000u, 4000000000u},
                        Case{4e-12, 999000000000u, 1000000000000u}}) {
    SCOPED_TRACE(c.rate);
    const traffic_matrix moved = matrix_of({{20}});
    const std::vector<double> all{1.0}, none{0.0};
    traffic_draws draws;
    slot_filler filler;
    period_paths paths;
    // Four conversions at rate 1e-9 give 4e9 users, and at 4e-12 they give 1e12. The count of null
    // slots must therefore be kept in 64 bits.
    filler.fill(moved, 0, {4, c.rate, true, &all, &none}, draws, &paths);
    EXPECT_GT(filler.null_slots(), c.least);
    EXPECT_LE(filler.null_slots(), c.most);
    EXPECT_EQ(paths.n_converting, 0u);
    EXPECT_EQ(paths.size(), 20u);  // each touch found its own slot among billions
    std::set<std::vector<std::uint32_t>> distinct;
    for (std::size_t i = 0; i < paths.size(); ++i) distinct.insert({paths.begin(i), paths.end(i)});
    // Every touch lands in a distinct non-converting slot, so all 20 paths are the same
    // one-channel path.
    EXPECT_EQ(distinct.size(), 1u);
  }
}

TEST(SlotFiller, StopsWhenAsked) {
  stop_switch_reset reset;
  const traffic_matrix moved = matrix_of({{4000000000u}});
  const std::vector<double> none{0.0};
  traffic_draws draws;
  slot_filler filler;
  period_paths paths;
  // Armed again before the second call, so `delay_units` meets the same stop count.
  set_stop_after(2);
  EXPECT_THROW(filler.fill(moved, 0, {1, 0.5, true, &none, &none}, draws, &paths),
               interrupted_error);
  traffic_matrix delayed = moved;
  set_stop_after(2);
  EXPECT_THROW(delay_units(delayed, 1.0, draws, {}), interrupted_error);
}

}  // namespace
