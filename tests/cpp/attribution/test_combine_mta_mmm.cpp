#include "attribution/combine_mta_mmm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/console_capture.h"
#include "support/expect_throw.h"
#include "support/stop_switch.h"
#include "util/stop.h"

namespace {

using Strings = std::vector<std::string>;
using Doubles = std::vector<double>;
const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

struct Row {
  std::uint32_t path;
  std::string channel;
  double attribution;
};

struct Input {
  std::vector<Row> rows;
  Strings mmm_channel;
  Doubles mmm;
  Strings weight_channel;
  Doubles weight;
};

// Verbose always: the printed lines tell how many steps ran and what each measured.
str_out_attr_combine_mta_mmm run(const Input& in, std::uint32_t max_steps, double tol) {
  std::vector<std::uint32_t> path;
  Strings channel;
  Doubles attribution;
  for (const Row& r : in.rows) {
    path.push_back(r.path);
    channel.push_back(r.channel);
    attribution.push_back(r.attribution);
  }
  take_console_lines();
  return combine_mta_mmm(path, channel, attribution, in.mmm_channel, in.mmm, in.weight_channel,
                         in.weight, max_steps, tol, true);
}

// Two paths, MMM A = B = 1 and all weight on the MMM shares: targets A = B = 1, while the
// rows give A 1.6 and B 0.4.
const Input two_paths{{{1, "A", 0.6}, {1, "B", 0.4}, {2, "A", 1.0}},
                      {"A", "B"}, {1, 1}, {"B", "A"}, {0, 0}};

std::map<std::uint32_t, double> sums_by_path(const Input& in, const Doubles& attribution) {
  std::map<std::uint32_t, double> s;
  for (std::size_t i = 0; i < in.rows.size(); ++i) s[in.rows[i].path] += attribution[i];
  return s;
}

std::map<std::string, double> sums_by_channel(const Input& in, const Doubles& attribution) {
  std::map<std::string, double> s;
  for (std::size_t i = 0; i < in.rows.size(); ++i) s[in.rows[i].channel] += attribution[i];
  return s;
}

void expect_same(const Doubles& got, const Doubles& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (std::isnan(want[i])) {
      EXPECT_TRUE(std::isnan(got[i])) << "row " << i << ": " << got[i];
    } else {
      EXPECT_DOUBLE_EQ(got[i], want[i]) << "row " << i;
    }
  }
}

TEST(FixRatios, NonFiniteToTwiceTheLargestThenZerosToHalfTheSmallest) {
  struct Case {
    Doubles x, want;
  };
  const Case cases[] = {
      {{1, 2, 4}, {1, 2, 4}},
      {{nan, 1, inf, 4, -inf}, {8, 1, 8, 4, 8}},
      // a 0 stays 0 when the smallest finite ratio is 0
      {{0, 3, nan}, {0, 3, 6}},
      {{-2, 0, 3}, {-2, -1, 3}},
      // bounds from x as given: a non-finite element set to a 0 bound then counts as a zero
      {{-4, 0, nan}, {-4, -2, -2}},
      {{5}, {5}},
  };
  for (const Case& c : cases) {
    const arma::vec got = fix_ratios(arma::vec(c.x));
    expect_same(arma::conv_to<Doubles>::from(got), c.want);
  }
}

TEST(FixRatios, NoFiniteElementIsAnErrorNamingTheCauses) {
  for (const Doubles& x : {Doubles{nan, inf, -inf}, Doubles{}}) {
    expect_throw_what<std::invalid_argument>(
        [&] { fix_ratios(arma::vec(x)); },
        "no channel has a finite ratio of its target to its total: the attributions or the "
        "mmm totals add up to 0");
  }
}

TEST(PathGroups, RunsOfEqualIds) {
  struct Case {
    std::vector<std::uint32_t> path, want;
  };
  const Case cases[] = {
      {{}, {}},
      {{7}, {0}},
      {{7, 7, 7}, {0, 0, 0}},
      {{1, 1, 2, 1}, {0, 0, 1, 2}},
      {{3, 2, 2, 4294967295u, 0}, {0, 1, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    const arma::Col<std::uint32_t> got = path_groups(c.path);
    EXPECT_EQ(arma::conv_to<std::vector<std::uint32_t>>::from(got), c.want);
  }
}

TEST(CombineMtaMmm, FirstStepScalesChannelsThenRestoresPathTotals) {
  // Ratios A 1/1.6, B 1/0.4; path 1 becomes 0.375, 1.0, scaled back to its total 1.
  const auto out = run(two_paths, 100, 30);
  EXPECT_EQ(take_console_lines(), Strings{"Step: 0 | Convergence: 27.27%"});
  expect_same(out.attribution, {3.0 / 11, 8.0 / 11, 1});
  EXPECT_EQ(out.path, (Doubles{1, 1, 2}));
  EXPECT_EQ(out.channel, (Strings{"A", "B", "A"}));
}

TEST(CombineMtaMmm, PathsKeepTheirTotalsWhileChannelsApproachTheTargets) {
  const auto out = run(two_paths, 4294967295u, 0);
  const Strings lines = take_console_lines();
  // ends on the improvement rule, long before max_steps
  EXPECT_GT(lines.size(), 50u);
  EXPECT_LT(lines.size(), 2000u);
  const auto paths = sums_by_path(two_paths, out.attribution);
  EXPECT_NEAR(paths.at(1), 1.0, 1e-12);
  EXPECT_DOUBLE_EQ(paths.at(2), 1.0);
  const auto channels = sums_by_channel(two_paths, out.attribution);
  EXPECT_NEAR(channels.at("A"), 1.0, 0.01);
  EXPECT_NEAR(channels.at("B"), 1.0, 0.01);
}

TEST(CombineMtaMmm, StepLoopStopRules) {
  Input met = two_paths;  // all weight on the MTA shares: the rows already meet the targets
  met.weight = {1, 1};
  struct Case {
    const char* what;
    const Input* in;
    std::uint32_t max_steps;
    double tol;
    std::size_t steps;
  };
  const Case cases[] = {
      {"tol above the first measure", &two_paths, 100, 30, 1},
      {"tol between the first two measures", &two_paths, 100, 20, 2},
      {"max_steps 0 still runs steps 0 and 1", &two_paths, 0, 0, 2},
      {"max_steps 3 runs steps 0 to 4", &two_paths, 3, 0, 5},
      {"targets met: tol > 0 stops at once", &met, 100, 0.5, 1},
      {"targets met: tol 0 stops when the measure stops falling", &met, 100, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto out = run(*c.in, c.max_steps, c.tol);
    EXPECT_EQ(take_console_lines().size(), c.steps);
    if (c.in == &met) {
      EXPECT_EQ(out.attribution, (Doubles{0.6, 0.4, 1.0}));
    }
  }
}

// Path 1 holds nearly all of the total on B, whose target is tiny, and path 2 a row of 1
// on A, whose target is nearly all of the total: the first step leaves both paths as they
// were, and the measure's sum passes the largest double (infinite). It could meet neither
// the tolerance nor the improvement rule, and max_steps 4294967295 is never passed.
TEST(CombineMtaMmm, RowsNearTheLargestDoubleAreSummedScaledDown) {
  // The measure of these rows used to pass the largest double and end the steps at once;
  // scaled down it is finite, and the steps end when it stops falling (one row per path:
  // the rows cannot move).
  const double big = 1.5e308;
  const Input in{{{1, "B", big}, {2, "A", 1}}, {"A", "B"}, {1, 1e-300}, {"A", "B"}, {0, 0}};
  const auto out = run(in, 4294967295u, 0);
  EXPECT_EQ(take_console_lines(),
            (Strings{"Step: 0 | Convergence: 200.00%", "Step: 1 | Convergence: 200.00%"}));
  EXPECT_EQ(out.attribution, (Doubles{big, 1}));
}

TEST(CombineMtaMmm, PathSummingToZeroDropsToZero) {
  // A's target is 0, so its ratio is 0: path 1, all A, sums to 0 after the first step and
  // stays at 0; path 2 keeps its total, all on B.
  const Input in{{{1, "A", 2}, {2, "A", 1}, {2, "B", 3}}, {"A", "B"}, {0, 9}, {"A", "B"}, {0, 0}};
  const auto out = run(in, 5, 0);
  EXPECT_GE(take_console_lines().size(), 2u);  // a step after the drop left it at 0
  EXPECT_EQ(out.attribution[0], 0.0);
  EXPECT_EQ(out.attribution[1], 0.0);
  EXPECT_DOUBLE_EQ(out.attribution[2], 4.0);
}

TEST(CombineMtaMmm, ReturningPathIdIsRefused) {
  // Ids 1, 1, 2, 1: the last row would be a run of its own, kept at its own total.
  const Input in{{{1, "A", 1}, {1, "B", 1}, {2, "A", 1}, {1, "B", 3}},
                 {"A", "B"}, {1, 1}, {"A", "B"}, {0, 0}};
  expect_throw_what<std::invalid_argument>(
      [&] { run(in, 3, 0); },
      "mta element 'path' has id 1 on rows 2 and 4 with other paths' rows between them: the "
      "rows of a path must be consecutive, or each run would keep its own total; order the "
      "rows by path first, keeping their order within a path (mta[order(mta$path), ])");
}

TEST(CombineMtaMmm, PathIdsComeBackAsDoublesAndChannelsAsGiven) {
  const Input in{{{4294967295u, "tv", 2}, {0, "radio", 1}, {0, "tv", 1}},
                 {"radio", "tv"}, {1, 3}, {"tv", "radio"}, {1, 1}};
  const auto out = run(in, 0, 1);
  EXPECT_EQ(out.path, (Doubles{4294967295.0, 0, 0}));
  EXPECT_EQ(out.channel, (Strings{"tv", "radio", "tv"}));
  EXPECT_EQ(out.attribution, (Doubles{2, 1, 1}));
}

TEST(CombineMtaMmm, InputsThatDoNotMatchAreRefused) {
  struct Case {
    const char* what;
    Input in;
    std::string message;
  };
  const std::vector<Row> ab{{1, "A", 1}, {2, "B", 1}};
  const Case invalid[] = {
      {"mmm names a channel the rows lack", {ab, {"A", "B", "C"}, {1, 1, 1}, {"A", "B"}, {0, 0}},
       "mmm channel 'C' is not among the mta channels"},
      {"weights name a channel the rows lack", {ab, {"A", "B"}, {1, 1}, {"X", "A", "B"}, {0, 0, 0}},
       "weight channel 'X' is not among the mta channels"},
      {"a row channel without an mmm total", {ab, {"A"}, {1}, {"A", "B"}, {0, 0}},
       "mta channel 'B' has no mmm total"},
      {"a row channel without a weight", {ab, {"A", "B"}, {1, 1}, {"B"}, {0}},
       "mta channel 'A' has no weight"},
      {"mmm lengths", {ab, {"A", "B"}, {1}, {"A", "B"}, {0, 0}},
       "mmm elements 'channel' and 'attribution' differ in length: 2 and 1"},
      {"weight lengths", {ab, {"A", "B"}, {1, 1}, {"A", "B"}, {0, 0, 0}},
       "weights elements 'channel' and 'mta_weight' differ in length: 2 and 3"},
  };
  for (const Case& c : invalid) {
    SCOPED_TRACE(c.what);
    expect_throw_what<std::invalid_argument>([&] { run(c.in, 10, 0); }, c.message);
  }
  expect_throw_what<std::invalid_argument>(
      [] { combine_mta_mmm({1, 2}, {"A"}, {1, 1}, {"A"}, {1}, {"A"}, {0}, 10, 0, false); },
      "mta elements 'path', 'channel' and 'attribution' differ in length: 2, 1 and 2");

  const std::string no_ratio =
      "no channel has a finite ratio of its target to its total: the attributions or the "
      "mmm totals add up to 0";
  const Case refused[] = {
      {"mmm repeats a name", {ab, {"A", "B", "A"}, {1, 1, 1}, {"A", "B"}, {0, 0}},
       "mmm names channel 'A' twice: give each channel once"},
      {"weights repeat a name", {ab, {"A", "B"}, {1, 1}, {"B", "A", "B"}, {0, 0, 0}},
       "weights names channel 'B' twice: give each channel once"},
      {"both repeat a name", {ab, {"A", "B", "B"}, {1, 1, 1}, {"A", "A", "B"}, {0, 0, 0}},
       "mmm names channel 'B' twice: give each channel once"},
      {"a repeat and a missing name", {ab, {"A", "A"}, {1, 1}, {"A", "B"}, {0, 0}},
       "mta channel 'B' has no mmm total"},
      {"no rows", {{}, {}, {}, {}, {}}, "mta has no rows: there is nothing to reconcile"},
      {"no rows, an mmm total", {{}, {"A"}, {1}, {}, {}},
       "mta has no rows: there is nothing to reconcile"},
      {"all attribution 0", {{{1, "A", 0}}, {"A"}, {1}, {"A"}, {0.5}}, no_ratio},
      {"mmm totals adding up to 0", {ab, {"A", "B"}, {0, 0}, {"A", "B"}, {0.5, 0.5}}, no_ratio},
      {"an infinite attribution", {{{1, "A", inf}, {2, "B", 1}}, {"A", "B"}, {1, 1}, {"A", "B"}, {0.5, 0.5}},
       "mta element 'attribution' row 1 is Inf, not a finite number of 0 or more"},
      {"a NaN attribution", {{{1, "A", 1}, {2, "B", nan}}, {"A", "B"}, {1, 1}, {"A", "B"}, {0.5, 0.5}},
       "mta element 'attribution' row 2 is NA or NaN, not a finite number of 0 or more"},
      {"every path below 0", {{{1, "A", -1}, {2, "B", -1}}, {"A", "B"}, {1, 1}, {"A", "B"}, {0.5, 0.5}},
       "mta element 'attribution' row 1 is -1, below 0: rows are rescaled by positive factors, "
       "which cannot keep the total of a path with a share below 0 (index type 3 gives such "
       "rows: fit with another index type; set a share that rounding left just below 0 to 0)"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    expect_throw_what<std::invalid_argument>([&] { run(c.in, 10, 0); }, c.message);
  }
}

TEST(CombineMtaMmm, PollsTheStopHookWhilePreparingAndOncePerStep) {
  stop_switch_reset reset;
  set_stop_after(-1);
  run(two_paths, 0, 0);
  const long two_steps = stop_polls();
  set_stop_after(-1);
  run(two_paths, 9, 0);
  EXPECT_EQ(stop_polls() - two_steps, 9);
  const long preparing = two_steps - 2;
  EXPECT_GT(preparing, 0);
  set_stop_after(0);  // before the first step
  EXPECT_THROW(run(two_paths, 9, 0), interrupted_error);
  EXPECT_TRUE(take_console_lines().empty());
  set_stop_after(preparing + 2);  // the third step stops
  EXPECT_THROW(run(two_paths, 9, 0), interrupted_error);
  EXPECT_EQ(take_console_lines().size(), 2u);
}

}  // namespace
