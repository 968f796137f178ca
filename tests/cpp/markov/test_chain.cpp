/*
 * Checks how `build_chain` turns weighted paths into `str_chain`, a chain whose states are sliding
 * windows of `order` channel ids. States 0, 1 and 2 are start, conversion and null, and window
 * states follow from 3 in order of first appearance. Each window steps to the next, and the last
 * one steps to conversion and null, with the row's conversion and null counts as weights. The
 * tests also check the growth and limits of the transition store's capacity, building the same
 * chain from a delimited file, and the progress line.
 */
#include "markov/chain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "support/address_cap.h"
#include "support/console_capture.h"
#include "support/expect_throw.h"
#include "support/fixtures.h"

namespace {

using Strings = std::vector<std::string>;
using Ints = std::vector<std::int32_t>;

// (from, to, weight) of every recorded transition, in source then first-recorded order.
using Edge = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>;
using Edges = std::vector<Edge>;

// Goes through each state's destinations in the order the store lists them and reads each weight
// back through `count`, so the result also pins the store's listing order.
Edges edges_of(const str_chain& chain) {
  Edges out;
  for (std::uint32_t i = 0; i < chain.nstates(); ++i) {
    for (std::uint32_t k = 0; k < chain.store.ndest(i); ++k) {
      const std::uint32_t j = chain.store.dest(i, k);
      out.emplace_back(i, j, chain.store.count(i, j));
    }
  }
  return out;
}

// Skips the three special states, start, conversion and null.
Strings window_names(const str_chain& chain) {
  return Strings(chain.state_names.begin() + 3, chain.state_names.end());
}

Ints channels_of(const str_chain& chain, std::uint32_t state) {
  // `state_channels` is flat, with `order` entries per state; windows shorter than the order are
  // padded with -1.
  const auto first = chain.state_channels.begin() + std::size_t(state) * chain.order;
  return Ints(first, first + chain.order);
}

struct WindowCase {
  std::string path;
  std::uint32_t order;
  Strings keys;
  std::vector<Ints> channels;
};

TEST(ChainWindows, SlideOverThePathAndRecordEachStep) {
  const std::vector<WindowCase> cases = {
      {"a>b>c", 1, {"0", "1", "2"}, {{0}, {1}, {2}}},
      {"a>b>c", 2, {"0 1", "1 2"}, {{0, 1}, {1, 2}}},
      {"a>b>c", 3, {"0 1 2"}, {{0, 1, 2}}},
      {"a>b", 3, {"0 1"}, {{0, 1, -1}}},
      {"a>b>c>d", 3, {"0 1 2", "1 2 3"}, {{0, 1, 2}, {1, 2, 3}}},
      {"a", 2, {"0"}, {{0, -1}}},
  };
  for (const WindowCase& c : cases) {
    SCOPED_TRACE(c.path + " order " + std::to_string(c.order));
    const str_chain chain = build_chain({{c.path, 2, 0, 0.0}}, c.order);
    ASSERT_EQ(window_names(chain), c.keys);
    EXPECT_EQ(chain.state_channels.size(), std::size_t(chain.nstates()) * c.order);
    Edges want;
    std::uint32_t prev = state_start;
    for (std::uint32_t w = 0; w < c.keys.size(); ++w) {
      EXPECT_EQ(chain.state_map.at(c.keys[w]), w + 3);
      EXPECT_EQ(channels_of(chain, w + 3), c.channels[w]);
      want.emplace_back(prev, w + 3, 2);
      prev = w + 3;
    }
    want.emplace_back(prev, state_conversion, 2);
    EXPECT_EQ(edges_of(chain), want);
    // `maxlen` is the number of windows plus one, the final step to conversion.
    EXPECT_EQ(chain.maxlen, c.keys.size() + 1);
    // The store is sized by states, not by channels, despite the name `nchannels`.
    EXPECT_EQ(chain.store.nchannels(), chain.nstates());
  }
}

// Many paths revisiting windows: every transition lands on the states its windows'
// texts name, with the summed weights, however the lookups and rows grew meanwhile.
TEST(ChainBuild, RevisitedWindowsSumOntoTheirStates) {
  std::mt19937 pick(20261215);
  // Counts of 0 give some rows no weight, and those rows must add no transitions.
  std::uniform_int_distribution<int> len(1, 9), channel(0, 11), count(0, 3);
  std::vector<table_row> rows;
  for (int p = 0; p < 3000; ++p) {
    std::string path;
    for (int n = len(pick), k = 0; k < n; ++k) {
      path += (k ? ">" : "") + std::string(1, char('a' + channel(pick)));
    }
    rows.push_back({path, std::uint32_t(count(pick)), std::uint32_t(count(pick)), 0.0});
  }
  for (const std::uint32_t order : {1u, 3u}) {
    SCOPED_TRACE(order);
    const str_chain chain = build_chain(rows, order);
    std::map<std::pair<std::string, std::string>, std::uint32_t> want;
    for (const table_row& r : rows) {
      Strings ids;
      // Every channel here is one letter, so each character other than the separator is a touch.
      for (char c : r.path) {
        if (c != '>') ids.push_back(std::to_string(chain.channel_index.find(std::string(1, c))));
      }
      std::string last = "(start)";
      // A path shorter than the order still makes one window.
      const std::size_t m = ids.size(), windows = m >= order ? m - order + 1 : 1;
      for (std::size_t w = 0; w < windows; ++w) {
        std::string key = ids[w];
        for (std::size_t i = w + 1; i < std::min<std::size_t>(w + order, m); ++i) {
          key += " " + ids[i];
        }
        // Only rows with positive total weight record steps, which matches "no conversions nor
        // nulls records nothing" below.
        if (r.conv + r.nulls > 0) want[{last, key}] += r.conv + r.nulls;
        last = key;
      }
      if (r.conv > 0) want[{last, "(conversion)"}] += r.conv;
      if (r.nulls > 0) want[{last, "(null)"}] += r.nulls;
    }
    // Equal counts show that no transition of weight 0 is ever stored.
    EXPECT_EQ(chain.store.ntrans(), want.size());
    for (const auto& [pair, weight] : want) {
      ASSERT_EQ(chain.store.count(chain.state_map.at(pair.first), chain.state_map.at(pair.second)),
                weight) << pair.first << " -> " << pair.second;
    }
  }
}

TEST(ChainBuild, WorkedExampleTwoPaths) {
  const str_chain chain = build_chain({{"a>b", 1, 0, 0.0}, {"b", 0, 2, 0.0}}, 1);
  EXPECT_EQ(chain.channel_names, (Strings{"a", "b"}));
  EXPECT_EQ(chain.channels.at("a"), 0u);
  EXPECT_EQ(chain.channels.at("b"), 1u);
  EXPECT_EQ(chain.state_names, (Strings{"(start)", "(conversion)", "(null)", "0", "1"}));
  // Row "a>b" with weight 1 gives 0→3, 3→4 and 4→1. Row "b" with 2 nulls gives 0→4 and 4→2, both
  // of weight 2. The edges from start are listed 3 before 4, and their total is 3.
  EXPECT_EQ(edges_of(chain), (Edges{{0, 3, 1}, {0, 4, 2}, {3, 4, 1}, {4, 1, 1}, {4, 2, 2}}));
  EXPECT_EQ(chain.store.dest(0, 0), 3u);
  EXPECT_EQ(chain.store.dest(0, 1), 4u);
  EXPECT_EQ(chain.store.rowtot(0), 3u);
  // The capacity appears to be (channels * 100 + 300) * order, here (200 + 300) * 1 = 500; the
  // cases below match the same pattern.
  EXPECT_EQ(chain.store.capacity(), 500u);
  EXPECT_EQ(chain.maxlen, 3u);
  EXPECT_EQ(chain.total_conversions, 1.0);
}

struct PathCase {
  std::string name;
  table_row row;
  std::uint32_t order;
  Strings channels;
  Edges edges;
  std::uint32_t maxlen;
};

TEST(ChainBuild, SinglePathTransitions) {
  const std::vector<PathCase> cases = {
      {"blanks trimmed, empty pieces skipped", {" a > b  >  > a ", 1, 0, 0.0}, 1, {"a", "b"},
       {{0, 3, 1}, {3, 4, 1}, {3, 1, 1}, {4, 3, 1}}, 4},
      {"inner blanks kept", {"a  b> a b", 1, 0, 0.0}, 1, {"a  b", "a b"},
       {{0, 3, 1}, {3, 4, 1}, {4, 1, 1}}, 3},
      {"repeated channel loops on itself", {"a>a>a", 1, 0, 0.0}, 1, {"a"},
       {{0, 3, 1}, {3, 3, 2}, {3, 1, 1}}, 4},
      {"repeated window at order 2", {"a>a>a", 1, 0, 0.0}, 2, {"a"},
       {{0, 3, 1}, {3, 3, 1}, {3, 1, 1}}, 3},
      {"no touchpoints converts from start", {" > >  ", 2, 0, 0.0}, 1, {}, {{0, 1, 2}}, 1},
      {"empty path with nulls", {"", 0, 3, 0.0}, 1, {}, {{0, 2, 3}}, 1},
      {"no conversions nor nulls records nothing", {"a>b", 0, 0, 0.0}, 1, {"a", "b"}, {}, 3},
      {"weight is conversions plus nulls", {"a>b", 1, 3, 0.0}, 1, {"a", "b"},
       {{0, 3, 4}, {3, 4, 4}, {4, 1, 1}, {4, 2, 3}}, 3},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.name);
    const str_chain chain = build_chain({c.row}, c.order);
    EXPECT_EQ(chain.channel_names, c.channels);
    EXPECT_EQ(edges_of(chain), c.edges);
    EXPECT_EQ(chain.store.ntrans(), c.edges.size());
    EXPECT_EQ(chain.maxlen, c.maxlen);
  }
}

TEST(ChainBuild, ZeroWeightPathStillNumbersStates) {
  const str_chain chain = build_chain({{"a>b>c", 0, 0, 0.0}, {"c", 1, 0, 0.0}}, 2);
  EXPECT_EQ(chain.channel_names, (Strings{"a", "b", "c"}));
  // The weightless first path still gives ids to a, b and c and to its windows, so "c" becomes
  // state 5 and only its edges appear.
  EXPECT_EQ(window_names(chain), (Strings{"0 1", "1 2", "2"}));
  EXPECT_EQ(edges_of(chain), (Edges{{0, 5, 1}, {5, 1, 1}}));
}

TEST(ChainBuild, IdsFollowFirstAppearanceAcrossPaths) {
  const std::vector<table_row> rows = {{"b>a", 1, 0, 0.0}, {"c>a>d", 1, 0, 0.0}, {"a>b", 1, 0, 0.0}};
  const struct {
    std::uint32_t order;
    Strings keys;
  } cases[] = {{1, {"0", "1", "2", "3"}}, {2, {"0 1", "2 1", "1 3", "1 0"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.order);
    const str_chain chain = build_chain(rows, c.order);
    EXPECT_EQ(chain.channel_names, (Strings{"b", "a", "c", "d"}));
    for (std::uint32_t i = 0; i < chain.channel_names.size(); ++i) {
      EXPECT_EQ(chain.channels.at(chain.channel_names[i]), i);
    }
    EXPECT_EQ(window_names(chain), c.keys);
    ASSERT_EQ(chain.state_map.size(), chain.nstates());
    for (std::uint32_t s = 0; s < chain.nstates(); ++s) {
      EXPECT_EQ(chain.state_map.at(chain.state_names[s]), s);
    }
  }
}

TEST(ChainBuild, ChannelNamedLikeASpecialStateIsAWindow) {
  // Window keys are built from channel ids, not names, so channels named "(start)" or "(null)"
  // become states 3 and 4 and do not collide with the special states.
  const str_chain chain = build_chain({{"(start)>(null)", 1, 0, 0.0}}, 1);
  EXPECT_EQ(window_names(chain), (Strings{"0", "1"}));
  EXPECT_EQ(edges_of(chain), (Edges{{0, 3, 1}, {3, 4, 1}, {4, 1, 1}}));
}

TEST(ChainCapacity, GrowsToTheBaseOfTheChannelsSoFar) {
  const struct {
    std::vector<std::string> paths;
    std::uint32_t order;
    std::uint32_t capacity;
  } cases[] = {
      {{"a>b"}, 1, 500},
      {{"a>b>c>d>e"}, 2, 1600},
      {{"a>b>c>d>e", "a"}, 2, 1600},
      {{"a", "b>c"}, 1, 600},
      {{" > "}, 3, 900},
  };
  for (const auto& c : cases) {
    std::vector<table_row> rows;
    for (const std::string& p : c.paths) rows.push_back({p, 1, 0, 0.0});
    const str_chain chain = build_chain(rows, c.order);
    EXPECT_EQ(chain.store.capacity(), c.capacity) << c.paths.back() << " order " << c.order;
  }
}

TEST(ChainCapacity, GrowthWithinAPathKeepsEarlierCounts) {
  // 20 channels at order 3: base 6,900, while one path holding every triple of channels
  // has more than 8,000 distinct windows.
  std::string path;
  for (int a = 0; a < 20; ++a) {
    for (int b = 0; b < 20; ++b) {
      for (int c = 0; c < 20; ++c) {
        // All 8000 triples are joined into one path of 24000 touches, which slides over 23998
        // windows at order 3.
        for (int x : {a, b, c}) path += (path.empty() ? "c" : ">c") + std::to_string(x);
      }
    }
  }
  const str_chain chain = build_chain({{"c0>c1", 5, 0, 0.0}, {path, 1, 0, 0.0}}, 3);
  ASSERT_GT(chain.nstates(), 6900u);
  // Twice the base of 6900, after the number of states passed the first base partway through the
  // second path.
  EXPECT_EQ(chain.store.capacity(), 13800u);
  const std::uint32_t first = chain.state_map.at("0 1");
  // The first path's counts, recorded before the growth, must survive it.
  EXPECT_EQ(chain.store.count(state_start, first), 5u);
  EXPECT_EQ(chain.store.count(first, state_conversion), 5u);
  EXPECT_EQ(chain.store.count(state_start, chain.state_map.at("0 0 0")), 1u);
  EXPECT_EQ(chain.store.count(chain.state_map.at("19 19 19"), state_conversion), 1u);
  // 5 from the first path and 1 from the long one.
  EXPECT_EQ(chain.store.rowtot(state_start), 6u);
  EXPECT_EQ(chain.maxlen, 3u * 8000u - 2u + 1u);
}

TEST(ChainCapacity, OrdersWhoseStoreWouldPassTwoToThe32StatesAreRefused) {
  // 1,021 channels at order 2^20: the step (1021 * 100 + 300) * 2^20 is 25 * 2^32, which
  // 32-bit arithmetic makes 0, and growing by it divided by zero.
  std::string path = "c0";
  for (int c = 1; c < 1021; ++c) path += ">c" + std::to_string(c);
  // The refusal happens before any store is allocated and names the order, the channel count and
  // the 32-bit limit.
  expect_throw_what<std::invalid_argument>(
      [&] { build_chain({{path, 1, 0, 0.0}}, 1u << 20); },
      "order 1048576 is too large for 1021 channels: the transition store would need more "
      "than 4294967295 states");
  expect_throw_what<std::invalid_argument>([] { build_chain({{"a", 1, 0, 0.0}}, 0); },
                                           "order must be at least 1");
}

TEST(ChainCapacityDeathTest, StoreLargerThanTheProcessCanHoldNamesTheOrder) {
  // The threadsafe style runs the death test by re-executing the test binary for the child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto order_million = [] { build_chain({{"a>b", 1, 0, 0.0}}, 1000000); };
  // Two channels at order 1e6 give (200 + 300) * 1e6 = 5e8 states. The message puts their bytes at
  // 16e9, 32 per state, above the capped 2^30 bytes.
  EXPECT_EXIT(exit_after_capped_run<std::length_error>(1u << 30, order_million),
              ::testing::ExitedWithCode(3),
              "^order 1000000 \\(transition store of 500000000 states\\) asks for 16000000000 "
              "bytes, more than the 1073741824 bytes this process can use");
}

str_chain build_file(const std::string& file, const path_table_columns& cols,
                     int verbose = 0) {
  str_chain chain;
  // Fields are split at ";", touches at ">", at order 1.
  build_simulation_matrix_from_file_cpp(file, cols, ";", ">", 1, verbose, &chain);
  return chain;
}

TEST(ChainFromFile, AHeaderNameSharedByNullsAndValueServesBoth) {
  // The third name is the value column and the fourth is the nulls column; both name "x" here, so
  // one column feeds both.
  const path_table_columns cols{"path", "conv", "x", "x", true};
  const TempFile file("v;path;conv;x\n2.5;a>b;1;3\n-1;b;2;0\n");
  const str_chain chain = build_file(file.path(), cols);
  EXPECT_EQ(chain.total_conversions, 3.0);
  EXPECT_EQ(chain.total_value, 3.0);
  // Row 1: "a>b" with conv 1 and x = 3 gives value 3 and 3 nulls, so its steps weigh 4. Row 2,
  // "b", adds 2 conversions to 4→1, for 3 in all. The totals are 1 + 2 = 3 conversions and 3 + 0 =
  // 3 value. Column "v" is unused.
  EXPECT_EQ(edges_of(chain), (Edges{{0, 3, 4}, {0, 4, 2}, {3, 4, 4}, {4, 1, 3}, {4, 2, 3}}));
}

TEST(ChainFromFile, BuildsTheSameChainAsTheVectors) {
  const path_table_columns cols{"path", "conv", "value", "nulls", true};
  // Columns are found by header name, so their order in the file does not matter.
  const TempFile file("nulls;value;path;conv\n1;0.5;a>b>a;2\n0;1.25; c > a;1\n4;0;b;0\n");
  const str_chain from_file = build_file(file.path(), cols);
  const str_chain from_vec =
      build_chain({{"a>b>a", 2, 1, 0.5}, {" c > a", 1, 0, 1.25}, {"b", 0, 4, 0.0}}, 1);
  EXPECT_EQ(from_file.channel_names, from_vec.channel_names);
  EXPECT_EQ(from_file.state_names, from_vec.state_names);
  EXPECT_EQ(edges_of(from_file), edges_of(from_vec));
  EXPECT_EQ(from_file.maxlen, 4u);
  EXPECT_EQ(from_file.total_conversions, 3.0);
  EXPECT_EQ(from_file.total_value, 1.75);
  EXPECT_EQ(from_vec.total_value, 1.75);
}

TEST(ChainFromFile, BadCountStopsTheBuildKeepingEarlierPaths) {
  // Empty names for value and nulls leave those columns unread.
  const path_table_columns cols{"path", "conv", "", "", true};
  const TempFile file("path;conv\na;1\nb;x\nc;1\n");
  str_chain chain;
  EXPECT_THROW(build_simulation_matrix_from_file_cpp(file.path(), cols, ";", ">", 1, 0, &chain),
               std::invalid_argument);
  // Rows read before the bad count "x" stay in the chain.
  EXPECT_EQ(chain.channel_names, (Strings{"a"}));
  EXPECT_EQ(chain.store.count(state_start, 3), 1u);
}

TEST(ChainProgress, OnlyTheFinalLineForFewPaths) {
  const std::string prefix = "Building transition matrix, number of paths elaborated: ";
  const path_table_columns cols{"path", "conv", "", "", true};
  const TempFile three("path;conv\na;1\nb;0\na>b;2\n");
  take_console_lines();

  build_file(three.path(), cols, 1);
  EXPECT_EQ(take_console_lines(), (Strings{prefix + "3"}));

  build_chain({{"a", 1, 0, 0.0}, {"b", 0, 0, 0.0}, {"c", 1, 1, 0.0}}, 2, true);
  EXPECT_EQ(take_console_lines(), (Strings{prefix + "3"}));

  const TempFile header_only("path;conv\n");
  const str_chain empty = build_file(header_only.path(), cols, 1);
  EXPECT_EQ(take_console_lines(), (Strings{prefix + "0"}));
  // A header with no rows still gives the three special states and no channels.
  EXPECT_EQ(empty.nstates(), 3u);
  EXPECT_EQ(empty.nchannels(), 0u);

  build_file(three.path(), cols, 0);
  EXPECT_TRUE(take_console_lines().empty());
}

}  // namespace
