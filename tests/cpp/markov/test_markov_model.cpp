/*
 * Checks cut_share_text, which writes unfinished walks over started walks as a percent, such as
 * 1565 of 10000 as 15.65, keeping more decimals where two would read as the 0.1 % limit.
 */
#include "markov/markov_model.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CutShareText, AShareAboveTheLimitNeverShowsAsTheLimit) {
  struct Case {
    double unfinished, started;
    std::string want;
  };
  const Case cases[] = {
      {1565, 10000, "15.65"},
      {1, 1, "100.00"},
      {111, 100000, "0.11"},
      // floored to two decimals these read as the 0.1 % limit itself
      {105, 100000, "0.105"},
      {1001, 1000000, "0.1001"},
      {100001, 100000000, "0.100001"},
      {4294968, 4294967295, "0.10000001"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cut_share_text(c.unfinished, c.started), c.want)
        << c.unfinished << " of " << c.started;
  }
}

}  // namespace
