#include "attribution/hta_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "attribution/hta_roc.h"
#include "attribution/shapley.h"
#include "support/console_capture.h"
#include "support/expect_throw.h"
#include "support/stop_switch.h"
#include "util/random.h"
#include "util/stop.h"

namespace {

period_paths paths_of(const std::vector<std::vector<std::uint32_t>>& converting,
                      const std::vector<std::vector<std::uint32_t>>& nulls = {}) {
  period_paths p;
  for (const auto* side : {&converting, &nulls}) {
    for (const auto& path : *side) {
      p.ids.insert(p.ids.end(), path.begin(), path.end());
      p.start.push_back(p.ids.size());
    }
  }
  p.n_converting = converting.size();
  return p;
}

std::string text_of(const period_paths& p, std::size_t i) {
  std::string t;
  for (const std::uint32_t* id = p.begin(i); id != p.end(i); ++id) {
    if (!t.empty()) t += ' ';
    t += std::to_string(*id);
  }
  return t;
}

TEST(EqualSplitConversions, SharesEachConvertingPathAmongItsChannels) {
  const std::vector<double> a = equal_split_conversions(paths_of({{0, 1}, {1}, {0, 2}}, {{3}}), 4);
  EXPECT_EQ(a, (std::vector<double>{1.0, 1.5, 0.5, 0.0}));
}

// The period attribution must be the Shapley model's own equal split, called as the
// traffic model calls it (index type 2 without a nulls column), bit for bit.
TEST(EqualSplitConversions, EqualsTheShapleyModelOnGeneratedPeriods) {
  std::mt19937 pick(7);
  for (int round = 0; round < 40; ++round) {
    const std::uint32_t C = 2 + pick() % 14;
    std::vector<std::vector<std::uint32_t>> conv, nulls;
    const std::size_t n_conv = 1 + pick() % 30, n_null = pick() % 30;
    for (std::size_t i = 0; i < n_conv + n_null; ++i) {
      std::vector<std::uint32_t> path;
      for (std::uint32_t c = 0; c < C; ++c) {
        if (pick() % 3 == 0) path.push_back(c);
      }
      if (path.empty()) path.push_back(pick() % C);
      (i < n_conv ? conv : nulls).push_back(path);
    }
    const period_paths p = paths_of(conv, nulls);

    str_shapley_input in;
    in.from_file = false;
    in.path_sep = " ";
    in.equal_split = true;
    in.index_type = 2;
    std::vector<std::string> texts;
    std::vector<std::uint32_t> convs, null_counts;
    for (std::size_t i = 0; i < p.size(); ++i) {
      texts.push_back(text_of(p, i));
      convs.push_back(i < p.n_converting ? 1 : 0);
      null_counts.push_back(i < p.n_converting ? 0 : 1);
    }
    const std::vector<double> no_values;
    str_shapley_output out;
    shapley_cpp(in, {&texts, &convs, &no_values, &null_counts}, &out);
    std::vector<double> want(C, 0.0);
    for (std::size_t i = 0; i < out.vchannels.size(); ++i) {
      want[std::stoul(out.vchannels[i])] = out.vattr_convs_glob[i];
    }
    const std::vector<double> got = equal_split_conversions(p, C);
    for (std::uint32_t c = 0; c < C; ++c) {
      ASSERT_EQ(std::memcmp(&got[c], &want[c], sizeof(double)), 0) << round << " channel " << c;
    }
  }
}

str_hta_input small_input() {
  str_hta_input in;
  in.traffic = traffic_matrix{{40, 10, 0}, {30, 30, 30}, {0, 0, 0}, {20, 5, 50}};
  in.conversions_per_period = {4, 6, 3, 0};
  in.value_per_period = {100, 60, 30, 10};
  in.p_effective = {0.6, 0.9, 0.4};
  in.p_carry_over = {0.2, 0.0, 0.5};
  in.p_converter_touch = {0.3, 0.3, 0.3};
  in.delay_scale = 1.0;
  in.n_simulations = 12;
  in.seed = 99;
  in.roc = 1;
  in.roc_mode = roc_mode_roc;
  in.test_share = 0.5;  // every simulation tests both kinds of paths
  in.n_thresholds = 4;
  return in;
}

TEST(HtaModel, SameSeedSameResultsAndValueFollowsConversions) {
  const str_hta_input in = small_input();
  str_hta_output a, b;
  hta_model_cpp(in, &a);
  gb::engine.discard(5);
  hta_model_cpp(in, &b);
  EXPECT_TRUE(arma::approx_equal(a.conversions, b.conversions, "absdiff", 0.0));
  EXPECT_EQ(a.roc_y, b.roc_y);
  EXPECT_EQ(a.auc, b.auc);

  ASSERT_EQ(a.conversions.n_rows, 4u);
  ASSERT_EQ(a.conversions.n_cols, 3u);
  EXPECT_EQ(a.roc_y.size(), 5u);
  EXPECT_EQ(a.roc_x.size(), 5u);
  EXPECT_EQ(a.roc_x.front(), 1.0);
  EXPECT_EQ(a.roc_y.front(), 1.0);
  for (arma::uword t = 0; t < 4; ++t) {
    const double k = in.conversions_per_period[t];
    // A period shares out at most its conversions, and all of them in every simulation
    // that kept a converting path.
    EXPECT_LE(arma::accu(a.conversions.row(t)), k + 1e-9);
    for (arma::uword c = 0; c < 3; ++c) {
      const double want = k == 0 ? 0.0 : a.conversions(t, c) / k * in.value_per_period[t];
      EXPECT_DOUBLE_EQ(a.conversion_value(t, c), want);
    }
  }
  EXPECT_EQ(arma::accu(a.conversions.row(3)), 0.0);  // no conversions
  EXPECT_GT(arma::accu(a.conversions.row(1)), 0.0);
}

TEST(HtaModel, CurvesAndTheirLines) {
  str_hta_input in = small_input();
  in.n_simulations = 3;
  take_console_lines();
  str_hta_output out;
  hta_model_cpp(in, &out);
  const std::vector<std::string> lines = take_console_lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "Generate ROC");
  EXPECT_EQ(lines[2], "Generate ROC");
  EXPECT_EQ(lines[3].rfind("Global conversion rate = ", 0), 0u);
  EXPECT_EQ(lines[3].back(), '%');

  // No thresholds: the first point alone, area 0.
  in.n_thresholds = 0;
  hta_model_cpp(in, &out);
  EXPECT_EQ(out.roc_x, std::vector<double>{1.0});
  EXPECT_EQ(out.roc_y, std::vector<double>{1.0});
  EXPECT_EQ(out.auc, 0.0);

  // Without a curve nothing is printed and no curve comes back.
  in.roc = 0;
  hta_model_cpp(in, &out);
  EXPECT_EQ(take_console_lines().size(), 4u);  // all from the run with no thresholds
  EXPECT_TRUE(out.roc_x.empty());
}

TEST(HtaModel, ProgressLinesInOrder) {
  str_hta_input in = small_input();
  in.traffic = traffic_matrix{{1, 1}};
  in.conversions_per_period = {4};
  in.value_per_period = {100};
  in.p_effective = in.p_carry_over = {0.5, 0.5};
  in.n_simulations = 1;
  in.roc = 0;
  in.verbose = 1;
  take_console_lines();
  str_hta_output out;
  hta_model_cpp(in, &out);
  EXPECT_EQ(take_console_lines(),
            (std::vector<std::string>{
                "Move Traffic part 1: | Simulation: 1/1; Time: 1/1",
                "Move Traffic part 2: | Simulation: 1/1; Channel: 1/2; Time: 1/1",
                "Move Traffic part 2: | Simulation: 1/1; Channel: 2/2; Time: 1/1",
                "Generate Paths | Simulation: 1/1; Time: 1/1"}));
}

// Nothing kept: no test path to score, so no curve; the cause is the settings, not the split.
TEST(HtaModel, NothingKeptIsNoCurve) {
  str_hta_input in = small_input();
  in.p_effective = {0.0, 0.0, 0.0};
  for (const curve_type mode : {roc_mode_roc, roc_mode_prerec}) {
    in.roc_mode = mode;
    str_hta_output out;
    expect_throw_what<std::invalid_argument>(
        [&] { hta_model_cpp(in, &out); },
        "simulation 1 of 12 kept 0 converting paths and 0 non-converting paths; a curve "
        "needs both kinds: every p_effective is 0, so no traffic unit becomes a touch; give a "
        "channel a chance above 0; nor could any of the other 11 simulations draw a curve");
  }
  take_console_lines();
}

TEST(RocSimulation, ATestPartWithoutBothKindsHasNoCurve) {
  struct no_curve_case {
    period_paths paths;
    std::string counts;
  };
  const std::vector<no_curve_case> cases = {
      {paths_of({{0}, {0, 1}}), "2 converting paths and 0 non-converting paths"},
      {paths_of({}, {{0}, {1}, {1}}), "0 converting paths and 3 non-converting paths"},
  };
  for (const no_curve_case& c : cases) {
    roc_simulation sim;
    sim.keep(c.paths.n_converting, c.paths.size() - c.paths.n_converting);
    traffic_draws draws;
    sim.book(c.paths, draws, 2.0);  // every path tests
    arma::mat x(3, 5), y(3, 5);
    expect_throw_what<std::invalid_argument>(
        [&] { sim.curve(roc_mode_roc, x, y, 1, "simulation 2 of 3"); },
        "simulation 2 of 3: its test part holds " + c.counts +
            "; a curve needs both kinds: use a larger test_share or more journeys");
  }
}

TEST(RocSimulation, ScoresTestSetsByTheirTrainingRate) {
  // A test_share of -1 trains every path of a period, one of 2 tests every path.
  roc_simulation sim;
  traffic_draws draws;
  const period_paths train = paths_of({{0}, {0}, {0}}, {{0}, {1}});
  const period_paths test = paths_of({{0}, {1}, {2}}, {{0}, {1}});
  sim.keep(6, 3);
  sim.book(train, draws, -1.0);
  sim.book(test, draws, 2.0);
  arma::mat x(1, 3), y(1, 3);
  // Set 0 scores 3/4, set 1 0/1, set 2 (never trained) the train part's rate 3/5.
  const double area = sim.curve(roc_mode_roc, x, y, 0, "simulation 1 of 1");
  EXPECT_EQ(x(0, 1), 0.5);  // h = 0.5: sets 0 and 2 positive, the null of set 0 too
  EXPECT_DOUBLE_EQ(y(0, 1), 2.0 / 3.0);
  EXPECT_EQ(x(0, 2), 0.0);  // h = 1: none positive
  EXPECT_EQ(y(0, 2), 0.0);
  EXPECT_DOUBLE_EQ(area, 7.0 / 12.0);
  EXPECT_DOUBLE_EQ(sim.overall_rate(), 6.0 / 9.0);
}

// Every channel set is met once, so every test path is scored by the train part's rate,
// 1/16; the rate over both parts, 2/22, would pass the first threshold 1/12.
TEST(RocSimulation, AnUnseenSetIsScoredByTheTrainPartsRate) {
  std::vector<std::vector<std::uint32_t>> train_nulls, test_nulls;
  for (std::uint32_t c = 1; c <= 15; ++c) train_nulls.push_back({c});
  for (std::uint32_t c = 17; c <= 21; ++c) test_nulls.push_back({c});
  roc_simulation sim;
  traffic_draws draws;
  sim.keep(2, 20);
  sim.book(paths_of({{0}}, train_nulls), draws, -1.0);
  sim.book(paths_of({{16}}, test_nulls), draws, 2.0);
  arma::mat x(1, 13), y(1, 13);
  expect_throw_what<std::invalid_argument>(
      [&] { sim.curve(roc_mode_roc, x, y, 0, "simulation 1 of 1"); },
      "simulation 1 of 1: no test path's score is above the first threshold 1/12 (the highest "
      "is 0.0625): the curve has no point between its ends; use n_thresholds 17 or more");
}

// A non-converting test path counts whether or not its channel set converted in the test
// part: leaving such paths out pulled a curve that separates well towards the diagonal.
TEST(RocSimulation, ScoresNonConvertingTestSetsNoConversionTested) {
  roc_simulation sim;
  traffic_draws draws;
  const period_paths train = paths_of({{0}, {0}, {0}}, {{0}, {1}, {1}, {1}});
  const period_paths test = paths_of({{0}}, {{1}, {1}, {0}});
  sim.keep(4, 7);
  sim.book(train, draws, -1.0);
  sim.book(test, draws, 2.0);
  arma::mat x(1, 5), y(1, 5);
  // Set 0 scores 3/4, set 1 0/3: up to h = 1/2 the test conversion and one of three test
  // nulls are predicted to convert, from h = 3/4 nothing is.
  const double area = sim.curve(roc_mode_roc, x, y, 0, "simulation 1 of 1");
  EXPECT_EQ(x(0, 1), 1.0 / 3.0);
  EXPECT_EQ(y(0, 1), 1.0);
  EXPECT_EQ(x(0, 3), 0.0);
  EXPECT_DOUBLE_EQ(area, 5.0 / 6.0);  // was 0.5, the null of set 1 left out
}

// The curve against one counted path by path, each test path scored by its channel set's
// training rate or the train part's rate, on random channel sets.
TEST(RocSimulation, CurveEqualsAPathByPathCount) {
  std::mt19937 pick(11);
  int compared = 0;
  for (int round = 0; round < 30; ++round) {
    const std::uint32_t C = 1 + pick() % 4;
    const std::uint32_t N = 1 + pick() % 25;
    std::vector<std::vector<std::uint32_t>> sets[2][2];  // [train?][converting?]
    for (int i = 0; i < 60; ++i) {
      std::vector<std::uint32_t> set;
      for (std::uint32_t c = 0; c < C; ++c) {
        if (pick() % 2) set.push_back(c);
      }
      if (set.empty()) set.push_back(pick() % C);
      // Channel 0 converts more often, so the scores differ.
      const bool converting = pick() % 10 < (set.front() == 0 ? 6u : 2u);
      sets[i % 3 != 0][converting].push_back(set);
    }
    if (sets[0][0].empty() || sets[0][1].empty() || sets[1][0].empty() || sets[1][1].empty()) {
      continue;
    }
    roc_simulation sim;
    traffic_draws draws;
    sim.keep(sets[0][1].size() + sets[1][1].size(), sets[0][0].size() + sets[1][0].size());
    sim.book(paths_of(sets[1][1], sets[1][0]), draws, -1.0);
    sim.book(paths_of(sets[0][1], sets[0][0]), draws, 2.0);
    arma::mat x(1, N + 1), y(1, N + 1);
    double area = 0;
    try {
      area = sim.curve(roc_mode_roc, x, y, 0, "simulation 1 of 1");
    } catch (const std::invalid_argument&) {
      continue;  // no score above 1 / N
    }

    const double train_rate =
        double(sets[1][1].size()) / double(sets[1][1].size() + sets[1][0].size());
    const auto score = [&](const std::vector<std::uint32_t>& set) {
      double tc = 0, tn = 0;
      for (const auto& s : sets[1][1]) tc += s == set;
      for (const auto& s : sets[1][0]) tn += s == set;
      return tc + tn > 0 ? tc / (tc + tn) : train_rate;
    };
    double want = 0, x0 = 1, y0 = 1;
    for (std::uint32_t j = 1; j <= N; ++j) {
      const double h = double(j) / N;
      double tp = 0, fp = 0;
      for (const auto& s : sets[0][1]) tp += score(s) > h;
      for (const auto& s : sets[0][0]) fp += score(s) > h;
      const double tpr = tp / sets[0][1].size(), fpr = fp / sets[0][0].size();
      ASSERT_EQ(x(0, j), fpr) << round << " threshold " << j;
      ASSERT_EQ(y(0, j), tpr) << round << " threshold " << j;
      want += (x0 - fpr) * (tpr + y0) / 2;
      x0 = fpr;
      y0 = tpr;
    }
    EXPECT_NEAR(area, want, 1e-15) << round;
    ++compared;
  }
  EXPECT_GE(compared, 20);
}

// Scores learnt from one kind only are 0, 1 or the train part's rate; scores at or below the
// first threshold make the diagonal whatever they are.
TEST(RocSimulation, NoCurveWithoutRatesLearntOrAPointBetweenTheEnds) {
  struct no_curve_case {
    period_paths train;
    std::uint32_t n_thresholds;
    std::string what;
  };
  const std::string need = "; the scores need both kinds: use a smaller test_share or more journeys";
  const std::string no_point =
      "): the curve has no point between its ends; use n_thresholds ";
  const std::vector<no_curve_case> cases = {
      {paths_of({}), 4, "its train part holds 0 converting paths and 0 non-converting paths" + need},
      {paths_of({{0}, {1}}), 4, "its train part holds 2 converting paths and 0 non-converting paths" + need},
      {paths_of({}, {{0}}), 4, "its train part holds 0 converting paths and 1 non-converting path" + need},
      // Set 0 trains at 1/10, set 1 at 0: 0.1 is not above 1/10.
      {paths_of({{0}}, {{0}, {0}, {0}, {0}, {0}, {0}, {0}, {0}, {0}, {1}}), 10,
       "no test path's score is above the first threshold 1/10 (the highest is 0.1" + no_point + "11 or more"},
      {paths_of({{0}}, {{0}, {0}, {0}, {1}}), 2,
       "no test path's score is above the first threshold 1/2 (the highest is 0.25" + no_point + "5 or more"},
      // Nothing trained converts on a tested set: no number of thresholds helps.
      {paths_of({{2}}, {{0}, {1}}), 3,
       "no test path's score is above the first threshold 1/3 (the highest is 0): the curve has "
       "no point between its ends; no n_thresholds gives it one"},
  };
  for (const no_curve_case& c : cases) {
    roc_simulation sim;
    traffic_draws draws;
    const period_paths test = paths_of({{0}, {1}}, {{0}, {1}});
    sim.keep(c.train.n_converting + 2, c.train.size() - c.train.n_converting + 2);
    sim.book(c.train, draws, -1.0);
    sim.book(test, draws, 2.0);
    arma::mat x(3, c.n_thresholds + 1), y(3, c.n_thresholds + 1);
    for (const curve_type mode : {roc_mode_roc, roc_mode_prerec}) {
      expect_throw_what<std::invalid_argument>([&] { sim.curve(mode, x, y, 2, "simulation 3 of 3"); },
                                               "simulation 3 of 3: " + c.what);
    }
  }
}

TEST(HtaModel, BadInputsNameTheArgument) {
  struct bad_case {
    std::string what;
    void (*change)(str_hta_input&);
  };
  const std::vector<bad_case> cases = {
      {"conversions_per_period has 3 values for 4 periods (rows of traffic)",
       [](str_hta_input& in) { in.conversions_per_period.pop_back(); }},
      {"value_per_period has 1 values for 4 periods (rows of traffic)",
       [](str_hta_input& in) { in.value_per_period = {1.0}; }},
      {"p_effective has 2 values for 3 channels (columns of traffic)",
       [](str_hta_input& in) { in.p_effective.pop_back(); }},
      {"p_carry_over has 0 values for 3 channels (columns of traffic)",
       [](str_hta_input& in) { in.p_carry_over.clear(); }},
      {"p_converter_touch has 1 values for 3 channels (columns of traffic)",
       [](str_hta_input& in) {
         in.conversion_rate = 0.1;
         in.p_converter_touch = {0.5};
       }},
      {"conversions_per_period has 5 values for 4 periods (rows of traffic)",
       [](str_hta_input& in) { in.conversions_per_period.push_back(9); }},
      {"p_carry_over has 4 values for 3 channels (columns of traffic)",
       [](str_hta_input& in) { in.p_carry_over.push_back(0.5); }},
      {"n_simulations must be at least 1", [](str_hta_input& in) { in.n_simulations = 0; }},
      {"argument 'value_per_period' element 3 (period 3) must be a finite number, not -Inf",
       [](str_hta_input& in) {
         in.value_per_period = {1, 2, -std::numeric_limits<double>::infinity(), 4};
       }},
      {"argument 'delay_scale' must be 0 (no delay) or a finite positive number, not -0.5",
       [](str_hta_input& in) { in.delay_scale = -0.5; }},
      {"argument 'delay_scale' must be 0 (no delay) or a finite positive number, not Inf",
       [](str_hta_input& in) { in.delay_scale = std::numeric_limits<double>::infinity(); }},
      {"argument 'delay_scale' must be 0 (no delay) or a finite positive number, not NaN",
       [](str_hta_input& in) { in.delay_scale = std::nan(""); }},
      {"roc_mode must be 0 (ROC curve) or 1 (precision-recall curve), not 2",
       [](str_hta_input& in) { in.roc_mode = static_cast<curve_type>(2); }},
      {"argument 'p_converter_touch' is 0 for every channel: with a conversion_rate given no "
       "touch joins a converting journey, so no conversion can be attributed; give a channel a "
       "chance above 0, or conversion_rate 0 to derive each period's rate from its traffic",
       [](str_hta_input& in) {
         in.conversion_rate = 0.1;
         in.p_converter_touch = {0.0, 0.0, 0.0};
       }},
  };
  for (const bad_case& c : cases) {
    str_hta_input in = small_input();
    c.change(in);
    str_hta_output out;
    expect_throw_what<std::invalid_argument>([&] { hta_model_cpp(in, &out); }, c.what);
  }
  // The converter-touch chances are read only with a given rate.
  str_hta_input in = small_input();
  in.p_converter_touch.clear();
  str_hta_output out;
  EXPECT_NO_THROW(hta_model_cpp(in, &out));

  in.n_thresholds = 4294967295u;
  in.n_simulations = 4294967295u;
  EXPECT_THROW(hta_model_cpp(in, &out), std::length_error);
}

// A simulation that leaves a period no converting path says nothing of its shares: the
// row is the mean over the others, and a period none could attribute is named.
TEST(HtaModel, PeriodsAreMeansOverTheSimulationsThatAttributedThem) {
  str_hta_input in = small_input();
  in.traffic = traffic_matrix{{1, 0}, {0, 0}, {30, 20}};
  in.conversions_per_period = {4, 2, 3};
  in.value_per_period.clear();
  in.conversion_rate = 0.1;
  in.p_converter_touch = {1.0, 1.0};
  in.p_effective = {0.5, 0.5};
  in.p_carry_over = {0.0, 0.0};
  in.delay_scale = 0;
  in.n_simulations = 50;
  in.roc = 0;
  str_hta_output out;
  hta_model_cpp(in, &out);
  EXPECT_DOUBLE_EQ(out.conversions(0, 0), 4.0);  // its one unit touched in some simulations
  EXPECT_EQ(out.conversions(0, 1), 0.0);
  EXPECT_EQ(arma::accu(arma::abs(out.conversions.row(1))), 0.0);
  EXPECT_NEAR(arma::accu(out.conversions.row(2)), 3.0, 1e-12);
  EXPECT_EQ(out.warnings,
            std::vector<std::string>{
                "period 2 of 3 keeps its conversions unattributed (0 in every channel): no "
                "traffic reached it in any of the 50 simulations (traffic 0 after the "
                "carry-over and the delays)"});

  in.conversions_per_period = {4, 0, 3};  // nothing to attribute: nothing to say
  hta_model_cpp(in, &out);
  EXPECT_TRUE(out.warnings.empty());
}

TEST(HtaModel, StopsWhenAsked) {
  stop_switch_reset reset;
  str_hta_input in = small_input();
  in.traffic.fill(100000);
  in.n_simulations = 1000;
  in.roc = 0;  // at this traffic the derived rates pass no threshold of the curve
  set_stop_after(3);
  str_hta_output out;
  EXPECT_THROW(hta_model_cpp(in, &out), interrupted_error);
}

}  // namespace
