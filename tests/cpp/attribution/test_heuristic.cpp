/*
 * Checks first-touch, last-touch and linear heuristic attribution, which makes one row per
 * touchpoint of a path. heuristic_models_line_cpp handles one path, writing either into vectors or
 * into text lines. heuristic_models_cpp runs over a whole table taken from vectors or from a file,
 * and writes into vectors or into an output file. First touch gives all conversions and value to
 * the first touchpoint and last touch to the last. Linear splits them evenly among the distinct
 * cleaned channels, then among each channel's repeats. The table tests check that the vector and
 * file routes agree row for row and byte for byte.
 */
#include "attribution/heuristic.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/console_capture.h"
#include "support/expect_throw.h"
#include "support/fixtures.h"

namespace {

using Strings = std::vector<std::string>;
using Doubles = large_vector<double>;

// One path, id 5, through the line function into vectors.
str_heuristic_output line_rows(const std::string& path, std::uint32_t conv, double value,
                               bool has_value, bool emit_zero = false, bool emit_name = false) {
  // Uses path id 5 and separator ">"; rows go into out, and no stream is given.
  str_heuristic_output out;
  heuristic_models_line_cpp(5, path, conv, value, ">", has_value, emit_zero, emit_name, &out,
                            nullptr, false, ",");
  return out;
}

// The same as file lines.
std::string line_text(const std::string& path, std::uint32_t conv, double value,
                      bool has_value, bool emit_zero, bool emit_name, const std::string& col_sep) {
  // The text route: no output vectors are given, and the rows are written to file joined by
  // col_sep, as FileRowsByteForByte compares.
  std::ostringstream file;
  heuristic_models_line_cpp(5, path, conv, value, ">", has_value, emit_zero, emit_name, nullptr,
                            &file, true, col_sep);
  return file.str();
}

// True when no row landed in any vector; runs that write an output file are expected to leave the
// output this way.
bool all_empty(const str_heuristic_output& r) {
  return r.path_id.empty() && r.path_name.empty() && r.channel.empty() && r.chpos.empty() &&
         r.convs_first.empty() && r.value_first.empty() && r.convs_last.empty() &&
         r.value_last.empty() && r.convs_linear.empty() && r.value_linear.empty();
}

TEST(HeuristicLine, FirstLastAndLinearWithARepeatAndValues) {
  // emit_name true fills path_name on every row with the path exactly as given, blanks included.
  const str_heuristic_output r = line_rows("a > b > a", 3, 30.0, true, false, true);
  EXPECT_EQ(r.path_id, (Doubles{5, 5, 5}));
  EXPECT_EQ(r.path_name_texts(), (Strings{"a > b > a", "a > b > a", "a > b > a"}));
  EXPECT_EQ(r.channel_texts(), (Strings{"a", "b", "a"}));
  EXPECT_EQ(r.chpos, (Doubles{0, 1, 2}));
  EXPECT_EQ(r.convs_first, (Doubles{3, 0, 0}));
  EXPECT_EQ(r.value_first, (Doubles{30, 0, 0}));
  EXPECT_EQ(r.convs_last, (Doubles{0, 0, 3}));
  EXPECT_EQ(r.value_last, (Doubles{0, 0, 30}));
  // two distinct channels take 1.5 each; a's share is split between its two touchpoints
  EXPECT_EQ(r.convs_linear, (Doubles{0.75, 1.5, 0.75}));
  // Value splits the same way: 30 / 2 = 15 for b, and a's 15 is halved to 7.5 for each of its
  // touchpoints.
  EXPECT_EQ(r.value_linear, (Doubles{7.5, 15, 7.5}));
}

TEST(HeuristicLine, LinearSharesPerDistinctCleanedChannelThenPerRepeat) {
  struct Case {
    std::string path;
    std::uint32_t conv;
    Strings channels;
    Doubles linear;
  };
  // In "a>b>a>c", three distinct channels take 6 / 3 = 2 each, and a's 2 is halved over its two
  // touchpoints. In "a>b>b>b", a keeps 3 and b's 3 is split into thirds.
  const Case cases[] = {
      {"a>b>a>c", 6, {"a", "b", "a", "c"}, {1, 2, 1, 2}},
      {"a>a>a", 3, {"a", "a", "a"}, {1, 1, 1}},
      {"a>b>b>b", 6, {"a", "b", "b", "b"}, {3, 1, 1, 1}},
      {"solo", 4, {"solo"}, {4}},
      // cleaning comes before counting: both touchpoints are one channel
      {" a >a", 4, {"a", "a"}, {2, 2}},
      {"a  b>a b", 4, {"a b", "a b"}, {2, 2}},
      // only ' ' is a blank
      {"\tTV >TV", 4, {"\tTV", "TV"}, {2, 2}},
      // empty touchpoints are channels; a trailing separator adds none
      {"a>>b", 3, {"a", "", "b"}, {1, 1, 1}},
      {"a>   >b", 3, {"a", "", "b"}, {1, 1, 1}},
      {">a", 2, {"", "a"}, {1, 1}},
      {"a>b>", 2, {"a", "b"}, {1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // The value is 10 per conversion, so each value_linear entry must be 10 times its convs_linear
    // entry.
    const str_heuristic_output r = line_rows(c.path, c.conv, 10.0 * c.conv, true);
    EXPECT_EQ(r.channel_texts(), c.channels);
    EXPECT_EQ(r.convs_linear, c.linear);
    const std::size_t n = c.channels.size();
    ASSERT_EQ(r.convs_first.size(), n);
    ASSERT_EQ(r.value_linear.size(), n);
    for (std::size_t i = 0; i < n; ++i) {
      EXPECT_EQ(r.chpos[i], double(i));
      // Only the first touchpoint takes the conversions under first touch, and only the last under
      // last touch. For "solo" both rules credit its one row.
      EXPECT_EQ(r.convs_first[i], i == 0 ? c.conv : 0.0) << i;
      EXPECT_EQ(r.convs_last[i], i == n - 1 ? c.conv : 0.0) << i;
      EXPECT_DOUBLE_EQ(r.value_linear[i], 10.0 * c.linear[i]) << i;
    }
    // emit_name defaults to false, so no path names are kept.
    EXPECT_TRUE(r.path_name.empty());
  }
}

TEST(HeuristicLine, WhatARowHoldsFollowsTheConversionsAndTheFlags) {
  // no conversions: rows only on request, every measure 0 whatever the value
  EXPECT_TRUE(all_empty(line_rows("x>y", 0, 5.0, true)));
  // Zero rows keep the path name uncleaned, " x > y", while the channels are cleaned to "x" and
  // "y".
  const str_heuristic_output zero = line_rows(" x > y", 0, 5.0, true, true, true);
  EXPECT_EQ(zero.path_id, (Doubles{5, 5}));
  EXPECT_EQ(zero.path_name_texts(), (Strings{" x > y", " x > y"}));
  EXPECT_EQ(zero.channel_texts(), (Strings{"x", "y"}));
  for (const Doubles* v : {&zero.convs_first, &zero.value_first, &zero.convs_last,
                           &zero.value_last, &zero.convs_linear, &zero.value_linear}) {
    EXPECT_EQ(*v, (Doubles{0, 0}));
  }
  // an empty path has no touchpoint, with or without conversions
  EXPECT_TRUE(all_empty(line_rows("", 0, 1.0, true, true, true)));
  EXPECT_TRUE(all_empty(line_rows("", 3, 1.0, true, true, true)));
  // without a value column the value vectors stay empty, also for zero rows
  for (std::uint32_t conv : {0u, 2u}) {
    // has_value false leaves every value vector empty, for zero rows and converting rows alike.
    // The conversion vectors still get one entry per touchpoint.
    const str_heuristic_output bare = line_rows("a>b", conv, 9.0, false, true);
    EXPECT_EQ(bare.convs_first.size(), 2u);
    EXPECT_TRUE(bare.value_first.empty() && bare.value_last.empty() && bare.value_linear.empty());
  }
}

TEST(HeuristicLine, FileRowsByteForByte) {
  struct Case {
    std::string name, path;
    std::uint32_t conv;
    double value;
    bool has_value, emit_zero, emit_name;
    std::string col_sep, want;
  };
  // A first or last share that equals the conversions prints as an integer, and a zero share
  // prints with %f. Linear shares and values always print with %f. Zero rows print a plain 0 in
  // every measure.
  const Case cases[] = {
      {"first and last as counts, their zero shares in %f", "a > b > a", 3, 0, false, false,
       false, ",",
       "5,a,0,3,0.000000,0.750000\n"
       "5,b,1,0.000000,0.000000,1.500000\n"
       "5,a,2,0.000000,3,0.750000\n"},
      {"values after each rule, the path as given", "a > b > a", 3, 30, true, false, true, ",",
       "5,a > b > a,a,0,3,30.000000,0.000000,0.000000,0.750000,7.500000\n"
       "5,a > b > a,b,1,0.000000,0.000000,0.000000,0.000000,1.500000,15.000000\n"
       "5,a > b > a,a,2,0.000000,0.000000,3,30.000000,0.750000,7.500000\n"},
      {"one touchpoint is first and last", "solo", 4, 12.5, true, false, false, ",",
       "5,solo,0,4,12.500000,4,12.500000,4.000000,12.500000\n"},
      {"shares rounded by %f, negative values", "a>b>c", 1, -2, true, false, false, ",",
       "5,a,0,1,-2.000000,0.000000,0.000000,0.333333,-0.666667\n"
       "5,b,1,0.000000,0.000000,0.000000,0.000000,0.333333,-0.666667\n"
       "5,c,2,0.000000,0.000000,1,-2.000000,0.333333,-0.666667\n"},
      {"the largest count", "a", 4294967295u, 0, false, false, false, ",",
       "5,a,0,4294967295,4294967295,4294967295.000000\n"},
      {"zero rows are plain zeros, six with values", "x>y", 0, 5, true, true, false, ",",
       "5,x,0,0,0,0,0,0,0\n5,y,1,0,0,0,0,0,0\n"},
      {"zero rows without values", "x>y", 0, 5, false, true, true, ",",
       "5,x>y,x,0,0,0,0\n5,x>y,y,1,0,0,0\n"},
      {"zero rows not asked for", "x>y", 0, 5, true, false, true, ",", ""},
      {"rows join fields by the separator's first character", "b>c", 1, 0, false, false, true,
       ";;",
       "5;b>c;b;0;1;0.000000;0.500000\n"
       "5;b>c;c;1;0.000000;1;0.500000\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case's text is compared whole, newlines included, so any change in number formatting or
    // field order fails here.
    EXPECT_EQ(line_text(c.path, c.conv, c.value, c.has_value, c.emit_zero, c.emit_name,
                        c.col_sep),
              c.want);
  }
}

// A table with a repeat, a path without conversions and an empty path.
const std::vector<table_row> kRows = {
    {"a > b > a", 3, 0, 30.0}, {"x>y", 0, 0, 5.0}, {"", 2, 0, 1.0}, {"c", 1, 0, 2.5}};

// kRows as a file, columns in another order; the path is not last, as an empty last
// field reads as missing.
const char* const kFile = "value;path;conv\n30;a > b > a;3\n5;x>y;0\n1;;2\n2.5;c;1\n";

// Names the path and conv columns, and names the value column only when asked. The separator ";"
// matches kFile.
str_heuristic_input settings_of(bool value, bool emit_zero, bool emit_name) {
  str_heuristic_input in;
  in.col_path = "path";
  in.col_conv = "conv";
  in.col_value = value ? "value" : "";
  in.col_sep = ";";
  in.emit_zero_paths = emit_zero;
  in.emit_path_name = emit_name;
  return in;
}

TEST(HeuristicModels, RowsOfEveryPathWithTheirIds) {
  const path_columns table(kRows);
  for (bool emit_zero : {false, true}) {
    SCOPED_TRACE(emit_zero);
    str_heuristic_output r;
    heuristic_models_cpp(settings_of(true, emit_zero, false), table.vectors(), &r);
    // Ids are row indices of kRows. Path 1 has no conversions, so it shows up only as zero rows;
    // path 2 is empty and never gives a row.
    const Doubles ids = emit_zero ? Doubles{0, 0, 0, 1, 1, 3} : Doubles{0, 0, 0, 3};
    EXPECT_EQ(r.path_id, ids);
    const Doubles first = emit_zero ? Doubles{3, 0, 0, 0, 0, 1} : Doubles{3, 0, 0, 1};
    EXPECT_EQ(r.convs_first, first);
    // Last-touch value lands on the last touchpoint: 30 on path 0's third row and 2.5 on path 3's
    // only row.
    const Doubles value_last = emit_zero ? Doubles{0, 0, 30, 0, 0, 2.5} : Doubles{0, 0, 30, 2.5};
    EXPECT_EQ(r.value_last, value_last);
  }
}

TEST(HeuristicModels, ValuesOnlyWithAValueColumn) {
  const path_columns with(kRows), without(kRows, false);
  const std::vector<std::string>* paths = &with.paths;
  const std::vector<std::uint32_t>* convs = &with.convs;
  // Covers two ways to lack values: a table built without them, and a null values pointer.
  const path_table_vectors no_values[] = {without.vectors(), {paths, convs, nullptr, nullptr}};
  for (const path_table_vectors& v : no_values) {
    str_heuristic_output r;
    heuristic_models_cpp(settings_of(true, true, false), v, &r);
    // Six rows: three for path 0, two zero rows for path 1 and one for path 3.
    EXPECT_EQ(r.convs_first.size(), 6u);
    EXPECT_TRUE(r.value_first.empty() && r.value_last.empty() && r.value_linear.empty());
  }
  // a file's value column is read only when named
  const TempFile file(kFile);
  str_heuristic_input in = settings_of(false, true, false);
  in.from_file = true;
  in.file = file.path();
  str_heuristic_output r;
  // With from_file set, the vectors argument is empty and the table comes from in.file.
  heuristic_models_cpp(in, {}, &r);
  EXPECT_EQ(r.convs_first.size(), 6u);
  EXPECT_TRUE(r.value_first.empty());
}

TEST(HeuristicModels, FileAndVectorsGiveTheSameRowsAndTheSameOutputFile) {
  const path_columns with_values(kRows), without_values(kRows, false);
  const TempFile input(kFile);
  // The three bits of flags run through every combination of value, emit_zero and emit_name.
  for (int flags = 0; flags < 8; ++flags) {
    const bool value = flags & 1, emit_zero = flags & 2, emit_name = flags & 4;
    SCOPED_TRACE("value " + std::to_string(value) + " zero " + std::to_string(emit_zero) +
                 " name " + std::to_string(emit_name));
    str_heuristic_input in = settings_of(value, emit_zero, emit_name);
    const path_table_vectors vectors = (value ? with_values : without_values).vectors();

    str_heuristic_output from_vec, from_file;
    heuristic_models_cpp(in, vectors, &from_vec);
    in.from_file = true;
    in.file = input.path();
    // The same settings read kFile, whose rows match kRows, so every vector must equal the one
    // from the vector run.
    heuristic_models_cpp(in, {}, &from_file);
    EXPECT_FALSE(from_vec.channel.empty());
    EXPECT_EQ(from_file.path_id, from_vec.path_id);
    EXPECT_EQ(from_file.path_name_texts(), from_vec.path_name_texts());
    EXPECT_EQ(from_file.channel_texts(), from_vec.channel_texts());
    EXPECT_EQ(from_file.chpos, from_vec.chpos);
    EXPECT_EQ(from_file.convs_first, from_vec.convs_first);
    EXPECT_EQ(from_file.value_first, from_vec.value_first);
    EXPECT_EQ(from_file.convs_last, from_vec.convs_last);
    EXPECT_EQ(from_file.value_last, from_vec.value_last);
    EXPECT_EQ(from_file.convs_linear, from_vec.convs_linear);
    EXPECT_EQ(from_file.value_linear, from_vec.value_linear);

    const TempFile out_vec = TempFile::name_only(), out_file = TempFile::name_only();
    str_heuristic_output none;
    // The file run writes one output file, then the vector run writes the other. Both must leave
    // none empty and must write identical files.
    in.out_file = out_file.path();
    heuristic_models_cpp(in, {}, &none);
    in.from_file = false;
    in.out_file = out_vec.path();
    heuristic_models_cpp(in, vectors, &none);
    EXPECT_TRUE(all_empty(none));
    EXPECT_FALSE(out_vec.read().empty());
    EXPECT_EQ(out_file.read(), out_vec.read());
  }
}

TEST(HeuristicModels, OutputFileJoinsTheHeaderByTheWholeSeparator) {
  const path_columns with_values(kRows), without_values(kRows, false);
  struct Case {
    bool value, emit_zero, emit_name;
    std::string col_sep, want;
  };
  // The header joins the column names by the whole separator, ", " in the second case, while every
  // data row uses only its first character ','.
  const Case cases[] = {
      {false, false, false, ",",
       "path_id,channel,channel_position,first_touch_conversions,last_touch_conversions,"
       "linear_touch_conversions\n"
       "0,a,0,3,0.000000,0.750000\n"
       "0,b,1,0.000000,0.000000,1.500000\n"
       "0,a,2,0.000000,3,0.750000\n"
       "3,c,0,1,1,1.000000\n"},
      {true, true, true, ", ",
       "path_id, path_name, channel, channel_position, first_touch_conversions, "
       "first_touch_value, last_touch_conversions, last_touch_value, linear_touch_conversions, "
       "linear_touch_value\n"
       "0,a > b > a,a,0,3,30.000000,0.000000,0.000000,0.750000,7.500000\n"
       "0,a > b > a,b,1,0.000000,0.000000,0.000000,0.000000,1.500000,15.000000\n"
       "0,a > b > a,a,2,0.000000,0.000000,3,30.000000,0.750000,7.500000\n"
       "1,x>y,x,0,0,0,0,0,0,0\n"
       "1,x>y,y,1,0,0,0,0,0,0\n"
       "3,c,c,0,1,2.500000,1,2.500000,1.000000,2.500000\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.col_sep);
    const TempFile out = TempFile::name_only();
    str_heuristic_input in = settings_of(c.value, c.emit_zero, c.emit_name);
    in.col_sep = c.col_sep;
    in.out_file = out.path();
    str_heuristic_output r;
    heuristic_models_cpp(in, (c.value ? with_values : without_values).vectors(), &r);
    EXPECT_EQ(out.read(), c.want);
    EXPECT_TRUE(all_empty(r));
  }
}

TEST(HeuristicModels, OutputFilesThatCannotBeWrittenOrWouldOverwriteTheInput) {
  const TempFile input(kFile);
  const std::string missing = ::testing::TempDir() + "quorvex_no_such_dir/out.csv";
  str_heuristic_input in = settings_of(false, false, false);
  in.from_file = true;
  in.file = input.path();
  // An output folder that does not exist makes opening the file fail with runtime_error, and the
  // message names the folder.
  in.out_file = missing;
  str_heuristic_output r;
  expect_throw_what<std::runtime_error>([&] { heuristic_models_cpp(in, {}, &r); },
                                        "could not open the output file '" + missing +
                                            "' for writing: no such folder '" +
                                            ::testing::TempDir() + "quorvex_no_such_dir'");
  // An out_file equal to the input is refused with invalid_argument, and the input text stays as
  // it was.
  in.out_file = input.path();
  expect_throw_what<std::invalid_argument>(
      [&] { heuristic_models_cpp(in, {}, &r); },
      "out_file '" + input.path() + "' is the input file '" + input.path() +
          "': writing it would destroy the table before it is read");
  EXPECT_EQ(input.read(), kFile);
  EXPECT_TRUE(all_empty(r));
}

TEST(HeuristicModels, VerbosePrintsATitleProgressEveryMillionPathsAndTheCount) {
  const std::string progress = "Attribution, number of paths elaborated: ";
  const std::string title = "**heuristic models estimation**";
  const path_columns table(kRows);
  str_heuristic_input in = settings_of(false, false, false);
  take_console_lines();

  in.verbose = true;
  str_heuristic_output r;
  heuristic_models_cpp(in, table.vectors(), &r);
  // A verbose run prints the title and then the final count of paths, here 4.
  EXPECT_EQ(take_console_lines(), (Strings{title, progress + "4"}));

  const TempFile header_only("path;conv\n");
  in.from_file = true;
  in.file = header_only.path();
  heuristic_models_cpp(in, {}, &r);
  // A header-only file still prints the title and a count of 0.
  EXPECT_EQ(take_console_lines(), (Strings{title, progress + "0"}));

  in.verbose = false;
  heuristic_models_cpp(in, {}, &r);
  EXPECT_TRUE(take_console_lines().empty());

  // paths without conversions and not emitted: only the reading is timed
  const std::vector<std::string> paths(2000001, "a");
  const std::vector<std::uint32_t> convs(paths.size(), 0);
  in = settings_of(false, false, false);
  in.verbose = true;
  // 2000001 paths give a progress line at each full million, with comma thousands separators, then
  // the final count.
  heuristic_models_cpp(in, {&paths, &convs, nullptr, nullptr}, &r);
  EXPECT_EQ(take_console_lines(), (Strings{title, progress + "1,000,000", progress + "2,000,000",
                                           progress + "2,000,001"}));
}

}  // namespace
