/*
 * Tests the dataframe type through its public members: loading and saving delimited text, lookup
 * by column name, filters, keys built from columns, ordering, grouping and console printing. Many
 * cases pin Armadillo's own exception texts and exact stdout, captured with googletest's
 * CaptureStdout, so a changed message or layout fails here. Most tests build a table from a matrix
 * with the table helper, set row_key by hand, and call set_order where group_by or reorder must
 * follow it. Failure tests also compare every member before and after a throw.
 */
#include "util/dataframe.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/expect_throw.h"
#include "support/fixtures.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

// Builds a table through from_mat, so every test starts from the same column names and index.
dataframe table(const arma::Mat<double>& m, const std::vector<std::string>& names) {
  dataframe df;
  df.from_mat(&m, &names);
  return df;
}

// Conversions to standard vectors, so that EXPECT_EQ can compare and print them.
std::vector<double> values(const arma::Col<double>& v) {
  return arma::conv_to<std::vector<double>>::from(v);
}

std::vector<std::uint32_t> keys(const dataframe& df) {
  return arma::conv_to<std::vector<std::uint32_t>>::from(df.row_key);
}

std::vector<unsigned long long> order(const dataframe& df) {
  return arma::conv_to<std::vector<unsigned long long>>::from(df.row_order);
}

// The separator line print writes: 151 dashes and a line feed.
std::string rule() { return std::string(151, '-') + "\n"; }

TEST(DataframeConsole, DimAndColnames) {
  // dim prints "(rows,cols)"; colnames prints each name between two "---" lines.
  dataframe df = table(arma::Mat<double>(3, 2, arma::fill::zeros), {"a", "b"});
  CaptureStdout();
  df.dim();
  df.colnames();
  EXPECT_EQ(GetCapturedStdout(), "(3,2)\n---\na\nb\n---\n");
}

TEST(DataframeLoad, ReadsRowsWithAndWithoutHeader) {
  TempFile file("1,2\n3,4");
  dataframe df;
  // Without a header every line is data; row_key and row_order start as 0, 1, ... in file order.
  df.load_data(file.path(), {"a", "b"}, false, ',');
  EXPECT_TRUE(arma::approx_equal(df.data, arma::Mat<double>{{1, 2}, {3, 4}}, "absdiff", 0));
  EXPECT_EQ(keys(df), (std::vector<std::uint32_t>{0, 1}));
  EXPECT_EQ(order(df), (std::vector<unsigned long long>{0, 1}));
  EXPECT_EQ(df.col_index.at("b"), 1u);

  // With a header the first line "1,2" is skipped, leaving one row.
  df.load_data(file.path(), {"a", "b"}, true, ',');
  EXPECT_TRUE(arma::approx_equal(df.data, arma::Mat<double>{{3, 4}}, "absdiff", 0));
  EXPECT_EQ(df.n_row, 1u);
}

TEST(DataframeLoad, IgnoresFurtherFieldsAndKeepsEarlierNames) {
  TempFile file("1;2;9\n3;4;\n");
  dataframe df;
  // "3;4;" ends in a separator: two fields, so the short-line check fires on line 2.
  EXPECT_THROW(df.load_data(file.path(), {"x", "y", "z"}, false, ';'), std::invalid_argument);
  df.load_data(file.path(), {"a", "b"}, false, ';');
  EXPECT_TRUE(arma::approx_equal(df.data, arma::Mat<double>{{1, 2}, {3, 4}}, "absdiff", 0));
  // The name map is not cleared: "z" still points at a column the table no longer has.
  EXPECT_EQ(df.col_index.at("z"), 2u);
  expect_throw_what<std::logic_error>([&] { df.get_col("z"); }, "Mat::col(): index out of bounds");
}

TEST(DataframeLoad, FailuresLeaveUnreadValuesZero) {
  TempFile short_line("h1,h2\n1,2\n3\n5,6\n");
  dataframe df;
  expect_throw_what<std::invalid_argument>(
      [&] { df.load_data(short_line.path(), {"a", "b"}, true, ','); },
      "load_data: " + short_line.path() + " line 3 has 1 fields, 2 expected");
  EXPECT_TRUE(
      arma::approx_equal(df.data, arma::Mat<double>{{1, 2}, {0, 0}, {0, 0}}, "absdiff", 0));

  TempFile bad_number("1,2\nx,4\n5,6\n");
  // The failure from std::stod reaches the caller with stod's own text; the rows after it stay
  // zero.
  expect_throw_what<std::invalid_argument>(
      [&] { df.load_data(bad_number.path(), {"a", "b"}, false, ','); }, "stod");
  EXPECT_TRUE(
      arma::approx_equal(df.data, arma::Mat<double>{{1, 2}, {0, 0}, {0, 0}}, "absdiff", 0));
  // row_key was sized for all three lines before reading stopped.
  EXPECT_EQ(df.row_key.n_elem, 3u);
}

// Both a missing file and an empty one give a 0x2 table, with or without a header.
TEST(DataframeLoad, MissingOrEmptyFileGivesNoRows) {
  TempFile missing = TempFile::name_only();
  TempFile empty("");
  for (const std::string& path : {missing.path(), empty.path()}) {
    for (bool header : {false, true}) {
      dataframe df;
      df.load_data(path, {"a", "b"}, header, ',');
      EXPECT_EQ(df.data.n_rows, 0u);
      EXPECT_EQ(df.data.n_cols, 2u);
      EXPECT_EQ(df.n_row, 0u);
      EXPECT_TRUE(df.row_key.is_empty());
    }
  }
}

TEST(DataframeColumns, UnknownNameMeansColumnZeroAndIsAdded) {
  dataframe df = table(arma::Mat<double>{{1, 2}, {3, 4}}, {"a", "b"});
  // "nope" resolves to column 0, so row 1 reads a's 3, and the name is recorded pointing at 0.
  EXPECT_EQ(df.get_value(1, "nope"), 3.0);
  EXPECT_EQ(df.col_index.at("nope"), 0u);
  df.set_value(0, "b", 7);
  EXPECT_EQ(df.get_value(0, "b"), 7.0);
}

TEST(DataframeColumns, AddColThenGetCol) {
  dataframe df = table(arma::Mat<double>{{1, 2}, {3, 4}}, {"a", "b"});
  df.add_col("c", arma::Col<double>{5, 6});
  EXPECT_EQ(values(df.get_col("c")), (std::vector<double>{5, 6}));
  EXPECT_EQ(values(df.get_col("b")), (std::vector<double>{2, 4}));
  // A second "a" appends a fourth column; lookups of "a" then find the new one while col_names
  // lists both.
  df.add_col("a", arma::Col<double>{8, 9});
  EXPECT_EQ(values(df.get_col("a")), (std::vector<double>{8, 9}));
  EXPECT_EQ(df.col_names, (std::vector<std::string>{"a", "b", "c", "a"}));
  EXPECT_EQ(df.n_col, 4u);
}

TEST(DataframeColumns, FromMat) {
  // Empty matrix and names give a table with no rows, no columns and no name map.
  dataframe df = table(arma::Mat<double>(), {});
  EXPECT_EQ(df.n_row, 0u);
  EXPECT_EQ(df.n_col, 0u);
  EXPECT_TRUE(df.col_index.empty());

  // A name given twice keeps the later column; extra names are ignored.
  df = table(arma::Mat<double>{{1, 2}}, {"a", "a", "unused"});
  EXPECT_EQ(df.col_index.size(), 1u);
  EXPECT_EQ(df.get_value(0, "a"), 2.0);
}

// Every member a failed call could have touched.
void expect_same_table(const dataframe& got, const dataframe& want) {
  EXPECT_TRUE(arma::approx_equal(got.data, want.data, "absdiff", 0));
  EXPECT_EQ(got.col_names, want.col_names);
  EXPECT_EQ(got.col_index, want.col_index);
  EXPECT_EQ(keys(got), keys(want));
  EXPECT_EQ(order(got), order(want));
  EXPECT_EQ(got.n_row, want.n_row);
  EXPECT_EQ(got.n_col, want.n_col);
}

TEST(DataframeColumns, FromMatWithTooFewNamesLeavesTheTableAsItWas) {
  // row_key {7, 3} with set_order makes the order differ from its default, so any partial change
  // would show in the comparison.
  dataframe df = table(arma::Mat<double>{{1, 2}, {3, 4}}, {"a", "b"});
  df.row_key = {7, 3};
  df.set_order();
  const dataframe before = df;
  const arma::Mat<double> wide{{5, 6, 7}}, tall(4, 1, arma::fill::ones);
  const std::vector<std::string> one = {"x"}, none;
  // The message says "name" and "column" in the singular for a count of 1.
  expect_throw_what<std::out_of_range>([&] { df.from_mat(&wide, &one); },
                                       "from_mat: 1 name for 3 columns");
  expect_same_table(df, before);
  expect_throw_what<std::out_of_range>([&] { df.from_mat(&tall, &none); },
                                       "from_mat: 0 names for 1 column");
  expect_same_table(df, before);
}

TEST(DataframeColumns, SaveThenLoadGivesTheSameValues) {
  const arma::Mat<double> m{{1.5, -2}, {1e10, 0.1}};
  dataframe df = table(m, {"a", "b"});
  TempFile out = TempFile::name_only();
  df.save_data(out.path());
  // save_data writes no header line, so the file is read back with header false.
  EXPECT_EQ(out.read().find('a'), std::string::npos);
  dataframe back;
  back.load_data(out.path(), {"a", "b"}, false, ',');
  // A relative tolerance is used, not exact equality, for values that pass through text.
  EXPECT_TRUE(arma::approx_equal(back.data, m, "reldiff", 1e-12));
}

TEST(DataframeFailures, ArmadilloTexts) {
  const dataframe two_rows = table(arma::Mat<double>{{1, 2}, {3, 4}}, {"a", "b"});
  const dataframe no_columns = table(arma::Mat<double>(2, 0), {});
  const dataframe no_rows = table(arma::Mat<double>(0, 2), {"a", "b"});
  struct failure {
    const char* name;
    const dataframe& start;
    std::function<void(dataframe&)> call;
    const char* what;
  };
  const std::vector<failure> cases = {
      {"get_col, unknown name", no_columns, [](dataframe& d) { d.get_col("x"); },
       "Mat::col(): index out of bounds"},
      {"get_value, row past the end", two_rows, [](dataframe& d) { d.get_value(2, "a"); },
       "Mat::operator(): index out of bounds"},
      {"set_value, row past the end", two_rows, [](dataframe& d) { d.set_value(2, "a", 1); },
       "Mat::operator(): index out of bounds"},
      {"add_col, wrong length", two_rows,
       [](dataframe& d) { d.add_col("c", arma::Col<double>{1}); },
       "copy into submatrix: incompatible matrix dimensions: 2x1 and 1x1"},
      {"uni_filter, unknown column", no_columns,
       [](dataframe& d) { d.uni_filter("x", ">", 0); }, "Mat::col(): index out of bounds"},
      {"set_index, unknown column", no_columns, [](dataframe& d) { d.set_index({"x"}); },
       "Mat::col(): index out of bounds"},
      {"set_index, no rows", no_rows, [](dataframe& d) { d.set_index({"a"}); },
       "max(): object has no elements"},
      {"print(0)", two_rows, [](dataframe& d) { d.print(0); },
       "Col::rows(): indices out of bounds or incorrectly used"},
      {"print, no rows", no_rows, [](dataframe& d) { d.print(3); },
       "Col::rows(): indices out of bounds or incorrectly used"},
  };
  // Each case runs on its own copy, must throw a std::logic_error carrying Armadillo's text, and
  // must print nothing.
  for (const failure& f : cases) {
    SCOPED_TRACE(f.name);
    dataframe d = f.start;
    CaptureStdout();
    expect_throw_what<std::logic_error>([&] { f.call(d); }, f.what);
    EXPECT_EQ(GetCapturedStdout(), "");
  }
  // The failed add_col keeps its zero column and name.
  dataframe d = table(arma::Mat<double>{{1, 2}, {3, 4}}, {"a", "b"});
  EXPECT_THROW(d.add_col("c", arma::Col<double>{1}), std::logic_error);
  // The new column and its name were added before the copy failed.
  EXPECT_EQ(d.n_col, 3u);
  EXPECT_EQ(values(d.get_col("c")), (std::vector<double>{0, 0}));
}

TEST(DataframeFilter, KeepsPassingRowsInRowOrder) {
  dataframe df = table(arma::Mat<double>{{1, 10}, {2, 20}, {nan, 30}, {3, 40}}, {"a", "b"});
  df.set_order();  // an order that differs from row numbers must not matter
  // The NaN row fails the comparison; kept rows follow row positions, not row_order.
  dataframe kept = df.uni_filter("a", ">=", 2);
  EXPECT_TRUE(arma::approx_equal(kept.data, arma::Mat<double>{{2, 20}, {3, 40}}, "absdiff", 0));
  EXPECT_EQ(kept.col_names, df.col_names);
  // The filtered table gets a fresh order 0, 1, and the source keeps its four rows.
  EXPECT_EQ(order(kept), (std::vector<unsigned long long>{0, 1}));
  EXPECT_EQ(df.n_row, 4u);

  // With 1, 2, NaN, 3: only 1 is below 2, three rows are at most 3, and none is above 3.
  EXPECT_EQ(df.uni_filter("a", "==", 2).n_row, 1u);
  EXPECT_EQ(df.uni_filter("a", "<", 2).n_row, 1u);
  EXPECT_EQ(df.uni_filter("a", "<=", 3).n_row, 3u);
  EXPECT_EQ(df.uni_filter("a", ">", 3).n_row, 0u);

  // An unknown operator, including "!=", throws nothing: it gives a table with no rows and no
  // columns.
  for (const char* op : {"=>", "!=", ""}) {
    dataframe none = df.uni_filter("a", op, 2);
    EXPECT_EQ(none.n_row, 0u);
    EXPECT_EQ(none.n_col, 0u);
    EXPECT_TRUE(none.col_names.empty());
  }
}

// Each key column is truncated to an integer and shifted by its minimum, and the parts are joined
// in decimal. For "two columns": a 10, 12, 10 becomes 0, 2, 0; b 5, 7, 9 becomes 0, 2, 4; each
// range fits one digit, so keys are a*10 + b = 0, 22, 4. In the two-digit case b's range 15 needs
// two digits, so row 1 gives 1*100 + 15 = 115. For the non-finite case the finite minimums are 5
// and 4, so rows give 0, 0, 2 and 20.
TEST(DataframeIndex, KeysConcatenateShiftedIntegerParts) {
  struct key_case {
    const char* name;
    arma::Mat<double> m;
    std::vector<std::string> cols;
    std::vector<std::uint32_t> keys;
  };
  const std::vector<key_case> cases = {
      {"two columns", {{10, 5}, {12, 7}, {10, 9}}, {"a", "b"}, {0, 22, 4}},
      {"key columns in the given order", {{10, 5}, {12, 7}, {10, 9}}, {"b", "a"}, {0, 22, 40}},
      {"all equal", {{3, 0}, {3, 0}, {3, 0}}, {"a"}, {0, 0, 0}},
      {"fractions truncated, negatives shifted", {{-2.7, 0}, {1.9, 0}, {0.5, 0}}, {"a"}, {0, 3, 2}},
      {"two-digit range widens the first column", {{1, 0}, {2, 15}, {1, 3}}, {"a", "b"},
       {0, 115, 3}},
      {"NaN and infinities count as the smallest", {{nan, 4}, {5, inf}, {-inf, 6}, {7, nan}},
       {"a", "b"}, {0, 0, 2, 20}},
      {"all non-finite", {{nan, 1}, {inf, 2}}, {"a"}, {0, 0}},
      {"no key columns", {{1, 2}, {3, 4}}, {}, {0, 0}},
  };
  for (const key_case& c : cases) {
    SCOPED_TRACE(c.name);
    dataframe df = table(c.m, {"a", "b"});
    CaptureStdout();
    df.set_index(c.cols);
    EXPECT_EQ(GetCapturedStdout(), "");
    EXPECT_EQ(keys(df), c.keys);
  }
}

TEST(DataframeIndex, WarnsOnceWhenKeysCanExceed32Bits) {
  // 5 + 5 digits: the largest key 9999999999 does not fit, though the digit sum is small.
  dataframe df = table(arma::Mat<double>{{0, 0}, {99999, 99999}, {1, 2}}, {"a", "b"});
  // The warning is a single line on standard output; keys are still written.
  CaptureStdout();
  df.set_index({"a", "b"});
  EXPECT_EQ(GetCapturedStdout(), "uli limit exceeded\n");
  // It goes on, wrapping modulo 2^32: 1 * 10^5 + 2.
  EXPECT_EQ(df.row_key[2], 100002u);
  // 9999999999 does not fit in 32 bits, so the stored key is its remainder modulo 2^32.
  EXPECT_EQ(df.row_key[1], std::uint32_t(9999999999ull % 4294967296ull));

  // Ten digits that still fit: 1999999999.
  df = table(arma::Mat<double>{{0, 0}, {1, 999999999}}, {"a", "b"});
  CaptureStdout();
  df.set_index({"a", "b"});
  EXPECT_EQ(GetCapturedStdout(), "");
  EXPECT_EQ(df.row_key[1], 1999999999u);
}

TEST(DataframeOrder, SetOrderThenReorder) {
  dataframe df = table(arma::Mat<double>{{1, 10}, {2, 20}, {3, 30}}, {"a", "b"});
  df.row_key = {22, 0, 4};
  // set_order sorts row positions by key: keys 22, 0, 4 give order 1, 2, 0.
  df.set_order();
  EXPECT_EQ(order(df), (std::vector<unsigned long long>{1, 2, 0}));
  // reorder moves data rows and keys into that order and resets row_order to 0, 1, 2.
  df.reorder();
  EXPECT_EQ(values(df.get_col("a")), (std::vector<double>{2, 3, 1}));
  EXPECT_EQ(values(df.get_col("b")), (std::vector<double>{20, 30, 10}));
  EXPECT_EQ(keys(df), (std::vector<std::uint32_t>{0, 4, 22}));
  EXPECT_EQ(order(df), (std::vector<unsigned long long>{0, 1, 2}));

  dataframe empty;
  // With no rows set_order leaves an empty order instead of throwing.
  empty.set_order();
  EXPECT_TRUE(empty.row_order.is_empty());
}

TEST(DataframeGroup, SumMinMaxPerKey) {
  // Columns: key, value, kept.
  dataframe df = table(arma::Mat<double>{{7, 2.5, 200}, {0, 1.5, 100}, {0, 7, 300}, {0, 2.5, 400}},
                       {"k", "v", "keep"});
  // Rows 0, 1 and 3 share key 0 with v 2.5, 1.5, 2.5, giving sum 6.5, max 2.5 and min 1.5; row 2
  // alone has key 4 and v 7.
  df.row_key = {0, 0, 4, 0};
  df.set_order();
  // One column may be aggregated several times; result columns come after the kept columns, in the
  // given order.
  dataframe g = df.group_by({"v", "v", "v"}, {"keep"}, {"sum", "max", "min"}, {"s", "mx", "mn"});
  EXPECT_EQ(g.col_names, (std::vector<std::string>{"keep", "s", "mx", "mn"}));
  ASSERT_EQ(g.n_row, 2u);
  EXPECT_EQ(values(g.get_col("s")), (std::vector<double>{6.5, 7}));
  EXPECT_EQ(values(g.get_col("mx")), (std::vector<double>{2.5, 7}));
  EXPECT_EQ(values(g.get_col("mn")), (std::vector<double>{1.5, 7}));
  // The kept value is the group's last row in row_order.
  EXPECT_EQ(g.get_value(0, "keep"), df.data(df.row_order[2], 2));
  EXPECT_EQ(g.get_value(1, "keep"), 300.0);
}

TEST(DataframeGroup, DescribedExample) {
  dataframe df = table(arma::Mat<double>{{1.5, 10}, {2.5, 20}, {7, 30}}, {"v", "keep"});
  // Without set_order, row_order stays 0, 1, 2: group 0 sums 1.5 + 2.5 = 4, its max is 2.5, and it
  // keeps 20 from its last row; group 4 gives 7, 7 and keeps 30.
  df.row_key = {0, 0, 4};
  dataframe g = df.group_by({"v", "v"}, {"keep"}, {"sum", "max"}, {"s", "m"});
  EXPECT_TRUE(
      arma::approx_equal(g.data, arma::Mat<double>{{20, 4, 2.5}, {30, 7, 7}}, "absdiff", 0));
}

TEST(DataframeGroup, UnsortedOrderGivesOneRowPerRun) {
  dataframe df = table(arma::Col<double>{1, 2, 3, 4}, {"v"});
  df.row_key = {4, 0, 0, 4};  // row_order stays 0, 1, 2, 3
  // Groups are runs of equal keys along row_order, so key 4 gives two groups: 1, then 2 + 3 = 5,
  // then 4.
  dataframe g = df.group_by({"v"}, {}, {"sum"}, {"s"});
  EXPECT_EQ(values(g.get_col("s")), (std::vector<double>{1, 5, 4}));

  dataframe empty = table(arma::Mat<double>(0, 1), {"v"});
  // No rows give no groups.
  EXPECT_EQ(empty.group_by({"v"}, {"v"}, {"sum"}, {"s"}).n_row, 0u);
}

TEST(DataframeGroup, UnknownOperationThrows) {
  dataframe df = table(arma::Col<double>{1, 2}, {"v"});
  const arma::Mat<double> before = df.data;
  expect_throw_what<std::invalid_argument>(
      [&] { df.group_by({"v", "v"}, {}, {"sum", "mean"}, {"s", "m"}); },
      "group_by: unknown operation \"mean\"");
  // Even a table without rows, which never folds a value, refuses it.
  dataframe empty = table(arma::Mat<double>(0, 1), {"v"});
  // The operation name is checked before any row is folded.
  EXPECT_THROW(empty.group_by({"v"}, {}, {"avg"}, {"a"}), std::invalid_argument);
  EXPECT_TRUE(arma::approx_equal(df.data, before, "absdiff", 0));
  // Operation names match case-sensitively: "Sum" is refused.
  EXPECT_THROW(apply(0, 1, "Sum", true), std::invalid_argument);
}

TEST(DataframeGroup, TooFewOperationsOrResultNamesLeaveTheTableAsItWas) {
  dataframe df = table(arma::Mat<double>{{1, 10}, {1, 20}}, {"k", "v"});
  df.set_index({"k"});
  df.set_order();
  const dataframe before = df;
  struct short_case {
    std::vector<std::string> ops, agg_names;
    const char* what;
  };
  // "new" is not a column: a lookup would have added it to col_index.
  const std::vector<short_case> cases = {
      {{"sum", "max"}, {"s"}, "group_by: 1 result name for 2 aggregated columns"},
      {{"sum", "max"}, {}, "group_by: 0 result names for 2 aggregated columns"},
      {{"sum"}, {"s", "m"}, "group_by: 1 operation for 2 aggregated columns"},
  };
  for (const short_case& c : cases) {
    SCOPED_TRACE(c.what);
    // The counts are checked before any column is looked up, so "new" never reaches col_index.
    expect_throw_what<std::out_of_range>(
        [&] { df.group_by({"v", "new"}, {"new"}, c.ops, c.agg_names); }, c.what);
    expect_same_table(df, before);
  }
  // Extra result names are ignored, as from_mat ignores extra names.
  dataframe g = df.group_by({"v"}, {}, {"sum"}, {"s", "spare"});
  EXPECT_EQ(g.col_names, std::vector<std::string>{"s"});
  EXPECT_EQ(values(g.get_col("s")), std::vector<double>{30});
}

TEST(DataframePrint, ExactText) {
  dataframe df = table(arma::Mat<double>{{1, 0.5}, {2, nan}, {3, 10.254}}, {"a", "b"});
  CaptureStdout();
  // print(1) shows one head row, a dotted line and one tail row, with the name line before and
  // after.
  df.print(1);
  const std::string names = "0:a/1:b/\n";
  // a: largest shown 3 -> width 3; b: 10.254 -> width 2 + 6, 2 decimals; dots in 11 / 1.25.
  EXPECT_EQ(GetCapturedStdout(), names + rule() + "\n" + "  0       1\n" + rule() +
                                     "  1    0.50\n" + " .......\n\n" + "  3   10.25\n" +
                                     rule() + "\n" + names + rule() + "\n");
}

TEST(DataframePrint, HeadAndTailOnlyWhenTheyDoNotMeet) {
  dataframe df = table(arma::Col<double>{10, 11, 12, 13, 14}, {"a"});
  // print follows row_order, so the reversed order shows 14 first.
  df.row_order = {4, 3, 2, 1, 0};
  CaptureStdout();
  df.print(2);
  const std::string two = GetCapturedStdout();
  const std::string body = rule() + "\n" + "   0\n" + rule();
  EXPECT_EQ(two, "0:a/\n" + body + "  14\n  13\n.......\n\n  11\n  10\n" + rule() + "\n0:a/\n" +
                     rule() + "\n");
  CaptureStdout();
  // With 3, head and tail would meet in five rows, so only the three head rows show and no dotted
  // line is printed.
  df.print(3);
  EXPECT_EQ(GetCapturedStdout(),
            "0:a/\n" + body + "  14\n  13\n  12\n" + rule() + "\n0:a/\n" + rule() + "\n");
}

TEST(DataframePrint, NonFiniteColumnsLeaveRoomForNA) {
  // 1.25 next to NaN: m is raised to 12, so width 4 and no decimals.
  dataframe df = table(arma::Mat<double>{{1.25, nan}, {nan, inf}}, {"x", "y"});
  CaptureStdout();
  df.print(2);
  const std::string out = GetCapturedStdout();
  // NaN and infinity both print as NA, right-aligned in the column's width.
  EXPECT_NE(out.find("   0   1\n" + rule() + "   1  NA\n  NA  NA\n"), std::string::npos) << out;
}

}  // namespace
