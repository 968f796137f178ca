#include "markov/conversion_reach.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/fixtures.h"

namespace {

TEST(ConversionReach, FewestDrawsThroughAChannelOrNone) {
  const struct {
    const char* name;
    std::vector<table_row> rows;
    std::uint32_t order;
    std::uint64_t draws;
  } cases[] = {
      {"straight path", {{"a>b>c", 1, 0}}, 1, 4},
      {"shortest of two", {{"a>b>c", 1, 0}, {"d", 1, 0}}, 1, 2},
      {"order 2 windows", {{"a>b>c", 1, 0}}, 2, 3},
      {"nulls only", {{"a>b", 0, 5}}, 1, 0},
      {"no conversions nor nulls", {{"a>b", 0, 0}}, 1, 0},
      {"no rows", {}, 1, 0},
      // An empty path converts straight from the start, touching nothing.
      {"only an empty path converts", {{"", 3, 0}, {"a", 0, 2}}, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fewest_draws_to_conversion(build_chain(c.rows, c.order)), c.draws);
  }
}

TEST(ConversionReach, DeadEndLeadsBackToTheStartWithItsTouch) {
  // start -> conversion, or -> state 3 (channel 0), which has no destination: a walk that
  // touched the channel converts on its third draw.
  str_chain chain;
  start_chain(&chain, 1);
  chain.state_names.push_back("0");
  chain.state_channels.push_back(0);
  chain.store.init(4);
  chain.store.set_nchannels(4);
  chain.store.add(state_start, 3, 1);
  chain.store.add(state_start, state_conversion, 1);
  chain.store.cum();
  EXPECT_EQ(fewest_draws_to_conversion(chain), 3u);
}

}  // namespace
