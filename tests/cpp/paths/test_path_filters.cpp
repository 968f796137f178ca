/*
 * Checks the path filters. is_mono_path_cpp tells single-channel paths apart. The subset functions
 * keep converting multi-channel rows from a file or from vectors. The presence counters add each
 * row's conversions to every channel on its path. File readers take a path table with named
 * columns in any order and a field separator. Errors name the file, the failing line and the
 * column.
 */
#include "paths/path_filters.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/expect_throw.h"
#include "support/fixtures.h"

namespace {

using counts_map = std::map<std::string, std::uint32_t>;

// Names are compared after trimming and case counts. A path with no names counts as one channel.
// The call appends the separator's first character to the path in place, or '\0' when the
// separator is empty.
TEST(IsMonoPath, OneChannelAndTheAppendedSeparator) {
  struct Case { std::string path, sep; bool mono; };
  const Case cases[] = {
      {"a > a", ">", true},
      {"a>b", ">", false},
      {"a>b>a", ">", false},
      {"", ">", true},
      {"  >> > ", ">", true},
      {" x y >x y  > x y", ">;", true},  // blanks trimmed, inner blank kept; ';' unused
      {"x y>x  y", ">", false},
      {"A>a", ">", false},
      {"a>b", "", true},  // no separator: the whole path is one channel
  };
  for (const Case& c : cases) {
    std::string path = c.path, sep = c.sep;
    bool mono = !c.mono;
    is_mono_path_cpp(&path, &sep, &mono);
    EXPECT_EQ(mono, c.mono) << c.path;
    EXPECT_EQ(path, c.path + std::string(1, c.sep.empty() ? '\0' : c.sep[0])) << c.path;
  }
}

struct filtered {
  std::vector<std::string> paths;
  std::vector<std::uint32_t> convs;
  std::vector<double> values;
  std::vector<std::uint32_t> nulls;
};

// Fields split at ';' and paths at '>'. An empty column name leaves that output unread and empty.
filtered filter_file(const std::string& content, const std::string& col_value,
                     const std::string& col_null) {
  TempFile f(content);
  filtered out;
  subset_non_mono_non_null_paths_from_file_cpp(f.path(), "path", "conv", col_value, col_null,
                                               ";", ">", &out.paths, &out.convs, &out.values,
                                               &out.nulls);
  return out;
}

// The last row ends in "\r\n" yet still reads as 4.5 with a path free of '\r'.
const char kTable[] =
    "nulls;path;value;conv\n"
    "4;a>b;1.5;0\n"     // no conversions: dropped whatever its path
    "5;a > a;2.5;3\n"   // one channel
    "6;a>b;3.5;2\n"
    "7;b> c >b;4.5;1\r\n";

// Kept paths stay untrimmed and gain a trailing '>'.
TEST(SubsetNonMonoNonNullPaths, FileKeepsConvertingMultiChannelRows) {
  const filtered all = filter_file(kTable, "value", "nulls");
  EXPECT_EQ(all.paths, (std::vector<std::string>{"a>b>", "b> c >b>"}));
  EXPECT_EQ(all.convs, (std::vector<std::uint32_t>{2, 1}));
  EXPECT_EQ(all.values, (std::vector<double>{3.5, 4.5}));
  EXPECT_EQ(all.nulls, (std::vector<std::uint32_t>{6, 7}));

  const filtered bare = filter_file(kTable, "", "");
  EXPECT_EQ(bare.paths, all.paths);
  EXPECT_TRUE(bare.values.empty());
  EXPECT_TRUE(bare.nulls.empty());
}

// An unopened file raises runtime_error; table errors raise invalid_argument with file, line and
// column.
TEST(SubsetNonMonoNonNullPaths, FileErrorsOfTheSharedReader) {
  filtered out;
  auto run = [&](const std::string& file, const std::string& col_value) {
    subset_non_mono_non_null_paths_from_file_cpp(file, "path", "conv", col_value, "", ";", ">",
                                                 &out.paths, &out.convs, &out.values,
                                                 &out.nulls);
  };
  EXPECT_THROW(run(TempFile::name_only().path(), ""), std::runtime_error);

  TempFile no_value("path;conv\na>b;1\n");
  expect_throw_what<std::invalid_argument>(
      [&] { run(no_value.path(), "value"); },
      "path table file '" + no_value.path() + "' has no column 'value' (its columns: 'path', " +
          "'conv')");

  // The row before the short line stays appended.
  TempFile short_line("path;conv;value\na>b;1;2\nb>c;1\n");
  expect_throw_what<std::invalid_argument>(
      [&] { run(short_line.path(), "value"); },
      "path table file '" + short_line.path() + "' line 3: no field for column 'value'");
  EXPECT_EQ(out.paths, (std::vector<std::string>{"a>b>"}));

  TempFile bad_conv("path;conv\na>b;x\n");
  expect_throw_what<std::invalid_argument>(
      [&] { run(bad_conv.path(), ""); },
      "path table file '" + bad_conv.path() + "' line 2: column 'conv' holds 'x', not a number");
}

// Outputs are appended to, and an empty nulls input leaves nulls output empty. The dispatcher
// reads the vectors when given 0, ignoring the file name, and the file when given 1.
TEST(SubsetNonMonoNonNullPaths, VectorsAndTheDispatcher) {
  std::vector<std::string> paths{"a>b", "c>c", "a>c", "b>a"};
  std::vector<std::uint32_t> convs{0, 1, 2, 3}, nulls{9, 8, 7, 6}, no_nulls;
  std::vector<double> values{0.5, 1.5, 2.5, 3.5};
  const std::vector<std::string> want_paths{"a>c>", "b>a>"};

  filtered out;
  out.paths.push_back("kept");  // outputs are appended to
  subset_non_mono_non_null_paths_from_vec_cpp(&paths, &convs, &values, &no_nulls, ",", ">",
                                              &out.paths, &out.convs, &out.values, &out.nulls);
  EXPECT_EQ(out.paths, (std::vector<std::string>{"kept", "a>c>", "b>a>"}));
  EXPECT_EQ(out.convs, (std::vector<std::uint32_t>{2, 3}));
  EXPECT_EQ(out.values, (std::vector<double>{2.5, 3.5}));
  EXPECT_TRUE(out.nulls.empty());
  EXPECT_EQ(paths[2], "a>c");  // the caller's paths stay

  filtered from_vec, from_file;
  subset_non_mono_non_null_paths_cpp(0, "no such file", "path", "conv", "", "", ";", ">", &paths,
                                     &convs, &values, &nulls, &from_vec.paths, &from_vec.convs,
                                     &from_vec.values, &from_vec.nulls);
  EXPECT_EQ(from_vec.paths, want_paths);
  EXPECT_EQ(from_vec.nulls, (std::vector<std::uint32_t>{7, 6}));

  TempFile f("path;conv\nx>y;1\n");
  subset_non_mono_non_null_paths_cpp(1, f.path(), "path", "conv", "", "", ";", ">", &paths, &convs,
                                     &values, &nulls, &from_file.paths, &from_file.convs,
                                     &from_file.values, &from_file.nulls);
  EXPECT_EQ(from_file.paths, (std::vector<std::string>{"x>y>"}));

  // Inputs of unequal length are refused.
  std::vector<std::uint32_t> short_convs{1};
  EXPECT_THROW(subset_non_mono_non_null_paths_from_vec_cpp(&paths, &short_convs, &values, &nulls,
                                                           ",", ">", &out.paths, &out.convs,
                                                           &out.values, &out.nulls),
               std::invalid_argument);
}

counts_map count_file(const std::string& content, const std::string& col_path,
                      const std::string& col_conv, counts_map counts = {}) {
  TempFile f(content);
  count_presence_channel_from_file_cpp(0, f.path(), col_path, col_conv, ">", ",", &counts);
  return counts;
}

// A row whose conversion is 0 or below adds nothing, not even a key: "0,a>c" and "-1,c" leave c
// absent, while "c,0.5" creates c with 0. In "a>b>a" with 3, a is added once.
TEST(CountPresenceChannel, FileAddsIntegerPartOncePerPath) {
  EXPECT_EQ(count_file("path,conv\na > b,2.7\n", "path", "conv"), (counts_map{{"a", 2}, {"b", 2}}));
  EXPECT_EQ(count_file("conv,path\n3,a>b>a\n0,a>c\n-1,c\n", "path", "conv"),
            (counts_map{{"a", 3}, {"b", 3}}));
  // Each sum is cut on its own (1.6 twice counts 2, not 3), and wraps at 2^32.
  EXPECT_EQ(count_file("path,conv\na,1.6\na,1.6\nb,4294967296.5\nc,0.5\n", "path", "conv",
                       {{"b", 1}}),
            (counts_map{{"a", 2}, {"b", 1}, {"c", 0}}));
  // One field named for both columns serves both.
  EXPECT_EQ(count_file("n,x\n2,3\n", "x", "x"), (counts_map{{"3", 3}}));
}

TEST(CountPresenceChannel, FileErrors) {
  counts_map counts;
  auto run = [&](const std::string& file) {
    count_presence_channel_from_file_cpp(0, file, "path", "conv", ">", ",", &counts);
  };
  EXPECT_THROW(run(TempFile::name_only().path()), std::runtime_error);
  TempFile no_conv("path,c\na,1\n");
  EXPECT_THROW(run(no_conv.path()), std::invalid_argument);

  // Counts added before the failing line stay.
  TempFile short_line("path,conv\na,1\nb\n");
  expect_throw_what<std::invalid_argument>(
      [&] { run(short_line.path()); },
      "path table file '" + short_line.path() + "' line 3: no field for column 'conv'");
  // The failing row's earlier sibling was already counted.
  EXPECT_EQ(counts, (counts_map{{"a", 1}}));

  TempFile bad("path,conv\na,x\n");
  expect_throw_what<std::invalid_argument>(
      [&] { run(bad.path()); },
      "path table file '" + bad.path() + "' line 2: column 'conv' holds 'x', not a number");
  // read whole, as every path-table reader reads numbers: no NaN, Inf or trailing text
  for (const char* field : {"inf", "nan", "2x"}) {
    TempFile f(std::string("path,conv\na,") + field + "\n");
    EXPECT_THROW(run(f.path()), std::invalid_argument) << field;
  }
}

TEST(CountPresenceChannel, VectorsAddOncePerPathAndWrap) {
  std::vector<std::string> paths{"a>b>a", "b", "c> >c", "a"};
  std::vector<std::uint32_t> convs{3, 0, 2, 4294967295u};
  counts_map counts{{"b", 1}};
  count_presence_channel_from_vec_cpp(&paths, &convs, ">", &counts);
  // a gets 3 + 4294967295, which wraps to 2; b gets 1 + 3 + 0 = 4; c gets 2 once despite appearing
  // twice and having an empty piece.
  EXPECT_EQ(counts, (counts_map{{"a", 2}, {"b", 4}, {"c", 2}}));
  EXPECT_EQ(paths[0], "a>b>a");
}

}  // namespace
