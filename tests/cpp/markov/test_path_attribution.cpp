/*
 * Tests per-path attribution: attribution_line splits one path's conversions and value over its
 * touchpoints by channel weight, and attribution_from_vec and attribution_from_file run it over a
 * table from vectors or a delimited file. Rows go into the column vectors of str_path_attribution,
 * or into a file when one is named, while per-id totals build up in the caller's vector across
 * calls. A channel's part is conversions times its weight over S, the weights of the path's
 * distinct channels summed, split evenly over its repeats.
 */
#include "markov/path_attribution.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/expect_throw.h"
#include "support/fixtures.h"

namespace {

// One path through attribution_line into vectors, without values or names.
struct LineRun {
  str_path_attribution out;
  std::vector<double> totals;
};

// Totals get one zero slot per weight, one per listed id. The 0 after the dictionary and the 0
// after emit_zero_paths leave values and names out, so the 0.0 value never shows.
LineRun run_line(const std::string& path, std::uint32_t conv, const channel_map& dict,
                 const std::vector<double>& weights, double default_weight,
                 int emit_zero_paths = 0) {
  LineRun r;
  r.totals.assign(weights.size(), 0.0);
  attribution_line(7, path, conv, 0.0, &dict, 0, ">", emit_zero_paths, 0, &weights,
                   default_weight, &r.out, nullptr, 0, ",", &r.totals);
  return r;
}

// Weights a 1, b 2: S counts a once, giving 3, so a takes 3*1/3 = 1 as 0.5 per touchpoint and b
// takes 3*2/3 = 2; the value 30 splits as 5 + 5 and 20. The 1 after the dictionary asks for
// values, and the 1 after emit_zero_paths asks for names.
TEST(AttributionLine, SharesByWeightAndSplitsRepeatsEvenly) {
  const channel_map dict{{"a", 0}, {"b", 1}};
  const std::vector<double> weights{1.0, 2.0};
  str_path_attribution out;
  std::vector<double> totals{0.0, 0.0};
  attribution_line(4, "a>b>a", 3, 30.0, &dict, 1, ">", 0, 1, &weights, 9.0, &out, nullptr, 0,
                   ",", &totals);
  EXPECT_EQ(out.path_id, (large_vector<double>{4, 4, 4}));
  EXPECT_EQ(out.path_name_texts(), (std::vector<std::string>{"a>b>a", "a>b>a", "a>b>a"}));
  EXPECT_EQ(out.channel_texts(), (std::vector<std::string>{"a", "b", "a"}));
  EXPECT_EQ(out.chpos, (large_vector<double>{0, 1, 2}));
  EXPECT_EQ(out.attr_convs, (large_vector<double>{0.5, 2.0, 0.5}));
  EXPECT_EQ(out.attr_value, (large_vector<double>{5.0, 20.0, 5.0}));
  EXPECT_EQ(totals, (std::vector<double>{1.0, 2.0}));
}

// Three conversions, unlisted weight 0.5. In a>>b the empty token weighs 0.5, so S = 2.5, a and b
// get 3/2.5 = 1.2 and the token 0.6. Names sharing id 0 in a>b>c weigh 1 once, so that id takes
// 1.5, 0.75 each for a and b. Unlisted channels never reach the totals.
TEST(AttributionLine, TouchpointsChannelsAndTotals) {
  // a weighs 1 and x 0.5, so S = 1.5 and a's part 2 splits into 1 per touchpoint.
  const double third = 3.0 * 1.0 / 1.5 / 2.0;  // ((c w) / S) / n for a in a>x>a
  struct Case {
    std::string name, path;
    channel_map dict;
    std::vector<double> weights;
    std::vector<std::string> channels;
    std::vector<double> convs, totals;
  };
  const Case cases[] = {
      {"blanks are squeezed before lookup", "a > x  y", {{"a", 0}, {"x y", 1}}, {1, 3},
       {"a", "x y"}, {0.75, 2.25}, {0.75, 2.25}},
      {"empty token is an unlisted channel", "a>>b", {{"a", 0}, {"b", 1}}, {1, 1},
       {"a", "", "b"}, {1.2, 0.6, 1.2}, {1.2, 1.2}},
      {"empty text can be listed", "a>>b", {{"a", 0}, {"", 1}, {"b", 0}}, {2, 1},
       {"a", "", "b"}, {1, 1, 1}, {2, 1}},
      {"unlisted channel takes the default weight", "a>x>a", {{"a", 0}}, {1},
       {"a", "x", "a"}, {third, 1.0, third}, {2 * third}},
      {"only unlisted channels", "x>y", {{"a", 0}}, {5}, {"x", "y"}, {1.5, 1.5}, {0}},
      {"repeated unlisted text counts once", "x>y>x", {}, {}, {"x", "y", "x"},
       {0.75, 1.5, 0.75}, {}},
      {"trailing separator ends the last token", "a>b>", {{"a", 0}, {"b", 1}}, {1, 1},
       {"a", "b"}, {1.5, 1.5}, {1.5, 1.5}},
      {"leading separator gives an empty token", ">a", {{"a", 0}}, {1}, {"", "a"},
       {1, 2}, {2}},
      {"names sharing an id are one channel", "a>b>c", {{"a", 0}, {"b", 0}, {"c", 1}},
       {1, 1}, {"a", "b", "c"}, {0.75, 0.75, 1.5}, {1.5, 1.5}},
      {"empty path gives nothing", "", {{"a", 0}}, {1}, {}, {}, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LineRun r = run_line(c.path, 3, c.dict, c.weights, 0.5);
    EXPECT_EQ(r.out.channel_texts(), c.channels);
    ASSERT_EQ(r.out.attr_convs.size(), c.convs.size());
    for (std::size_t i = 0; i < c.convs.size(); ++i) {
      EXPECT_DOUBLE_EQ(r.out.attr_convs[i], c.convs[i]) << i;
      EXPECT_EQ(r.out.chpos[i], static_cast<double>(i));
    }
    ASSERT_EQ(r.totals.size(), c.totals.size());
    for (std::size_t i = 0; i < c.totals.size(); ++i) EXPECT_DOUBLE_EQ(r.totals[i], c.totals[i]);
  }
}

// x is looked up, not inserted, so it stays unlisted on the next call and a path of x alone adds
// nothing to the totals.
TEST(AttributionLine, UnlistedChannelsAreNotAddedToTheDictionary) {
  const channel_map dict{{"a", 0}};
  const std::vector<double> weights{1.0};
  run_line("a>x", 1, dict, weights, 0.5);
  EXPECT_EQ(dict.size(), 1u);
  EXPECT_EQ(run_line("x", 1, dict, weights, 0.5).totals, std::vector<double>{0.0});
}

TEST(AttributionLine, PathsWithoutConversionsGiveZeroRowsOnlyWhenAsked) {
  const channel_map dict{{"a", 5}};  // not consulted: a lookup would throw, 5 has no weight
  const std::vector<double> no_weights;
  // The blank after > is squeezed, so the rows read a and b, each with 0 conversions.
  const LineRun shown = run_line("a> b", 0, dict, no_weights, 1.0, 1);
  EXPECT_EQ(shown.out.channel_texts(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(shown.out.attr_convs, (large_vector<double>{0.0, 0.0}));
  EXPECT_TRUE(run_line("a>b", 0, dict, no_weights, 1.0, 0).out.channel.empty());

  str_path_attribution out;
  std::vector<double> totals;
  // A zero path's row gets 0 as its value share though its value is 5.
  attribution_line(0, "a", 0, 5.0, &dict, 1, ">", 1, 0, &no_weights, 1.0, &out, nullptr, 0, ",",
                   &totals);
  EXPECT_EQ(out.attr_value, large_vector<double>{0.0});
}

// Six conversions and a value of 10, unlisted weight 0. A weight sum of 0 shares equally among
// distinct channels, then over repeats; a nonzero sum divides even when negative: -2 and -1 give S
// = -3, a 6*-2/-3 = 4 and b 2. In doubles 0.1 + 0.2 - 0.3 is not exactly 0, yet it is taken as 0.
TEST(AttributionLine, WeightsAddingUpToZeroShareInEqualParts) {
  const channel_map dict{{"a", 0}, {"b", 1}, {"c", 2}};
  struct Case {
    std::string name, path;
    std::vector<double> weights;
    double default_weight;
    std::vector<double> convs, values, totals;
  };
  const Case cases[] = {
      {"all channels weigh 0", "a>b", {0, 0, 0}, 0, {3, 3}, {5, 5}, {3, 3, 0}},
      {"a repeat splits its channel's part", "a>b>a", {0, 0, 0}, 0, {1.5, 3, 1.5},
       {2.5, 5, 2.5}, {3, 3, 0}},
      {"an unlisted channel weighing 0 gets its part", "a>x", {0, 0, 0}, 0, {3, 3}, {5, 5},
       {3, 0, 0}},
      {"one channel weighing 0", "c", {0, 0, 0}, 0, {6}, {10}, {0, 0, 6}},
      {"signed weights that cancel", "a>b", {0.5, -0.5, 0}, 0, {3, 3}, {5, 5}, {3, 3, 0}},
      {"cancelling up to the rounding of the sum", "a>b>c", {0.1, 0.2, -0.3}, 0, {2, 2, 2},
       {10.0 / 3, 10.0 / 3, 10.0 / 3}, {2, 2, 2}},
      {"a signed sum that is not 0 still divides", "a>b", {1.5, -0.5, 0}, 0, {9, -3},
       {15, -5}, {9, -3, 0}},
      {"negative weights of one sign divide", "a>b", {-2, -1, 0}, 0, {4, 2}, {20.0 / 3, 10.0 / 3},
       {4, 2, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    str_path_attribution out;
    std::vector<double> totals(3, 0.0);
    attribution_line(0, c.path, 6, 10.0, &dict, 1, ">", 0, 0, &c.weights, c.default_weight,
                     &out, nullptr, 0, ",", &totals);
    ASSERT_EQ(out.attr_convs.size(), c.convs.size());
    for (std::size_t i = 0; i < c.convs.size(); ++i) {
      EXPECT_DOUBLE_EQ(out.attr_convs[i], c.convs[i]) << i;
      EXPECT_DOUBLE_EQ(out.attr_value[i], c.values[i]) << i;
    }
    for (std::size_t i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(totals[i], c.totals[i]) << i;
  }
}

// Weight infinity makes S infinite: a gets 2*inf/inf, which is NaN, and b 2*1/inf = 0.
TEST(AttributionLine, InfiniteWeightsAreUsedAsGiven) {
  const channel_map dict{{"a", 0}, {"b", 1}};
  const LineRun inf = run_line("a>b", 2, dict, {INFINITY, 1.0}, 0.0);
  ASSERT_EQ(inf.out.attr_convs.size(), 2u);
  EXPECT_TRUE(std::isnan(inf.out.attr_convs[0]));
  EXPECT_EQ(inf.out.attr_convs[1], 0.0);
}

// Weights 4 and 1 give S = 5, so a's value share is 4/5 of 1e308; 4 times 1e308 on its own would
// exceed the largest double.
TEST(AttributionLine, ValueShareOfAHugeValueDoesNotOverflow) {
  const channel_map dict{{"a", 0}, {"b", 1}};
  const std::vector<double> weights{4.0, 1.0};
  str_path_attribution out;
  std::vector<double> totals(2, 0.0);
  attribution_line(0, "a>b", 5, 1e308, &dict, 1, ">", 0, 0, &weights, 0.0, &out, nullptr, 0,
                   ",", &totals);
  ASSERT_EQ(out.attr_value.size(), 2u);
  EXPECT_DOUBLE_EQ(out.attr_value[0], 0.8e308);
  EXPECT_DOUBLE_EQ(out.attr_value[1], 0.2e308);
  EXPECT_EQ(out.attr_convs, (large_vector<double>{4.0, 1.0}));
}

// A listed id must index the weights: id 3 with one weight throws std::out_of_range.
TEST(AttributionLine, IdBeyondTheWeightsThrows) {
  const channel_map dict{{"a", 3}};
  EXPECT_THROW(run_line("a", 1, dict, {1.0}, 1.0), std::out_of_range);
}

// A small table with a repeated channel, an unlisted one, a zero path and an empty path.
const std::vector<std::string> kPaths{"a>b", "a > c>a", "b", "", "c"};
// With weight 1 for a, b and the unlisted c: a>b gives 0.5 each; a > c>a gives a 2, 1 per
// touchpoint, and c 2; b with 0 conversions gives a zero row; the empty path gives none; c gives
// 3. Totals: a 0.5 + 2 = 2.5, b 0.5.
const std::vector<std::uint32_t> kConvs{1, 4, 0, 2, 3};
const std::vector<double> kValues{10.0, 2.5, 7.0, 1.0, 0.3};
const channel_map kDict{{"a", 0}, {"b", 1}};
const std::vector<double> kWeights{1.0, 1.0};

// Totals start with one slot each for a and b; file holds the written output's text.
struct TableRun {
  str_path_attribution out;
  std::vector<double> totals{0.0, 0.0};
  std::string file;
};

// An empty file name keeps rows in the vectors, and an empty value vector leaves the value column
// out; the 1 after > emits zero-conversion paths.
TableRun run_vec(const std::string& col_sep, bool values, int emit_name, bool to_file) {
  TableRun r;
  const TempFile out = TempFile::name_only();
  const std::vector<double> no_values;
  attribution_from_vec(&kPaths, &kConvs, values ? &kValues : &no_values, &kDict, ">", 1,
                       emit_name, to_file ? out.path() : "", col_sep, &kWeights, 1.0, &r.out,
                       &r.totals);
  if (to_file) r.file = out.read();
  return r;
}

// The table as a file with the path first: an empty last field would read as missing.
std::string table_file(char sep) {
  std::string s = std::string("path") + sep + "value" + sep + "conv\n";
  for (std::size_t p = 0; p < kPaths.size(); ++p) {
    std::ostringstream line;
    line << kPaths[p] << sep << kValues[p] << sep << kConvs[p] << '\n';
    s += line.str();
  }
  return s;
}

TableRun run_file(const std::string& input, const std::string& col_sep, bool values,
                  int emit_name, bool to_file) {
  TableRun r;
  const TempFile in(input);
  const TempFile out = TempFile::name_only();
  attribution_from_file(in.path(), "path", "conv", values ? "value" : "", col_sep, ">", 1,
                        emit_name, to_file ? out.path() : "", &kDict, &kWeights, 1.0, &r.out,
                        &r.totals);
  if (to_file) r.file = out.read();
  return r;
}

// Both readers must write the same bytes. Numbers print with six decimals, but a zero path prints
// 0 for both; the empty path writes nothing, so ids skip from 2 to 4. With ', ' the header keeps
// the blank while rows join with the comma alone. Writing to a file leaves the vectors empty but
// still fills the totals.
TEST(AttributionFile, WritesHeaderAndRowsByteForByte) {
  const std::string semicolon =
      "path_id;path_name;channel;channel_position;total_conversions;total_conversion_value\n"
      "0;a>b;a;0;0.500000;5.000000\n"
      "0;a>b;b;1;0.500000;5.000000\n"
      "1;a > c>a;a;0;1.000000;0.625000\n"
      "1;a > c>a;c;1;2.000000;1.250000\n"
      "1;a > c>a;a;2;1.000000;0.625000\n"
      "2;b;b;0;0;0\n"
      "4;c;c;0;3.000000;0.300000\n";
  const std::string comma_blank =
      "path_id, channel, channel_position, total_conversions\n"
      "0,a,0,0.500000\n"
      "0,b,1,0.500000\n"
      "1,a,0,1.000000\n"
      "1,c,1,2.000000\n"
      "1,a,2,1.000000\n"
      "2,b,0,0\n"
      "4,c,0,3.000000\n";
  struct Case { std::string col_sep; bool values; int emit_name; const std::string& want; };
  const Case cases[] = {{";", true, 1, semicolon}, {", ", false, 0, comma_blank}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.col_sep);
    const TableRun vec = run_vec(c.col_sep, c.values, c.emit_name, true);
    EXPECT_EQ(vec.file, c.want);
    // The input uses only the separator's first character; the reader given ', ' still reads it to
    // the same bytes.
    const TableRun file = run_file(table_file(c.col_sep[0]), c.col_sep, c.values, c.emit_name, true);
    EXPECT_EQ(file.file, c.want);
    for (const TableRun* r : {&vec, &file}) {
      EXPECT_TRUE(r->out.path_id.empty() && r->out.channel.empty() && r->out.attr_convs.empty());
      EXPECT_EQ(r->totals, (std::vector<double>{2.5, 0.5}));
    }
  }
}

TEST(AttributionFile, VectorsAgreeWithTheFileReader) {
  const TableRun vec = run_vec(",", true, 1, false);
  const TableRun file = run_file(table_file(','), ",", true, 1, false);
  EXPECT_EQ(vec.out.path_id, (large_vector<double>{0, 0, 1, 1, 1, 2, 4}));
  EXPECT_EQ(vec.out.attr_convs, (large_vector<double>{0.5, 0.5, 1, 2, 1, 0, 3}));
  EXPECT_EQ(vec.out.attr_value.size(), 7u);
  EXPECT_EQ(vec.totals, (std::vector<double>{2.5, 0.5}));
  EXPECT_EQ(file.out.path_id, vec.out.path_id);
  EXPECT_EQ(file.out.path_name_texts(), vec.out.path_name_texts());
  EXPECT_EQ(file.out.channel_texts(), vec.out.channel_texts());
  EXPECT_EQ(file.out.chpos, vec.out.chpos);
  EXPECT_EQ(file.out.attr_convs, vec.out.attr_convs);
  EXPECT_EQ(file.out.attr_value, vec.out.attr_value);
  EXPECT_EQ(file.totals, vec.totals);

  // With names and values off, those columns stay empty and conversions are unchanged.
  const TableRun bare = run_vec(",", false, 0, false);
  EXPECT_TRUE(bare.out.path_name.empty());
  EXPECT_TRUE(bare.out.attr_value.empty());
  EXPECT_EQ(bare.out.attr_convs, vec.out.attr_convs);
}

// Nothing is cleared between calls: with zero paths off, each call adds 6 rows, b with 0
// conversions skipped, and the totals double to 5 and 1.
TEST(AttributionFile, AppendsToResultsAndTotalsAcrossCalls) {
  TableRun r;
  const std::vector<double> no_values;
  for (int i = 0; i < 2; ++i) {
    attribution_from_vec(&kPaths, &kConvs, &no_values, &kDict, ">", 0, 0, "", ",", &kWeights, 1.0,
                         &r.out, &r.totals);
  }
  EXPECT_EQ(r.out.attr_convs.size(), 12u);
  EXPECT_EQ(r.totals, (std::vector<double>{5.0, 1.0}));
}

TEST(AttributionFile, UnreadableInputIsAnErrorNamingTheFile) {
  TableRun r;
  const TempFile out = TempFile::name_only();
  const std::string in = ::testing::TempDir() + "quorvex_no_such_dir/in.csv";
  expect_throw_what<std::runtime_error>(
      [&] {
        attribution_from_file(in, "path", "conv", "", ",", ">", 1, 0, out.path(), &kDict,
                              &kWeights, 1.0, &r.out, &r.totals);
      },
      "could not open the path table file '" + in + "' for reading: no such file or folder");
}

// The x on the second line is not a number: the call throws std::invalid_argument after the first
// line has added 2 to a's total. With an output file none is left; without one, the first line's
// row stays in the vectors.
TEST(AttributionFile, BadNumberKeepsEarlierTotalsAndWritesNoFile) {
  const TempFile in("path,conv\na,2\nb,x\na,1\n");
  const TempFile out = TempFile::name_only();
  for (bool to_file : {false, true}) {
    SCOPED_TRACE(to_file);
    TableRun r;
    EXPECT_THROW(attribution_from_file(in.path(), "path", "conv", "", ",", ">", 0, 0,
                                       to_file ? out.path() : "", &kDict, &kWeights, 1.0, &r.out,
                                       &r.totals),
                 std::invalid_argument);
    EXPECT_EQ(r.totals, (std::vector<double>{2.0, 0.0}));
    if (to_file) {
      EXPECT_FALSE(std::filesystem::exists(out.path()));
    } else {
      EXPECT_EQ(r.out.channel_texts(), std::vector<std::string>{"a"});
    }
  }
}

}  // namespace
