/*
 * Tests for the text helpers in paths/text_helpers.h: splitting on regex separator sets, ids read
 * from a path, picking vector entries by index, turning a dashed date-time into seconds, and
 * reading delimited files into Armadillo matrices. TempFile from the fixtures supplies the files
 * that read_mat reads.
 */
#include "paths/text_helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/expect_throw.h"
#include "support/fixtures.h"

namespace {

using strings = std::vector<std::string>;

TEST(StringSplitNoDup, DistinctTrimmedPiecesSorted) {
  struct Case { std::string text, sep; strings want; };
  // The expected pieces show that an apostrophe also splits, and that empty text still yields one
  // empty piece.
  const Case cases[] = {
      {"b > a > b", ">", {"a", "b"}},
      {">a", ">", {"", "a"}},
      {"it's>a", ">", {"a", "it", "s"}},
      {"a>>b>", ">", {"a", "b"}},  // runs are one delimiter; nothing after the last
      {"", ">", {""}},
      {"  ", ">", {""}},
      {"x y ; z>x y", ";>", {"x y", "z"}},
      {"abcd", "b-c", {"a", "d"}},  // a dash between two characters is a range
  };
  for (const Case& c : cases) EXPECT_EQ(string_split_no_dup(c.text, c.sep), c.want) << c.text;
  // "c-a" is a reversed range, which std::regex refuses.
  EXPECT_THROW(string_split_no_dup("a", "c-a"), std::regex_error);
}

TEST(UnqChannelsFromPath, DistinctPiecesByText) {
  struct Case { std::string path; std::vector<std::uint32_t> want; };
  // Duplicates are found by text, so "3" and "03" both give 3. Empty or non-numeric pieces give 0,
  // the leading blank of " 3 " gives one leading 0, and "-1" wraps to 4294967295.
  const Case cases[] = {
      {"3 1 3 2", {3, 1, 2}},
      {"3  1", {3, 0, 1}},
      {" 3 ", {0, 3}},
      {"3 03 x", {3, 3, 0}},
      {"-1 7", {4294967295u, 7}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(unq_channels_from_path(c.path), c.want) << c.path;
}

TEST(Subvector, PicksByIndexAndRefusesOutOfRange) {
  const strings v{"a", "b", "c"};
  EXPECT_EQ(subvector(v, arma::Col<std::uint32_t>{2, 0, 2}), (strings{"c", "a", "c"}));
  EXPECT_TRUE(subvector(v, arma::Col<std::uint32_t>()).empty());
  expect_throw_what<std::out_of_range>([&] { subvector(v, arma::Col<std::uint32_t>{1, 3}); },
                                       "subvector: index 3 is not below the vector's length 3");
}

// Fields are year-month-day-hour-minute-second. Months have fixed lengths, so 1 March of year 2 is
// 31536000 + (31 + 28) * 86400. The 69 years of year 70 make 2175984000 seconds, which wraps to
// 2175984000 - 2^32 = -2118983296.
TEST(FConvToTime, SecondsInYearsOf365Days) {
  struct Case { std::string text; int want; };
  const Case cases[] = {
      {"1-1-1-0-0-0", 0},
      {"1-2-1-0-0-0", 31 * 86400},
      {"1-12-31-23-59-59", 31536000 - 1},
      {"2-1-1-0-0-0", 31536000},
      {"2-3-1-0-0-0-extra", 31536000 + 59 * 86400},
      {"70-1-1-0-0-0", -2118983296},  // 69 years wrap past 2^31
  };
  for (const Case& c : cases) EXPECT_EQ(f_conv_to_time(c.text), c.want) << c.text;
  // Month 0 and month 13 fall outside an Armadillo table of months and fail its bounds check.
  for (const char* month : {"1-0-1-0-0-0", "1-13-1-0-0-0"}) {
    expect_throw_what<std::logic_error>([&] { f_conv_to_time(month); },
                                        "Mat::operator(): index out of bounds");
  }
  // Five fields instead of six are refused.
  EXPECT_THROW(f_conv_to_time("1-1-1-0-0"), std::invalid_argument);
  expect_throw_what<std::invalid_argument>([] { f_conv_to_time("1-x-1-0-0-0"); }, "stoi");
}

TEST(ReadMat, RowsOfNumbersWithNaNForEmptyFields) {
  TempFile f("1,,3\n4,5,6\n");
  // The arguments are the path, the column count, whether a header line is skipped, and the
  // delimiter. An empty field reads as NaN.
  const arma::mat m = read_mat(f.path(), 3, false, ',');
  ASSERT_EQ(m.n_rows, 2u);
  ASSERT_EQ(m.n_cols, 3u);
  EXPECT_EQ(m(0, 0), 1);
  EXPECT_TRUE(std::isnan(m(0, 1)));
  EXPECT_EQ(m(0, 2), 3);
  EXPECT_TRUE(arma::approx_equal(m.row(1), arma::rowvec{4, 5, 6}, "absdiff", 0));

  // With the header skipped, only the second line remains, and its fields past the second are
  // dropped.
  const arma::mat h = read_mat(f.path(), 2, true, ',');  // extra fields ignored
  EXPECT_TRUE(arma::approx_equal(h, arma::mat{{4, 5}}, "absdiff", 0));

  // A file that does not exist, or one holding only a header, gives no rows.
  EXPECT_EQ(read_mat(TempFile::name_only().path(), 3, false, ',').n_rows, 0u);
  EXPECT_EQ(read_mat(TempFile("a,b\n").path(), 2, true, ',').n_rows, 0u);
}

TEST(ReadMat, Errors) {
  TempFile short_line("x;y\n1;2\n3\n");
  expect_throw_what<std::invalid_argument>(
      [&] { read_mat(short_line.path(), 2, true, ';'); },
      "read_mat: file '" + short_line.path() + "' line 3 has 1 fields, fewer than 2");
  expect_throw_what<std::invalid_argument>(
      [] { read_mat(TempFile("1,a\n").path(), 2, false, ','); }, "stod");
}

}  // namespace
