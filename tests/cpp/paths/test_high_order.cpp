#include "paths/high_order.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support/expect_throw.h"
#include "support/stop_switch.h"
#include "util/stop.h"

namespace {

using Strings = std::vector<std::string>;
using Ids = std::vector<std::uint32_t>;
using IdMap = std::map<std::uint32_t, std::uint32_t>;

struct Encoded {
  Strings paths;
  state_map states;
  state_channels tuples;
  state_names names;
  std::uint32_t nstates = 99;
  IdMap state_group;
  IdMap group_size;
};

Encoded encode(Strings paths, std::uint32_t order) {
  Encoded e;
  e.paths = std::move(paths);
  encoding_channels_high_order_cpp(&e.paths, order, &e.states, &e.tuples, &e.names, &e.nstates,
                                   &e.state_group, &e.group_size);
  return e;
}

TEST(HighOrderStates, WindowsNumberedByFirstAppearanceWithTuples) {
  const Encoded e = encode({"1 2 3", "3 4"}, 2);
  EXPECT_EQ(e.paths, (Strings{"0 1 2 e", "0 3 e"}));
  EXPECT_EQ(e.names, (Strings{"(start)", "1 2", "2 3", "3 4", "(conversion)", "(null)"}));
  const state_map want{{"(start)", 0}, {"1 2", 1}, {"2 3", 2}, {"3 4", 3},
                       {"(conversion)", 4}, {"(null)", 5}};
  EXPECT_EQ(e.states, want);
  EXPECT_EQ(e.nstates, 6u);
  const state_channels tuples{{1, {1, 2}}, {2, {2, 3}}, {3, {3, 4}}};
  EXPECT_EQ(e.tuples, tuples);
}

TEST(HighOrderStates, ShortPathsAndRepeats) {
  // fewer ids than the order: one state, its tuple padded with -1
  Encoded e = encode({"1 2"}, 3);
  EXPECT_EQ(e.paths, Strings{"0 1 e"});
  EXPECT_EQ(e.tuples, (state_channels{{1, {1, 2, -1}}}));
  EXPECT_EQ(e.nstates, 4u);

  // a state repeated in a row is written once, and only in a row
  e = encode({"1 1 1", "1 2 1 1"}, 1);
  EXPECT_EQ(e.paths, (Strings{"0 1 e", "0 1 2 1 e"}));
  EXPECT_EQ(e.nstates, 5u);
  e = encode({"1 1 1 1 2"}, 2);
  EXPECT_EQ(e.paths, Strings{"0 1 2 e"});

  // an empty path has no state and changes no group
  e = encode({"", "1", ""}, 1);
  EXPECT_EQ(e.paths, (Strings{"0 e", "0 1 e", "0 e"}));
  EXPECT_EQ(e.group_size, (IdMap{{0, 1}}));
  e = encode({""}, 1);
  EXPECT_EQ(e.nstates, 3u);
  EXPECT_TRUE(e.group_size.empty());
  EXPECT_TRUE(e.state_group.empty());
  EXPECT_TRUE(e.tuples.empty());
}

TEST(HighOrderStates, GroupsMergeIntoTheSmallestId) {
  struct Case { Strings paths; IdMap group_size; IdMap state_group; };
  const Case cases[] = {
      {{"1", "2", "1 2"}, {{0, 2}, {1, 0}}, {{1, 0}, {2, 0}}},
      {{"1", "2", "3", "1 2 3"}, {{0, 3}, {1, 0}, {2, 0}}, {{1, 0}, {2, 0}, {3, 0}}},
      // groups touched from the largest id down, with a new state among them
      {{"1", "2", "3", "3 4 1"}, {{0, 3}, {1, 1}, {2, 0}}, {{1, 0}, {2, 1}, {3, 0}, {4, 0}}},
      // group 1 holds more states than group 0: its list is kept, under id 0, and a state
      // of it met later still finds group 0
      {{"1", "2 3 4", "4 1", "3 5", "6"},
       {{0, 5}, {1, 0}, {2, 1}},
       {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 2}}},
      // two merged groups merge again with a third
      {{"1", "2", "3", "4", "1 2", "3 4", "4 2"},
       {{0, 4}, {1, 0}, {2, 0}, {3, 0}},
       {{1, 0}, {2, 0}, {3, 0}, {4, 0}}},
  };
  for (const Case& c : cases) {
    const Encoded e = encode(c.paths, 1);
    EXPECT_EQ(e.group_size, c.group_size) << c.paths.back();
    EXPECT_EQ(e.state_group, c.state_group) << c.paths.back();
  }
}

TEST(HighOrderStates, IdsAreTakenAsTheirTexts) {
  // "(start)"'s id 0 is a state like any other; "01" and "1" are two states
  const Encoded e = encode({"0 1", "01 1"}, 1);
  EXPECT_EQ(e.names, (Strings{"(start)", "0", "1", "01", "(conversion)", "(null)"}));
  EXPECT_EQ(e.paths, (Strings{"0 1 2 e", "0 3 2 e"}));
  expect_throw_what<std::invalid_argument>([] { encode({"1 x"}, 1); }, "stoi");
}

TEST(HighOrderStates, OrderZeroAndHugeOrders) {
  const std::string msg = "argument 'order' must be at least 1, not 0";
  expect_throw_what<std::invalid_argument>([] { encode({"1 2"}, 0); }, msg);
  expect_throw_what<std::invalid_argument>([] { high_order_encoder enc(0); }, msg);
  // windows longer than any path: each distinct path is one state
  high_order_encoder enc(4294967295u);
  const Ids a{1, 2, 3}, b{1, 2};
  EXPECT_EQ(enc.add_path(a.data(), a.size()), Ids{1});
  EXPECT_EQ(enc.add_path(b.data(), b.size()), Ids{2});
  EXPECT_EQ(enc.add_path(a.data(), a.size()), Ids{1});
  EXPECT_EQ(enc.window_size(1), 3u);
  EXPECT_EQ(enc.group_sizes(), (Ids{1, 1}));
}

TEST(HighOrderStates, LongPathPollsTheStopHook) {
  stop_switch_reset reset;
  // 5,001 equal windows of 5,000 ids: about 25 million ids compared
  const Ids path(10000, 7);
  high_order_encoder enc(5000);
  set_stop_after(1);
  EXPECT_THROW(enc.add_path(path.data(), path.size()), interrupted_error);
  set_stop_after(-1);
  high_order_encoder again(5000);
  EXPECT_EQ(again.add_path(path.data(), path.size()), Ids{1});
  EXPECT_GT(stop_polls(), 3);
}

}  // namespace
