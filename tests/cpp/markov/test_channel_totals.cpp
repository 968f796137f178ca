/*
 * Checks `write_channel_totals` byte for byte. It writes a header and then one row per channel:
 * the name, the total conversions and, when a values vector is passed, the conversion value.
 * Fields are joined by the given separator and numbers are printed with six decimals. Each case
 * writes into its own temporary path and reads the whole file back. Two more checks cover
 * overwriting a longer existing file and the error texts for a path that cannot be opened or
 * written.
 */
#include "markov/channel_totals.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/expect_throw.h"
#include "support/fixtures.h"

namespace {

using Doubles = std::vector<double>;
using Strings = std::vector<std::string>;

TEST(ChannelTotals, HeaderAndRowsByteForByte) {
  struct Case {
    std::string name, col_sep;
    Strings channels;
    Doubles convs;
    bool with_values;
    Doubles values;
    std::string want;
  };
  // Numbers come out fixed with six decimals (1.0 / 3 gives 0.333333, infinity gives inf). Names
  // are written as given, untrimmed, so an empty name leaves an empty first field. With no
  // channels only the header line is written.
  const Case cases[] = {
      {"without values", ",", {"a", "b c"}, {1, 2.5}, false, {},
       "channel,total_conversions\na,1.000000\nb c,2.500000\n"},
      {"values, a two-character separator between all fields", ";;", {"a", "b"},
       {1.0 / 3, 2.0 / 3}, true, {10, -0.5},
       "channel;;total_conversions;;total_conversion_value\n"
       "a;;0.333333;;10.000000\n"
       "b;;0.666667;;-0.500000\n"},
      {"comma and blank", ", ", {"a"}, {1}, true, {2},
       "channel, total_conversions, total_conversion_value\na, 1.000000, 2.000000\n"},
      {"names as given, large and infinite totals", ",", {" a  b ", ""},
       {1e6, std::numeric_limits<double>::infinity()}, false, {},
       "channel,total_conversions\n a  b ,1000000.000000\n,inf\n"},
      {"no channels: the header alone", ",", {}, {}, true, {},
       "channel,total_conversions,total_conversion_value\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempFile out = TempFile::name_only();
    // A null values pointer drops the third column from both the header and the rows.
    write_channel_totals(out.path(), c.col_sep, c.channels, c.convs,
                         c.with_values ? &c.values : nullptr);
    EXPECT_EQ(out.read(), c.want);
  }
}

TEST(ChannelTotals, AnOldFileIsTruncated) {
  // The old content is 1001 bytes, longer than the new output, so any leftover 'x' bytes would
  // show that the writer did not truncate the file.
  const TempFile out(std::string(1000, 'x') + "\n");
  write_channel_totals(out.path(), ",", {"a"}, {2}, nullptr);
  EXPECT_EQ(out.read(), "channel,total_conversions\na,2.000000\n");
}

TEST(ChannelTotals, FilesThatCannotBeOpenedOrWrittenAreErrorsNamingThem) {
  // The folder does not exist, so opening fails and the message names both the file and the
  // missing folder.
  const std::string missing = ::testing::TempDir() + "quorvex_no_such_dir/totals.csv";
  expect_throw_what<std::runtime_error>(
      [&] { write_channel_totals(missing, ",", {"a"}, {1}, nullptr); },
      "could not open the output file '" + missing + "' for writing: no such folder '" +
          ::testing::TempDir() + "quorvex_no_such_dir'");
  // Opening /dev/full works but every write to it fails, which makes it the only way here to reach
  // the write error; the check runs only where the device is writable.
  if (::access("/dev/full", W_OK) == 0) {
    expect_throw_what<std::runtime_error>(
        [] { write_channel_totals("/dev/full", ",", {"a"}, {1}, nullptr); },
        "could not write the output file '/dev/full'");
  }
}

}  // namespace
