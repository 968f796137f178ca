/*
 * Checks trim_token, which splits a path into trimmed channel names, and encoding_channels_cpp.
 * The encoder rewrites each path in place as space-separated ids and returns the name-to-id map,
 * the names by id, the channel count and the longest path's token count.
 */
#include "paths/encoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// Paths are cut only at the separator character, and only ' ' counts as a blank. Pieces left empty
// are dropped, and with '\0' the whole trimmed path is one piece.
TEST(TrimToken, CutsAtSeparatorTrimsBlanksAndSkipsEmptyPieces) {
  struct Case { std::string path; char sep; Strings tokens; };
  const Case cases[] = {
      {"", '>', {}},
      {"A", '>', {"A"}},
      {"A > B > A", '>', {"A", "B", "A"}},
      {"A >> B", '>', {"A", "B"}},
      {"A >   > B", '>', {"A", "B"}},
      {">A>", '>', {"A"}},
      {" > >  ", '>', {}},
      {" Paid  Search > x", '>', {"Paid  Search", "x"}},
      {"\tA >B\t", '>', {"\tA", "B\t"}},  // only ' ' is a blank
      {" A > B ", '\0', {"A > B"}},
  };
  for (const Case& c : cases) EXPECT_EQ(trim_token(c.path, c.sep), c.tokens) << '"' << c.path << '"';
}

// The overload that writes into a vector clears it first.
TEST(TrimToken, ReusedVectorHoldsOnlyTheLatestPath) {
  Strings tokens;
  trim_token("a > b > c", '>', tokens);
  trim_token(" d ", '>', tokens);
  EXPECT_EQ(tokens, Strings{"d"});
  trim_token("", '>', tokens);
  EXPECT_TRUE(tokens.empty());
}

struct Encoded {
  Strings paths;
  channel_map ids;
  channel_names names;
  std::uint32_t nchannels = 99;
  std::uint32_t max_len = 99;
};

Encoded encode(Strings paths, const std::string& sep) {
  Encoded e;
  e.paths = std::move(paths);
  encoding_channels_cpp(&e.paths, sep, &e.ids, &e.names, &e.nchannels, &e.max_len);
  return e;
}

// "(start)" is 0 and channels count up from 1. "(conversion)" and "(null)" follow the last
// channel, here 4 and 5, so nchannels is 3 + 3 = 6. max_len is the 3 ids of the longest path.
TEST(EncodingChannels, NumbersChannelsByFirstAppearanceBetweenSpecialStates) {
  const Encoded e = encode({"A > B > A", "C > A"}, ">");
  EXPECT_EQ(e.paths, (Strings{"1 2 1", "3 1"}));
  EXPECT_EQ(e.names, (Strings{"(start)", "A", "B", "C", "(conversion)", "(null)"}));
  const channel_map want{{"(start)", 0}, {"A", 1}, {"B", 2}, {"C", 3},
                         {"(conversion)", 4}, {"(null)", 5}};
  EXPECT_EQ(e.ids, want);
  EXPECT_EQ(e.nchannels, 6u);
  EXPECT_EQ(e.max_len, 3u);
}

// Only A and B are added, so nchannels is 2 + 3 = 5.
TEST(EncodingChannels, PathsWithoutNamesBecomeEmptyAndAddNothing) {
  const Encoded e = encode({"", " > >> ", "A >>   > B"}, ">");
  EXPECT_EQ(e.paths, (Strings{"", "", "1 2"}));
  EXPECT_EQ(e.nchannels, 5u);
  EXPECT_EQ(e.max_len, 2u);
}

TEST(EncodingChannels, UsesOnlyTheFirstSeparatorCharacter) {
  const Encoded e = encode({"A > B", "A >B"}, "> ");
  EXPECT_EQ(e.paths, (Strings{"1 2", "1 2"}));
  EXPECT_EQ(e.names, (Strings{"(start)", "A", "B", "(conversion)", "(null)"}));
}

// "(start)" in a path maps to the existing id 0, so A alone gives 1 + 3 = 4 channels.
TEST(EncodingChannels, StartTokenIsEncodedAsZero) {
  const Encoded e = encode({"A > (start) > A"}, ">");
  EXPECT_EQ(e.paths, Strings{"1 0 1"});
  EXPECT_EQ(e.nchannels, 4u);
}

TEST(EncodingChannels, EmptySetHasOnlySpecialStates) {
  const Encoded e = encode({}, ">");
  EXPECT_TRUE(e.paths.empty());
  EXPECT_EQ(e.names, (Strings{"(start)", "(conversion)", "(null)"}));
  EXPECT_EQ(e.ids.size(), 3u);
  EXPECT_EQ(e.nchannels, 3u);
  EXPECT_EQ(e.max_len, 0u);
}

TEST(EncodingChannels, EmptySeparatorMakesEachPathOneChannel) {
  const Encoded e = encode({" A > B ", "A > B"}, "");
  EXPECT_EQ(e.paths, (Strings{"1", "1"}));
  EXPECT_EQ(e.names[1], "A > B");
}

}  // namespace
