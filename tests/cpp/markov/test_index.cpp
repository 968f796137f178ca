#include "markov/index.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/expect_throw.h"
#include "support/fixtures.h"

namespace {

using Doubles = std::vector<double>;
using Strings = std::vector<std::string>;
constexpr double inf = std::numeric_limits<double>::infinity();

TEST(IndexFormula, HandWorkedCountsForEveryType) {
  struct Case {
    double conv, nulls;
    double want[4];  // types 1 to 4
  };
  const Case cases[] = {
      // 3/4; 3/1; (3 - 1 + 1)/2; 1 - e^-3 = 1 - 0.0497870683678639 = 0.950212931632136
      {3, 1, {0.75, 3, 1.5, 0.950212931632136}},
      // 1/5; 1/4; (1 - 4 + 1)/2; 1 - e^-0.25 = 1 - 0.778800783071405 = 0.221199216928595
      {1, 4, {0.2, 0.25, -1, 0.221199216928595}},
      // 0/2; 0/2; (0 - 2 + 1)/2; 1 - e^0
      {0, 2, {0, 0, -0.5, 0}},
      // 5/5; 5/0 = inf; (5 - 0 + 1)/2; 1 - e^-inf
      {5, 0, {1, inf, 3, 1}},
      // 10/12; 10/2; (10 - 2 + 1)/2; 1 - e^-5 = 1 - 0.00673794699908547 = 0.993262053000915
      {10, 2, {10.0 / 12, 5, 4.5, 0.993262053000915}},
  };
  for (const Case& c : cases) {
    for (std::uint32_t type = 1; type <= 4; ++type) {
      SCOPED_TRACE("conv " + std::to_string(c.conv) + " nulls " + std::to_string(c.nulls) +
                   " type " + std::to_string(type));
      const double got = index_formula(type, c.conv, c.nulls);
      if (type == 4) {
        EXPECT_NEAR(got, c.want[3], 1e-14);
      } else {
        EXPECT_DOUBLE_EQ(got, c.want[type - 1]);
      }
    }
  }
}

TEST(IndexFormula, NoCountsAtAllGiveNaNButForTheShiftedDifference) {
  // 0/0 for types 1, 2 and 4; (0 - 0 + 1)/2 for type 3
  EXPECT_TRUE(std::isnan(index_formula(index_rate, 0, 0)));
  EXPECT_TRUE(std::isnan(index_formula(index_odds, 0, 0)));
  EXPECT_EQ(index_formula(index_shifted_diff, 0, 0), 0.5);
  EXPECT_TRUE(std::isnan(index_formula(index_exp_odds, 0, 0)));
}

TEST(IndexType, OnlyZeroToFourAreTypes) {
  for (std::uint32_t type = 0; type <= 4; ++type) EXPECT_NO_THROW(check_index_type(type));
  for (std::uint32_t type : {5u, 4294967295u}) {
    expect_throw_what<std::invalid_argument>([&] { check_index_type(type); },
                                             "index_type must be 0, 1, 2, 3 or 4, not " +
                                                 std::to_string(type));
  }
  // the value as the call gave it, fraction and all
  expect_throw_what<std::invalid_argument>([] { check_index_type(5, 5.5); },
                                           "index_type must be 0, 1, 2, 3 or 4, not 5.5");
}

TEST(TakeBestOdds, CountedEntriesWithoutNullsTakeTheLargestCountedOddsWithNulls) {
  struct Case {
    std::string name;
    Doubles index;
    std::vector<char> has_nulls, counted;
    Doubles want;
  };
  const Case cases[] = {
      // counted with nulls: 3 and 0.25, so 3; the 9 has nulls but is not counted, and the
      // 1 without nulls is not counted either: both left alone
      {"largest of the counted", {3, 0.25, inf, 9, 1, inf}, {1, 1, 0, 1, 0, 0},
       {1, 1, 1, 0, 0, 1}, {3, 0.25, 3, 9, 1, 3}},
      {"a zero odds is still the largest", {0, inf}, {1, 0}, {1, 1}, {0, 0}},
      {"no counted entry with nulls: minus infinity", {inf, 2, inf}, {0, 1, 0}, {1, 0, 0},
       {-inf, 2, inf}},
      {"nothing to replace", {0.5, 2}, {1, 1}, {1, 1}, {0.5, 2}},
      {"empty", {}, {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Doubles index = c.index;
    take_best_odds(&index, c.has_nulls, c.counted);
    EXPECT_EQ(index, c.want);
  }
}

// Calibration, worked by hand. Channels a (id 0), b (1) and c (2, in no path); x is
// unlisted and weighs 1 in both passes. Totals a 8, b 2, c 4.
//   path    conv  value
//   a>b     5     10
//   b>x     6     3
//   a>a     1     0.5
// First pass, weights 8, 2, 4:
//   a>b: S = 10, a 5*8/10 = 4, b 5*2/10 = 1
//   b>x: S = 2 + 1 = 3, b 6*2/3 = 4, x 6*1/3 = 2
//   a>a: a counts once in S = 8, each touchpoint 1*8/8/2 = 0.5
//   local totals a 4 + 0.5 + 0.5 = 5, b 1 + 4 = 5, c 0
// Weights: a (8 + 10)/(5 + 10) = 1.2, b (2 + 10)/(5 + 10) = 0.8, c (4 + 10)/(0 + 10) = 1.4
// Second pass:
//   a>b: S = 2, a 5*1.2/2 = 3, b 5*0.8/2 = 2; values 10*1.2/2 = 6, 10*0.8/2 = 4
//   b>x: S = 1.8, b 6*0.8/1.8 = 8/3, x 6/1.8 = 10/3; values 3*0.8/1.8 = 4/3, 3/1.8 = 5/3
//   a>a: 0.5 each; values 0.25 each
//   local totals a 3 + 0.5 + 0.5 = 4, b 2 + 8/3 = 14/3, c 0
const std::vector<table_row> kCalibrationRows = {
    {"a>b", 5, 0, 10.0}, {"b>x", 6, 0, 3.0}, {"a>a", 1, 0, 0.5}};
const channel_map kCalibrationChannels{{"a", 0}, {"b", 1}, {"c", 2}};
const Doubles kTotals{8, 2, 4};

struct CalibrationRun {
  Doubles weights;
  str_path_attribution rows;
  Doubles loc;
};

CalibrationRun calibrate(const str_table_settings& settings, const path_table_vectors& table) {
  CalibrationRun r;
  // leftovers of an earlier use: the pass starts afresh
  r.rows.path_id = {99};
  r.rows.attr_convs = {99};
  r.loc = {99};
  calibration_pass(settings, table, kCalibrationChannels, kTotals, &r.weights, &r.rows, &r.loc);
  return r;
}

void expect_hand_worked_totals(const CalibrationRun& r) {
  ASSERT_EQ(r.weights.size(), 3u);
  EXPECT_DOUBLE_EQ(r.weights[0], 1.2);
  EXPECT_DOUBLE_EQ(r.weights[1], 0.8);
  EXPECT_DOUBLE_EQ(r.weights[2], 1.4);
  ASSERT_EQ(r.loc.size(), 3u);
  EXPECT_DOUBLE_EQ(r.loc[0], 4);
  EXPECT_DOUBLE_EQ(r.loc[1], 14.0 / 3);
  EXPECT_EQ(r.loc[2], 0);
}

str_table_settings table_settings() {
  str_table_settings s;
  s.col_path = "path";
  s.col_conv = "conv";
  s.col_value = "value";
  return s;
}

TEST(Calibration, WeightsAndSecondPassRowsOfTheHandWorkedTable) {
  const path_columns table(kCalibrationRows);
  const CalibrationRun r = calibrate(table_settings(), table.vectors());
  expect_hand_worked_totals(r);
  EXPECT_EQ(r.rows.path_id, (large_vector<double>{0, 0, 1, 1, 2, 2}));
  EXPECT_EQ(r.rows.channel_texts(), (Strings{"a", "b", "b", "x", "a", "a"}));
  EXPECT_EQ(r.rows.chpos, (large_vector<double>{0, 1, 0, 1, 0, 1}));
  const Doubles convs{3, 2, 8.0 / 3, 10.0 / 3, 0.5, 0.5};
  const Doubles values{6, 4, 4.0 / 3, 5.0 / 3, 0.25, 0.25};
  ASSERT_EQ(r.rows.attr_convs.size(), convs.size());
  ASSERT_EQ(r.rows.attr_value.size(), values.size());
  for (std::size_t i = 0; i < convs.size(); ++i) {
    EXPECT_DOUBLE_EQ(r.rows.attr_convs[i], convs[i]) << i;
    EXPECT_DOUBLE_EQ(r.rows.attr_value[i], values[i]) << i;
  }
  EXPECT_TRUE(r.rows.path_name.empty());
}

TEST(Calibration, AFileInputAndAnOutputFileGiveTheSameSecondPass) {
  const path_columns table(kCalibrationRows);
  const CalibrationRun from_vec = calibrate(table_settings(), table.vectors());

  const TempFile input("conv;value;path\n5;10;a>b\n6;3;b>x\n1;0.5;a>a\n");
  str_table_settings settings = table_settings();
  settings.from_file = true;
  settings.file = input.path();
  settings.col_sep = ";";
  const CalibrationRun from_file = calibrate(settings, {});
  EXPECT_EQ(from_file.weights, from_vec.weights);
  EXPECT_EQ(from_file.loc, from_vec.loc);
  EXPECT_EQ(from_file.rows.channel_texts(), from_vec.rows.channel_texts());
  EXPECT_EQ(from_file.rows.attr_convs, from_vec.rows.attr_convs);
  EXPECT_EQ(from_file.rows.attr_value, from_vec.rows.attr_value);

  // the file is written by both passes and ends with the second
  const TempFile out = TempFile::name_only();
  settings.out_file = out.path();
  const CalibrationRun to_file = calibrate(settings, {});
  expect_hand_worked_totals(to_file);
  EXPECT_TRUE(to_file.rows.channel.empty() && to_file.rows.attr_convs.empty());
  EXPECT_EQ(out.read(),
            "path_id;channel;channel_position;total_conversions;total_conversion_value\n"
            "0;a;0;3.000000;6.000000\n"
            "0;b;1;2.000000;4.000000\n"
            "1;b;0;2.666667;1.333333\n"
            "1;x;1;3.333333;1.666667\n"
            "2;a;0;0.500000;0.250000\n"
            "2;a;1;0.500000;0.250000\n");
}

}  // namespace
