/*
 * Tests the random-walk simulation of a Markov chain built by build_chain. simulate_chain splits
 * each batch of walks over nthreads worker slots of nsub sub-samples, seeds slot t's engine with
 * seed + t, and keeps adding batches as the target grows until the spread between sub-samples
 * falls below conv_threshold, printing one line per batch when verbose. W_markov_model walks each
 * sub-sample's walks from the start state, drawing the next state from the chain's store until
 * conversion, null or the step limit. It adds every touched channel once per walk to the counts of
 * that outcome. Several cases replay walks by hand to pin the draws.
 */
#include "markov/simulate.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <stdexcept>
#include <random>
#include <string>
#include <vector>

#include "markov/chain.h"
#include "support/address_cap.h"
#include "support/console_capture.h"
#include "support/expect_throw.h"
#include "support/fixtures.h"
#include "util/random.h"

namespace {

using Strings = std::vector<std::string>;
using Counts = std::vector<std::uint32_t>;
using Doubles = std::vector<double>;

// Settings not set here keep their defaults; the default threshold prints as 5.00%.
str_sim_settings settings_of(std::uint32_t nsim, std::uint32_t T, std::uint32_t S,
                             std::uint32_t seed = 1) {
  str_sim_settings s;
  s.nsim = nsim;
  s.nthreads = T;
  s.nsub = S;
  s.seed = seed;
  return s;
}

str_sim_counts simulate(const str_chain& chain, const str_sim_settings& settings) {
  str_sim_counts out;
  simulate_chain(chain, settings, &out);
  return out;
}

std::uint32_t sum(const Counts& v) { return std::accumulate(v.begin(), v.end(), 0u); }

// Touch counts are read at k*K + c for channel c in sub-sample k, S*K entries in all, zeroed
// before the worker adds to them.
str_worker_slot empty_slot(std::uint32_t S, std::uint32_t K) {
  str_worker_slot slot;
  slot.touch_conv.assign(std::size_t(S) * K, 0.0);
  slot.touch_null.assign(std::size_t(S) * K, 0.0);
  return slot;
}

// The caller's engine is used, so its state afterwards shows how many words were drawn.
str_worker_slot run_worker(mt19937_32& engine, const str_chain& chain, std::uint32_t S,
                           std::uint32_t per, std::uint32_t step_limit) {
  str_worker_slot slot = empty_slot(S, chain.nchannels());
  W_markov_model(engine, S, per, chain.state_channels, step_limit, chain.order,
                 chain.nchannels(), chain.store, &slot);
  return slot;
}

// Two channels, each the only one of a converting path: walks split at random between them.
const std::vector<table_row> kTwoWay = {{"a", 1, 0}, {"b", 1, 0}};

// With one sub-sample there is nothing to compare, so the first batch meets the threshold; it is
// nsim split evenly over T threads, 1000/3 = 333 walks each.
TEST(SimulateLoop, EndsAfterOneIterationWhenTheDistanceIsZero) {
  const str_chain chain = build_chain(kTwoWay);
  const struct {
    std::uint32_t nsim, T, S, walks;
  } cases[] = {
      {1000, 1, 1, 1000},   // one sub-sample is the pool itself
      {1000, 3, 1, 999},    // the remainder of the division is not simulated
      {0, 4, 1, 100000},    // 0 stands for 100,000
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.nsim) + " T" + std::to_string(c.T) + " S" +
                 std::to_string(c.S));
    str_sim_settings settings = settings_of(c.nsim, c.T, c.S);
    settings.verbose = 1;
    // Drains earlier output so only this run's lines are checked.
    take_console_lines();
    const str_sim_counts out = simulate(chain, settings);
    const std::string target = std::to_string(c.nsim == 0 ? 100000 : c.nsim);
    EXPECT_EQ(take_console_lines(),
              (Strings{"Number of simulations: " + target +
                       " - Convergence reached: 0.00% < 5.00%"}));
    ASSERT_EQ(out.walks_started.size(), c.T);
    for (std::uint32_t t = 0; t < c.T; ++t) EXPECT_EQ(out.walks_started[t], c.walks / c.T);
    // Each walk converts: both kTwoWay paths convert and have no nulls.
    EXPECT_EQ(sum(out.walks_converted), c.walks);
  }
}

// nsim must reach nthreads times nsub; 0 becomes 100,000, exactly 10 * 10000. The last case is one
// short of 65536 * 65535 = 4294901760, which still fits in 32 bits.
TEST(SimulateLoop, FirstBatchMustGiveEverySubSampleAWalk) {
  EXPECT_NO_THROW(check_first_batch(8, 2, 4));
  EXPECT_NO_THROW(check_first_batch(0, 10, 10000));  // 0 stands for 100,000
  expect_throw_what<std::invalid_argument>(
      [] { check_first_batch(5, 2, 4); },
      "the first iteration's 5 walks (nsim) are fewer than nthreads 2 times nsub 4: every "
      "sub-sample would run none");
  expect_throw_what<std::invalid_argument>(
      [] { check_first_batch(4294901759u, 65536, 65535); },
      "the first iteration's 4294901759 walks (nsim) are fewer than nthreads 65536 times nsub "
      "65535: every sub-sample would run none");
}

// 4294967295 passes the first-batch check, being above 65535 * 65535 = 4294836225, so the error
// comes from sizing the counts of 65535 * 65535 sub-samples of 1000 channels. Only the message's
// start is fixed.
TEST(SimulateLoop, CountsTooLargeForMemoryNameThreadsAndSubSamples) {
  std::vector<table_row> rows;
  for (int c = 0; c < 1000; ++c) rows.push_back({"c" + std::to_string(c), 1, 0});
  const str_chain chain = build_chain(rows);
  try {
    simulate(chain, settings_of(4294967295u, 65535, 65535));
    ADD_FAILURE() << "no exception";
  } catch (const std::length_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind(
                  "nthreads 65535 and nsub 65535 (simulation counts of 1000 channels) asks for ", 0),
              0u)
        << e.what();
  }
}

// 3,000 threads of 8 MB stacks cannot all start in 1 GB; a thread left joinable would
// abort the child instead.
TEST(SimulateLoopDeathTest, ThreadsThatCannotStartAreAnErrorAfterTheOthersAreJoined) {
  // The threadsafe style runs the child as a fresh execution of the test binary rather than a fork
  // of this process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const str_chain chain = build_chain(kTwoWay);
  const auto start_3000 = [&] { simulate(chain, settings_of(3000, 3000, 1)); };
  // The child must exit with code 3, printing which of the 3000 threads failed.
  EXPECT_EXIT(exit_after_capped_run<std::runtime_error>(1u << 30, start_3000),
              ::testing::ExitedWithCode(3),
              "^the worker threads could not be started: thread [0-9]+ of 3000 \\(nthreads\\) "
              "failed: ");
}

// Growth 2 and a 0.50% threshold: targets run 1000, 2000, 4000 and on, each batch adding only the
// difference, so line i prints 1000 << i and all but the last report a spread above the threshold.
TEST(SimulateLoop, TargetGrowsUntilTheSubSamplesAgree) {
  const str_chain chain = build_chain(kTwoWay);
  str_sim_settings settings = settings_of(1000, 2, 4, 11);
  settings.growth = 2.0;
  settings.conv_threshold = 0.005;
  settings.verbose = 1;
  take_console_lines();
  const str_sim_counts out = simulate(chain, settings);
  const Strings lines = take_console_lines();

  ASSERT_GE(lines.size(), 3u);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    const std::string head = "Number of simulations: " + std::to_string(1000u << i) + " - ";
    ASSERT_EQ(lines[i].rfind(head, 0), 0u);
    const bool last = i + 1 == lines.size();
    const std::string verdict = last ? "Convergence reached: " : "Reaching convergence (wait...): ";
    EXPECT_EQ(lines[i].compare(head.size(), verdict.size(), verdict), 0);
    const std::string tail = last ? "% < 0.50%" : "% > 0.50%";
    EXPECT_EQ(lines[i].substr(lines[i].size() - tail.size()), tail);
  }
  // Batches 1000, 1000, 2000, ... add up to the last target printed.
  EXPECT_EQ(sum(out.walks_started), 1000u << (lines.size() - 1));
  EXPECT_EQ(sum(out.walks_converted), sum(out.walks_started));
  // Each walk touches exactly one channel before converting, so touches add up to conversions.
  EXPECT_EQ(out.conv_touches[0] + out.conv_touches[1], double(sum(out.walks_converted)));
}

// 1000 * 1.0005 = 1000.5 adds less than one walk, so the loop stops after the first batch,
// although four random sub-samples would hardly meet a 1e-12 threshold.
TEST(SimulateLoop, GrowthThatAddsNoWalksEndsTheLoop) {
  const str_chain chain = build_chain(kTwoWay);
  str_sim_settings settings = settings_of(1000, 1, 4);
  settings.growth = 1.0005;
  settings.conv_threshold = 1e-12;
  const str_sim_counts out = simulate(chain, settings);
  EXPECT_EQ(sum(out.walks_started), 1000u);
}

// max_step 0 takes the automatic maxlen + 1 = 5; a given 3 allows four draws, enough to convert,
// while 2 allows three and cuts every walk.
TEST(SimulateLoop, StepLimitAllowsOneDrawMoreThanItsValue) {
  // a>b>c: start, a, b, c, then the conversion on the fourth draw; maxlen 4.
  const str_chain chain = build_chain({{"a>b>c", 1, 0}});
  const struct {
    std::uint32_t max_step, limit;
    bool converts;
  } cases[] = {{0, 5, true}, {3, 3, true}, {2, 2, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.max_step);
    str_sim_settings settings = settings_of(50, 1, 1);
    settings.max_step = c.max_step;
    const str_sim_counts out = simulate(chain, settings);
    EXPECT_EQ(out.step_limit, c.limit);
    EXPECT_EQ(out.walks_converted[0], c.converts ? 50u : 0u);
    EXPECT_EQ(out.walks_unfinished[0], c.converts ? 0u : 50u);
    // Every converted walk touches a, b and c once.
    EXPECT_EQ(out.conv_touches, c.converts ? (Doubles{50, 50, 50}) : (Doubles{0, 0, 0}));
  }
}

// Share of started walks cut by the step limit, over all slots.
double cut_share(const str_sim_counts& out) {
  return double(sum(out.walks_unfinished)) / double(sum(out.walks_started));
}

TEST(SimulateLoop, AutomaticStepLimitRisesUntilFewWalksAreCut) {
  // x repeats: a walk through x goes on with chance 0.9 at every draw, so the first limit,
  // maxlen + 1 = 12, cuts about 14 % of the walks.
  const str_chain chain = build_chain({{"x>x>x>x>x>x>x>x>x>x", 10, 10}, {"y", 10, 10}});
  str_sim_settings settings = settings_of(20000, 2, 4);
  settings.has_nulls = true;
  settings.verbose = 1;
  take_console_lines();
  const str_sim_counts out = simulate(chain, settings);
  const Strings lines = take_console_lines();
  EXPECT_GT(out.step_limit, 12u);
  EXPECT_LE(cut_share(out), 0.001);
  ASSERT_GE(lines.size(), 2u);
  // Raises are reported before any batch line, the first from 12.
  EXPECT_EQ(lines[0].rfind("Step limit raised from 12 to ", 0), 0u);
  // A probe of its own raises it before the run, so no batch is run twice.
  std::size_t raises = 0;
  while (raises < lines.size() && lines[raises].rfind("Step limit raised", 0) == 0) ++raises;
  for (std::size_t i = raises; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].rfind("Number of simulations: ", 0), 0u) << lines[i];
  }
  EXPECT_EQ(lines[raises].rfind("Number of simulations: 20000 ", 0), 0u);

  // Starting over makes the run that of the limit it ended with, given as max_step.
  settings.max_step = out.step_limit;
  settings.verbose = 0;
  // Same seed with the final limit given: equal counts show the probe's walks are not part of the
  // run.
  const str_sim_counts given = simulate(chain, settings);
  EXPECT_EQ(given.walks_started, out.walks_started);
  EXPECT_EQ(given.walks_unfinished, out.walks_unfinished);
  EXPECT_EQ(given.conv_touches, out.conv_touches);
  EXPECT_EQ(given.null_touches, out.null_touches);

  // A limit that is given stays, however many walks it cuts.
  settings.max_step = 11;
  const str_sim_counts kept = simulate(chain, settings);
  EXPECT_EQ(kept.step_limit, 11u);
  // 11 is below the automatic 12 and is kept, even with over 10 % of walks cut.
  EXPECT_GT(cut_share(kept), 0.1);
}

TEST(SimulateLoop, SubSamplesAreComparedOnlyOnceEachHoldsConvertingWalks) {
  // One walk in 1,000 converts: the first 1,000 walks leave most of the 10 sub-samples
  // without one, and their 0 / 0 shares must not pass for agreement.
  const str_chain chain = build_chain({{"a", 1, 999}, {"b", 1, 999}});
  str_sim_settings settings = settings_of(1000, 1, 10);
  settings.has_nulls = true;
  settings.conv_threshold = 0.5;
  settings.verbose = 1;
  take_console_lines();
  const str_sim_counts out = simulate(chain, settings);
  const Strings lines = take_console_lines();
  ASSERT_GE(lines.size(), 2u);
  // The first batch is not taken as converged, and its line says how many sub-samples lack a
  // converting walk.
  EXPECT_EQ(lines[0].rfind("Number of simulations: 1000 - Reaching convergence (wait...): ", 0), 0u);
  EXPECT_NE(lines[0].find(" of 10 sub-samples hold no converting walk"), std::string::npos);
  EXPECT_NE(lines.back().find(" - Convergence reached: "), std::string::npos);
  EXPECT_GT(sum(out.walks_started), 1000u);
  EXPECT_GT(out.conv_touches[0], 0.0);
  EXPECT_GT(out.conv_touches[1], 0.0);

  // No walk converts within a limit of 2: done after the first batch, as before.
  const str_chain long_path = build_chain({{"a>b>c", 1, 0}});
  // With S 10 and threshold 0.5 kept, a limit of 2 stops every walk on the three-channel path
  // short of converting, and the loop ends at the first batch with 0.00%.
  settings.max_step = 2;
  const str_sim_counts cut = simulate(long_path, settings);
  EXPECT_EQ(sum(cut.walks_started), 1000u);
  EXPECT_EQ(take_console_lines(),
            (Strings{"Number of simulations: 1000 - Convergence reached: 0.00% < 50.00%"}));
}

TEST(SimulateLoop, StartWithoutDestinationsLeavesEveryWalkUnfinished) {
  const str_chain chain = build_chain({{"a>b", 0, 0}});
  str_sim_settings settings = settings_of(300, 3, 2);
  settings.max_step = 100000;  // not spent spinning at the start
  const str_sim_counts out = simulate(chain, settings);
  // 300 / (3 * 2) = 50 walks per sub-sample, 100 per thread.
  EXPECT_EQ(out.walks_started, (Counts{100, 100, 100}));
  EXPECT_EQ(out.walks_unfinished, (Counts{100, 100, 100}));
  EXPECT_EQ(sum(out.walks_converted) + sum(out.walks_null), 0u);
  EXPECT_EQ(out.conv_touches, (Doubles{0, 0}));

  // Nor draw at all, here nor on a table without rows (a store of no capacity).
  for (const str_chain& c : {chain, build_chain({})}) {
    mt19937_32 engine(8), fresh(8);
    const str_worker_slot slot = run_worker(engine, c, 2, 50, 100000);
    EXPECT_EQ(slot.started, 100u);
    EXPECT_EQ(slot.unfinished, 100u);
    // An engine equal to a fresh one of the same seed shows no word was drawn.
    EXPECT_TRUE(engine == fresh);
  }
}

TEST(SimulateLoop, WorkerCountsStayInTheirSlots) {
  const str_chain chain = build_chain({{"a>b", 2, 1}, {"b>c", 1, 3}, {"c", 0, 2}});
  str_sim_settings settings = settings_of(1000, 4, 3);
  settings.conv_threshold = 10.0;  // one iteration
  settings.has_nulls = true;
  const str_sim_counts out = simulate(chain, settings);
  for (std::uint32_t t = 0; t < 4; ++t) {
    // 1000 / (4 * 3) = 83 walks per sub-sample, the 4 left over dropped: 249 per thread.
    EXPECT_EQ(out.walks_started[t], 83u * 3u);
    // Each started walk ends once: converted, null or cut.
    EXPECT_EQ(out.walks_converted[t] + out.walks_null[t] + out.walks_unfinished[t],
              out.walks_started[t]);
  }
  // A walk ends only after some channel, and no walk reaches all three.
  const double conv = out.conv_touches[0] + out.conv_touches[1] + out.conv_touches[2];
  const double null = out.null_touches[0] + out.null_touches[1] + out.null_touches[2];
  EXPECT_GE(conv, double(sum(out.walks_converted)));
  EXPECT_LE(conv, 2.0 * sum(out.walks_converted));
  EXPECT_GE(null, double(sum(out.walks_null)));
  EXPECT_LE(null, 2.0 * sum(out.walks_null));
}

// a only converts and b only ends null, so a holds every conversion touch; null touches appear
// only with has_nulls set.
TEST(SimulateLoop, NullTouchesOnlyWithANullsColumn) {
  const str_chain chain = build_chain({{"a", 1, 0}, {"b", 0, 1}});
  for (bool has_nulls : {false, true}) {
    SCOPED_TRACE(has_nulls);
    str_sim_settings settings = settings_of(2000, 2, 1);
    settings.has_nulls = has_nulls;
    const str_sim_counts out = simulate(chain, settings);
    EXPECT_EQ(out.conv_touches[0], double(sum(out.walks_converted)));
    EXPECT_EQ(out.conv_touches[1], 0.0);
    EXPECT_EQ(out.null_touches[0], 0.0);
    EXPECT_EQ(out.null_touches[1], has_nulls ? double(sum(out.walks_null)) : 0.0);
  }
}

// Ten channels with uneven weights, so runs that differ in any draw differ in the counts.
str_chain ten_channels() {
  std::vector<table_row> rows;
  for (std::uint32_t c = 0; c < 10; ++c) {
    // Path c -> (c + 3) mod 10 with c + 1 conversions and c mod 3 nulls, e.g. c7>c0 with 8 and 1.
    rows.push_back({"c" + std::to_string(c) + ">c" + std::to_string((c + 3) % 10), c + 1, c % 3});
  }
  return build_chain(rows);
}

// Seed and thread count both shape the draws: the same pair repeats exactly, a change of either
// gives other counts, and gb::limsup as the seed gives runs that differ from each other.
TEST(SimulateSeed, SameSettingsRepeatOtherSettingsDiffer) {
  const str_chain chain = ten_channels();
  const auto run = [&](std::uint32_t seed, std::uint32_t T) {
    str_sim_settings settings = settings_of(6000, T, 3, seed);
    // A threshold of 10 ends the loop after one batch.
    settings.conv_threshold = 10.0;
    settings.has_nulls = true;
    return simulate(chain, settings);
  };
  const str_sim_counts base = run(42, 2);
  const str_sim_counts again = run(42, 2);
  EXPECT_EQ(base.walks_converted, again.walks_converted);
  EXPECT_EQ(base.walks_null, again.walks_null);
  EXPECT_EQ(base.conv_touches, again.conv_touches);
  EXPECT_EQ(base.null_touches, again.null_touches);

  EXPECT_NE(run(43, 2).conv_touches, base.conv_touches);
  EXPECT_NE(run(42, 3).conv_touches, base.conv_touches);
  EXPECT_NE(run(gb::limsup, 2).conv_touches, run(gb::limsup, 2).conv_touches);
}

// Slot t draws from an engine seeded with seed + t: its walks are those of a lone worker.
void expect_slots_seeded_from(std::uint32_t seed) {
  const str_chain chain = ten_channels();
  constexpr std::uint32_t T = 3, per = 500;
  // With one sub-sample each of the T slots runs exactly per walks, 1500 / 3.
  const str_sim_counts out = simulate(chain, settings_of(per * T, T, 1, seed));
  for (std::uint32_t t = 0; t < T; ++t) {
    // seed + t is unsigned 32-bit arithmetic, so 4294967294 + 2 wraps to 0.
    mt19937_32 engine(static_cast<std::uint32_t>(seed + t));
    const str_worker_slot alone = run_worker(engine, chain, 1, per, out.step_limit);
    EXPECT_EQ(out.walks_converted[t], alone.converted) << "slot " << t;
    EXPECT_EQ(out.walks_null[t], alone.null) << "slot " << t;
  }
}

TEST(SimulateSeed, EachSlotSeededWithSeedPlusItsIndex) {
  for (std::uint32_t seed : {0u, 7u, 123456789u}) {
    SCOPED_TRACE(seed);
    expect_slots_seeded_from(seed);
  }
}

// Seed 4294967294 gives slot 1 the value 4294967295; only the user's own seed may ask
// for the random device, so this slot must still be seeded with it.
TEST(SimulateSeed, SlotSeedsWrapWithoutAskingTheDevice) {
  expect_slots_seeded_from(4294967294u);
}

// Per converted walk a channel counts once however often it recurs; at order 2 and 3 a state holds
// a window of channels, and a channel in several windows still counts once.
TEST(MarkovWorker, ChannelCountsOncePerWalk) {
  const struct {
    std::string path;
    std::uint32_t order;
    Doubles touches;  // per channel, per converted walk
  } cases[] = {
      {"a>a>a", 1, {1}},
      {"a>b>a>b", 1, {1, 1}},
      {"a>b>a", 2, {1, 1}},
      {"a>a>b>a>a", 3, {1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " order " + std::to_string(c.order));
    const str_chain chain = build_chain({{c.path, 1, 0}}, c.order);
    mt19937_32 engine(5);
    // Loops can revisit a state many times; a generous limit lets every walk end.
    const str_worker_slot slot = run_worker(engine, chain, 2, 40, 1000);
    EXPECT_EQ(slot.started, 80u);
    EXPECT_EQ(slot.converted, 80u);
    Doubles per_walk;
    for (std::uint32_t ch = 0; ch < chain.nchannels(); ++ch) {
      // Channel ch over both sub-samples, entries ch and K + ch.
      per_walk.push_back((slot.touch_conv[ch] + slot.touch_conv[chain.nchannels() + ch]) / 80);
    }
    EXPECT_EQ(per_walk, c.touches);
  }
}

// a always converts, b always ends null and c has neither: in each sub-sample a's conversion
// touches and b's null touches add up to its walks, and nothing lands in the other outcome or on
// c.
TEST(MarkovWorker, TouchesLandInTheWalksSubSampleAndOutcome) {
  const str_chain chain = build_chain({{"a", 1, 0}, {"b", 0, 1}, {"c", 0, 0}});
  constexpr std::uint32_t S = 3, per = 200, K = 3;
  mt19937_32 engine(9);
  const str_worker_slot slot = run_worker(engine, chain, S, per, chain.maxlen + 1);
  EXPECT_EQ(slot.started, S * per);
  EXPECT_EQ(slot.converted + slot.null, S * per);
  double conv = 0, null = 0;
  for (std::uint32_t k = 0; k < S; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(slot.touch_conv[k * K + 0] + slot.touch_null[k * K + 1], double(per));
    EXPECT_EQ(slot.touch_conv[k * K + 1] + slot.touch_null[k * K + 0], 0.0);
    EXPECT_EQ(slot.touch_conv[k * K + 2] + slot.touch_null[k * K + 2], 0.0);
    conv += slot.touch_conv[k * K + 0];
    null += slot.touch_null[k * K + 1];
  }
  EXPECT_EQ(conv, double(slot.converted));
  EXPECT_EQ(null, double(slot.null));
}

TEST(MarkovWorker, DeadEndReturnsToStartKeepingItsMarks) {
  // start -> 3 or -> conversion; state 3 (channel 0) has no destination.
  Fx store;
  // Four states: state_channels gives the first three no channel (-1) and state 3 channel 0; start
  // goes to 3 or to conversion with equal weight, and cum() follows the adds before any draw.
  store.init(4);
  store.set_nchannels(4);
  store.add(state_start, 3, 1);
  store.add(state_start, state_conversion, 1);
  store.cum();
  const std::vector<std::int32_t> state_channels = {-1, -1, -1, 0};
  mt19937_32 engine(3);
  str_worker_slot slot = empty_slot(1, 1);
  W_markov_model(engine, 1, 400, state_channels, 200, 1, 1, store, &slot);
  EXPECT_EQ(slot.converted, 400u);
  EXPECT_EQ(slot.unfinished, 0u);
  // About half the walks pass state 3 before converting, so channel 0's count lies near 200; a
  // walk that reached 3 keeps its mark when sent back to start.
  EXPECT_GT(slot.touch_conv[0], 100.0);
  EXPECT_LT(slot.touch_conv[0], 300.0);
}

// Each step draws the standard uniform of std::mt19937: a walk replayed with the standard
// engine and distribution ends where the worker's did, touching the same channels.
TEST(MarkovWorker, WalksReplayWithTheStandardEngineAndUniform) {
  const str_chain chain = build_chain({{"a>b>c", 2, 1}, {"b>a", 1, 2}, {"c>c>a>b", 0, 3}}, 2);
  const std::uint32_t K = chain.nchannels(), limit = chain.maxlen + 1;
  constexpr std::uint32_t walks = 3000;
  mt19937_32 engine(20261214);
  const str_worker_slot slot = run_worker(engine, chain, 1, walks, limit);

  std::mt19937 standard(20261214);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  std::uint32_t converted = 0, null = 0;
  Doubles conv(K, 0.0), nulls(K, 0.0);
  for (std::uint32_t w = 0; w < walks; ++w) {
    std::vector<char> touched(K, 0);
    std::uint32_t s = state_start;
    // step runs 0 to limit: limit + 1 draws, one more than the limit's value.
    for (std::uint32_t step = 0; step <= limit; ++step) {
      s = static_cast<std::uint32_t>(chain.store.sim(s, uniform(standard)));
      if (s == state_conversion || s == state_null) break;
      for (std::uint32_t i = 0; i < chain.order; ++i) {
        // State s holds order channel slots from s * order on; -1 marks a slot with no channel.
        const std::int32_t c = chain.state_channels[std::size_t(s) * chain.order + i];
        if (c >= 0) touched[c] = 1;
      }
    }
    Doubles* row = s == state_conversion ? &conv : s == state_null ? &nulls : nullptr;
    // Cut walks count in neither outcome.
    if (row == nullptr) continue;
    ++(s == state_conversion ? converted : null);
    for (std::uint32_t c = 0; c < K; ++c) (*row)[c] += touched[c];
  }
  EXPECT_EQ(slot.converted, converted);
  EXPECT_EQ(slot.null, null);
  EXPECT_EQ(slot.touch_conv, conv);
  EXPECT_EQ(slot.touch_null, nulls);
  // Under generate_canonical each double from the standard uniform takes two 32-bit words; equal
  // next words show both engines drew as many.
  EXPECT_EQ(engine(), standard());  // as many words drawn
}

// Two calls of 300 walks on one engine and slot match one call of 600: the engine keeps its state
// and the slot's counts add up.
TEST(MarkovWorker, EngineRunsOnAcrossCalls) {
  const str_chain chain = ten_channels();
  mt19937_32 split(77), whole(77);
  str_worker_slot twice = empty_slot(1, chain.nchannels());
  for (int call = 0; call < 2; ++call) {
    W_markov_model(split, 1, 300, chain.state_channels, chain.maxlen + 1, 1, chain.nchannels(),
                   chain.store, &twice);
  }
  const str_worker_slot once = run_worker(whole, chain, 1, 600, chain.maxlen + 1);
  EXPECT_EQ(twice.started, 600u);
  EXPECT_EQ(twice.converted, once.converted);
  EXPECT_EQ(twice.null, once.null);
  EXPECT_EQ(twice.touch_conv, once.touch_conv);
  EXPECT_EQ(twice.touch_null, once.touch_null);
}

}  // namespace
