/*
 * Checks how coalition_from_vec and coalition_from_file fold a path table into a str_coalitions.
 * Channels get ids, and each set of channels becomes a key whose text lists its ids in
 * channel-name order. Conversions, values and nulls are summed per key. Repeated reads into one
 * str_coalitions keep the channels, the keys and the per-key sums, and restart only the two
 * totals. A file is read by column name, and a bad number throws with the file, line and column
 * while the rows read before it stay added.
 */
#include "attribution/coalition.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/fixtures.h"

namespace {

using strings = std::vector<std::string>;

// Reads the paths with separator ">". An empty nulls vector reads as zero nulls and an empty
// values vector leaves co.values empty. use_nulls defaults to 1, so nulls and totals are kept.
str_coalitions from_paths(const strings& paths, const std::vector<std::uint32_t>& convs,
                          const std::vector<std::uint32_t>& nulls = {},
                          const std::vector<double>& values = {}, int use_nulls = 1) {
  str_coalitions co;
  coalition_from_vec(path_table_vectors{&paths, &convs, &values, &nulls}, ">", use_nulls, &co);
  return co;
}

TEST(Coalitions, ChannelIdsAndKeys) {
  struct Case {
    std::string name;
    strings paths, channel_names, keys;
  };
  // In the first case b is seen first and gets id 0, then a gets 1, so the key of "a>b" lists a's
  // id before b's: "1 0".
  const Case cases[] = {
      {"new channels of one path are numbered in name order, keys list ids by name",
       {"b", "a>b"}, {"b", "a"}, {"0", "1 0"}},
      {"repeats collapse, all new channels numbered by name", {"c>a>c>b"}, {"a", "b", "c"},
       {"0 1 2"}},
      {"blanks are squeezed: one channel, one key", {"a  x >b", "b> a x"}, {"a x", "b"}, {"0 1"}},
      {"orders and repeats of one set share a key, placed at its first path",
       {"x", "a>b", "b>a>b", "x", "a"}, {"x", "a", "b"}, {"0", "1 2", "1"}},
      {"an empty path has the empty key and no channel", {"", "a"}, {"a"}, {"", "0"}},
      {"a lone separator is the channel with the empty name", {">", "a>>a"}, {"", "a"},
       {"0", "0 1"}},
      {"ten channels: ids past 9 are decimals in name order", {"j>i>h>g>f>e>d>c>b>a>k"},
       {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k"}, {"0 1 2 3 4 5 6 7 8 9 10"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const str_coalitions co = from_paths(c.paths, std::vector<std::uint32_t>(c.paths.size(), 1));
    EXPECT_EQ(co.channel_names, c.channel_names);
    EXPECT_EQ(co.keys.texts(), c.keys);
    ASSERT_EQ(co.channels.size(), c.channel_names.size());
    // channels maps each name back to its id, the inverse of channel_names.
    for (std::uint32_t id = 0; id < c.channel_names.size(); ++id) {
      EXPECT_EQ(co.channels.at(c.channel_names[id]), id);
    }
  }
}

// "a>b" and "b>a" share key "0 1": convs 2 + 3 = 5, values 10 + 30 = 40, nulls 1 + 0 = 1. "c" and
// "c>c" share key "2": values 7 + 0.5 = 7.5, nulls 4 + 5 = 9, so total_nulls is 1 + 9 = 10.
TEST(Coalitions, SumsPerKeyAndTotals) {
  const strings paths{"a>b", "c", "b>a", "c>c"};
  const std::vector<std::uint32_t> convs{2, 0, 3, 0}, nulls{1, 4, 0, 5};
  const std::vector<double> values{10, 7, 30, 0.5};

  const str_coalitions co = from_paths(paths, convs, nulls, values);
  EXPECT_EQ(co.keys.texts(), (strings{"0 1", "2"}));
  EXPECT_EQ(co.convs, (large_vector<double>{5, 0}));  // a key of paths without conversions too
  EXPECT_EQ(co.values, (large_vector<double>{40, 7.5}));
  EXPECT_EQ(co.nulls, (large_vector<double>{1, 9}));
  EXPECT_EQ(co.total_convs, 5);
  EXPECT_EQ(co.total_nulls, 10);

  // Without the use-nulls flag neither the nulls nor the totals are kept; without values
  // no value sums are.
  const str_coalitions plain = from_paths(paths, convs, nulls, {}, 0);
  EXPECT_EQ(plain.convs, (large_vector<double>{5, 0}));
  EXPECT_TRUE(plain.values.empty());
  EXPECT_TRUE(plain.nulls.empty());
  EXPECT_EQ(plain.total_convs, 0);
  EXPECT_EQ(plain.total_nulls, 0);

  // An absent nulls column reads as zero nulls.
  const str_coalitions no_nulls = from_paths(paths, convs);
  EXPECT_EQ(no_nulls.nulls, (large_vector<double>{0, 0}));
  EXPECT_EQ(no_nulls.total_convs, 5);
}

TEST(Coalitions, ReadersRestartTheTotalsButKeepChannelsAndKeys) {
  const strings paths{"a"};
  const std::vector<std::uint32_t> convs{2}, nulls{3};
  const std::vector<double> none;
  str_coalitions co;
  // The same one-row table is read twice: the key's convs add up to 4, while total_convs holds
  // only the last read's 2.
  for (int i = 0; i < 2; ++i) {
    coalition_from_vec(path_table_vectors{&paths, &convs, &none, &nulls}, ">", 1, &co);
  }
  EXPECT_EQ(co.keys.texts(), strings{"0"});
  EXPECT_EQ(co.convs, large_vector<double>{4});
  EXPECT_EQ(co.total_convs, 2);
  EXPECT_EQ(co.total_nulls, 3);

  // A header-only file adds no rows, yet it still sets both totals to 0 and leaves the key and its
  // sums.
  TempFile empty("path,conv,nulls\n");
  coalition_from_file(empty.path(), "path", "conv", "", "nulls", ",", ">", 1, &co);
  EXPECT_EQ(co.keys.texts(), strings{"0"});
  EXPECT_EQ(co.convs, large_vector<double>{4});
  EXPECT_EQ(co.total_convs, 0);
  EXPECT_EQ(co.total_nulls, 0);
}

TEST(Coalitions, FileReadsNamedColumnsInAnyOrder) {
  // Rows "b>a" and "a>b>a" give key "0 1": convs 3 + 1 = 4, values 2.5 + 0.5 = 3, nulls 1 + 4 = 5.
  TempFile f("nulls;value;path;conv\n1;2.5;b>a;3\n4;0.5;a>b>a;1\n0;9;x;0\n");
  str_coalitions co;
  coalition_from_file(f.path(), "path", "conv", "value", "nulls", ";", ">", 1, &co);
  EXPECT_EQ(co.channel_names, (strings{"a", "b", "x"}));
  EXPECT_EQ(co.keys.texts(), (strings{"0 1", "2"}));
  EXPECT_EQ(co.convs, (large_vector<double>{4, 0}));
  EXPECT_EQ(co.values, (large_vector<double>{3, 9}));
  EXPECT_EQ(co.nulls, (large_vector<double>{5, 0}));
  EXPECT_EQ(co.total_convs, 4);
  EXPECT_EQ(co.total_nulls, 5);
}

TEST(Coalitions, BadNumberKeepsEarlierRows) {
  TempFile f("path,conv,nulls\na,1,0\nb,x,0\nc,1,0\n");
  str_coalitions co;
  try {
    coalition_from_file(f.path(), "path", "conv", "", "nulls", ",", ">", 1, &co);
    ADD_FAILURE() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_EQ(std::string(e.what()),
              "path table file '" + f.path() + "' line 3: column 'conv' holds 'x', not a number");
  }
  EXPECT_EQ(co.keys.texts(), strings{"0"});
  EXPECT_EQ(co.total_convs, 1);
}

}  // namespace
