/*
 * Checks `Fx`, a per-state table of transition counts. `add` sums counts per source and
 * destination pair, keeping destinations in the order they were first recorded. `cum` then
 * replaces each row's counts with running sums, which `sim` uses to turn a uniform number into a
 * destination and `rowtot` and `cumcount` report. A later `add` brings the counts back until the
 * next `cum`. Other checks cover `tran_matx`'s listing of pairs with row shares, `pconv`, sums
 * past 32 and 64 bits, capacity changes, out-of-range access and copies.
 */
#include "markov/fx.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Ids = std::vector<std::uint32_t>;
using Sums = std::vector<std::uint64_t>;
using Strings = std::vector<std::string>;

// In the name lists below, ids 0 to 2 are (start), (conversion) and (null), and A, B and C are the
// channels a, b and c.
constexpr std::uint32_t A = 3, B = 4, C = 5;

Ids dests_of(const Fx& fx, std::uint32_t i) {
  Ids out;
  for (std::uint32_t k = 0; k < fx.ndest(i); ++k) out.push_back(fx.dest(i, k));
  return out;
}

Sums cums_of(const Fx& fx, std::uint32_t i) {
  Sums out;
  for (std::uint32_t k = 0; k < fx.ndest(i); ++k) out.push_back(fx.cumcount(i, k));
  return out;
}

// State 0 -> A (3), then -> B (1), prepared for drawing.
Fx three_to_one() {
  Fx fx;
  fx.init(6);
  fx.set_nchannels(6);
  fx.add(0, A, 2);
  fx.add(0, B, 1);
  fx.add(0, A, 1);
  fx.cum();
  return fx;
}

// Repeated adds to (0, B) grow its count to 6 without adding a destination or a pair, so `ntrans`
// counts the three distinct pairs.
TEST(FxAdd, KeepsFirstRecordedOrderAndCountsDistinctPairs) {
  Fx fx;
  fx.init(6);
  fx.add(0, B, 1);
  fx.add(0, A, 2);
  fx.add(0, B, 5);
  fx.add(A, 1, 1);
  EXPECT_EQ(dests_of(fx, 0), (Ids{B, A}));
  EXPECT_EQ(fx.count(0, B), 6u);
  EXPECT_EQ(fx.count(0, A), 2u);
  EXPECT_EQ(fx.count(0, C), 0u);
  EXPECT_EQ(fx.ntrans(), 3u);
}

TEST(FxAdd, StatesWithManyDestinationsKeepOrderAndCounts) {
  constexpr std::uint32_t n = 200;
  Fx fx;
  fx.init(n);
  // The 199 destinations arrive in descending order and must stay that way. Every third one from 1
  // then gets 10 more, for a count of 11.
  for (std::uint32_t j = n - 1; j > 0; --j) fx.add(7, j, 1);
  for (std::uint32_t j = 1; j < n; j += 3) fx.add(7, j, 10);
  ASSERT_EQ(fx.ndest(7), n - 1);
  EXPECT_EQ(fx.ntrans(), n - 1);
  for (std::uint32_t k = 0; k < n - 1; ++k) {
    const std::uint32_t j = n - 1 - k;
    ASSERT_EQ(fx.dest(7, k), j);
    ASSERT_EQ(fx.count(7, j), (j - 1) % 3 == 0 ? 11u : 1u) << j;
  }
}

constexpr std::uint64_t u32_max = 0xFFFFFFFFu;
constexpr std::uint64_t u64_max = std::numeric_limits<std::uint64_t>::max();

// Sums past 2^32 on rows short enough to be scanned and long enough to be indexed.
TEST(FxAdd, CountsPast32BitsStayWholeAndOnOneDestination) {
  for (const std::uint32_t before : {0u, 30u, 100u}) {
    SCOPED_TRACE(before);
    // b = before + 5 lies past the filler destinations 3 to before + 2, so it is the last
    // destination. Its count is u32_max + 1 + 2 * u32_max = 3 * u32_max + 1.
    const std::uint32_t n = before + 10, b = before + 5;
    Fx fx;
    fx.init(n);
    for (std::uint32_t j = 3; j < before + 3; ++j) fx.add(0, j, 1);
    fx.add(0, b, u32_max);
    fx.add(0, b, 1);
    fx.add(0, b, 2 * u32_max);
    EXPECT_EQ(fx.ndest(0), before + 1);
    EXPECT_EQ(fx.ntrans(), before + 1);
    EXPECT_EQ(fx.count(0, b), 3 * u32_max + 1);
    fx.set_nchannels(n);
    fx.cum();
    EXPECT_EQ(fx.cumcount(0, before), before + 3 * u32_max + 1);
    EXPECT_EQ(fx.rowtot(0), before + 3 * u32_max + 1);
  }
}

TEST(FxCum, RunningSumsFollowDestinationOrderPast32Bits) {
  Fx fx;
  fx.init(6);
  fx.set_nchannels(6);
  fx.add(0, B, 2);
  fx.add(0, A, 5);
  // Row 1 starts at u32_max, so its second running sum, u32_max + 3, only fits if kept in more
  // than 32 bits.
  fx.add(1, A, u32_max);
  fx.add(1, B, 3);
  EXPECT_EQ(fx.cum(), 6u);
  EXPECT_EQ(cums_of(fx, 0), (Sums{2, 7}));
  EXPECT_EQ(fx.rowtot(0), 7u);
  EXPECT_EQ(cums_of(fx, 1), (Sums{u32_max, u32_max + 3}));
  EXPECT_EQ(fx.rowtot(1), u32_max + 3);
  EXPECT_EQ(fx.rowtot(2), 0u);
}

// Running sums are kept in place of the counts: adding after cum() must give the counts
// back, and the next cum() the sums again.
TEST(FxCum, AddingAfterCumKeepsCountsAndTheNextCumSumsAgain) {
  // After `cum` the row holds {3, 4} as running sums. The adds that follow must see the counts 3
  // and 1, not the sums.
  Fx fx = three_to_one();
  fx.add(0, B, 2);
  fx.add(0, C, 1);
  EXPECT_EQ(fx.count(0, A), 3u);
  EXPECT_EQ(fx.count(0, B), 3u);
  EXPECT_EQ(fx.count(0, C), 1u);
  EXPECT_EQ(fx.rowtot(0), 0u);  // not drawable until summed again
  EXPECT_EQ(fx.sim(0, 0.1), 0);
  fx.cum();
  fx.cum();  // a second call changes nothing
  EXPECT_EQ(cums_of(fx, 0), (Sums{3, 6, 7}));
  EXPECT_EQ(fx.count(0, B), 3u);
  // The row now sums to 7 with running sums {3, 6, 7}. 0.5 * 7 + 1 = 4.5 lies past A's 3 and
  // within B's 6.
  EXPECT_EQ(fx.sim(0, 0.5), static_cast<std::int32_t>(B));
}

TEST(FxOverflow, SumsPast64BitsAreRefusedAndLeaveTheCounts) {
  const std::string msg =
      "the conversions and nulls of the paths through one state of the chain add up past "
      "18446744073709551615 (2^64 - 1): divide the counts of the path table by a common "
      "factor";
  Fx fx;
  fx.init(6);
  fx.set_nchannels(6);
  // Adding 1 to u64_max - 1 reaches exactly the largest count. One more add must throw and leave
  // the count as it was.
  fx.add(0, A, u64_max - 1);
  fx.add(0, A, 1);  // exactly the largest count
  try {
    fx.add(0, A, 1);
    ADD_FAILURE() << "no exception";
  } catch (const std::overflow_error& e) {
    EXPECT_EQ(e.what(), msg);
  }
  EXPECT_EQ(fx.count(0, A), u64_max);

  // Each pair fits in 64 bits, but A and B together do not, so `cum` throws and leaves both the
  // counts and the row total unchanged.
  fx.add(0, B, 1);  // each pair fits, the row does not
  try {
    fx.cum();
    ADD_FAILURE() << "no exception";
  } catch (const std::overflow_error& e) {
    EXPECT_EQ(e.what(), msg);
  }
  EXPECT_EQ(fx.count(0, A), u64_max);
  EXPECT_EQ(fx.count(0, B), 1u);
  EXPECT_EQ(fx.rowtot(0), 0u);
}

TEST(FxSim, DrawsByRunningSumIntervals) {
  const Fx fx = three_to_one();
  const double below = std::nextafter(0.75, 0.0);
  const double top = std::nextafter(1.0, 0.0);
  struct Case { double x; std::int32_t state; };
  // Next to 1, x * 4 + 1 rounds up to 5, beyond the row total: no destination qualifies.
  const Case cases[] = {{0.0, A}, {0.5, A}, {below, A}, {0.75, B}, {0.9999, B}, {top, 0}};
  for (const Case& c : cases) EXPECT_EQ(fx.sim(0, c.x), c.state) << c.x;
}

TEST(FxSim, EveryDestinationOfALongRowOwnsItsInterval) {
  constexpr std::uint32_t n = 64;
  Fx fx;
  fx.init(n);
  fx.set_nchannels(n);
  // Sixty-one destinations, 63 down to 3, with weights from 1 to 5, so the intervals vary in
  // width.
  for (std::uint32_t j = n - 1; j > 2; --j) fx.add(0, j, j % 5 + 1);
  fx.cum();
  const double total = fx.rowtot(0);
  std::uint32_t before = 0;
  for (std::uint32_t k = 0; k < fx.ndest(0); ++k) {
    const std::uint32_t after = fx.cumcount(0, k);
    const auto want = static_cast<std::int32_t>(fx.dest(0, k));
    // Half a unit inside both ends: a quotient exactly on a boundary may round either way.
    EXPECT_EQ(fx.sim(0, (before + 0.5) / total), want) << k;
    EXPECT_EQ(fx.sim(0, (after - 0.5) / total), want) << k;
    before = after;
  }
}

// Two heavy destinations among light ones, in rows that are scanned and bisected.
TEST(FxSim, RunningSumsPast32BitsKeepEachDestinationsInterval) {
  // The row total is about 4 * u32_max, with A's interval the first three quarters, so 0.74 still
  // gives 3 and 0.76 gives 4.
  for (const std::uint32_t light : {2u, 40u}) {
    SCOPED_TRACE(light);
    const std::uint32_t n = light + 5;
    Fx fx;
    fx.init(n);
    fx.set_nchannels(n);
    fx.add(0, 3, 3 * u32_max);
    fx.add(0, 4, 1 * u32_max);
    for (std::uint32_t j = 5; j < n; ++j) fx.add(0, j, 1);
    fx.cum();
    for (double x : {0.0, 0.3, 0.74}) EXPECT_EQ(fx.sim(0, x), 3) << x;
    for (double x : {0.76, 0.99}) EXPECT_EQ(fx.sim(0, x), 4) << x;
  }
}

// Any state without a drawable destination returns 0. This covers a state that never had any, ids
// at or past the capacity, and a pair added after the last `cum`.
TEST(FxSim, StatesWithoutDrawableDestinationsGiveStart) {
  Fx fx = three_to_one();
  EXPECT_EQ(fx.sim(A, 0.3), 0);           // no destinations
  EXPECT_EQ(fx.sim(6, 0.3), 0);           // at the capacity
  EXPECT_EQ(fx.sim(0xFFFFFFFFu, 0.3), 0);
  fx.add(A, B, 1);
  EXPECT_EQ(fx.sim(A, 0.3), 0);           // recorded after cum()
}

TEST(FxTranMatx, ListsPairsBySourceThenRecordOrderWithRowShares) {
  Fx fx;
  fx.init(6);
  fx.set_nchannels(6);
  fx.add(A, 1, 1);
  fx.add(0, B, 1);
  fx.add(0, A, 3);
  fx.add(A, 2, 3);
  const Strings names{"(start)", "(conversion)", "(null)", "a", "b", "c"};
  Strings from{"stale"}, to;
  std::vector<double> prob(9, -1.0);
  // Outputs are replaced, not appended to: the stale entry and the nine -1 values are gone. Pairs
  // come by source id (0 before A, though A was recorded first), then by record order. Each share
  // is the count over its row total, for example 3 / 4 for 0 to A.
  fx.tran_matx(&names, &from, &to, &prob);
  EXPECT_EQ(from, (Strings{"(start)", "(start)", "a", "a"}));
  EXPECT_EQ(to, (Strings{"b", "a", "(conversion)", "(null)"}));
  EXPECT_EQ(prob, (std::vector<double>{0.25, 0.75, 0.25, 0.75}));
}

TEST(FxTranMatx, WeightsPast32BitsGiveOneEntryPerPairAndExactShares) {
  Fx fx;
  fx.init(6);
  fx.set_nchannels(6);
  fx.add(0, A, u32_max);
  fx.add(0, A, 1);  // 2^32 in all
  fx.add(0, B, 3 * u32_max);
  fx.add(0, C, 1);
  const Strings names{"(start)", "(conversion)", "(null)", "a", "b", "c"};
  Strings from, to;
  std::vector<double> prob;
  fx.tran_matx(&names, &from, &to, &prob);
  EXPECT_EQ(to, (Strings{"a", "b", "c"}));
  // Counts are summed whole before dividing, so each share equals its exact weight over the exact
  // total in double.
  const double total = 4294967296.0 + 3 * 4294967295.0 + 1;
  EXPECT_EQ(prob, (std::vector<double>{4294967296.0 / total, 3 * 4294967295.0 / total,
                                       1 / total}));
}

TEST(FxTranMatx, EmptyStoreGivesEmptyVectors) {
  Fx fx;
  fx.init(4);
  fx.set_nchannels(4);
  const Strings names{"(start)", "(conversion)", "(null)", "a"};
  Strings from{"x"}, to{"y"};
  std::vector<double> prob{1.0};
  fx.tran_matx(&names, &from, &to, &prob);
  EXPECT_TRUE(from.empty());
  EXPECT_TRUE(to.empty());
  EXPECT_TRUE(prob.empty());
}

TEST(FxPconv, ShareOfFirstAgainstSecondDestination) {
  const Fx fx = three_to_one();
  // `pconv` is the first destination's count over the sum of both: 3 / (3 + 1) = 0.75, and 1 / (1
  // + 0) = 1. When both counts are 0, or the row is empty, the result is 0.
  EXPECT_DOUBLE_EQ(fx.pconv(0, A, B), 0.75);
  EXPECT_DOUBLE_EQ(fx.pconv(0, B, C), 1.0);
  EXPECT_EQ(fx.pconv(0, C, 1), 0.0);
  EXPECT_EQ(fx.pconv(A, B, C), 0.0);
}

TEST(FxCapacity, InitGrowsKeepingContentsAndResizeEmpties) {
  Fx fx = three_to_one();
  // Growing keeps the counts, the destination order and the running sums (`rowtot` is still 4),
  // and the new capacity makes id 499 usable.
  fx.init(500);
  EXPECT_EQ(fx.capacity(), 500u);
  EXPECT_EQ(fx.count(0, A), 3u);
  EXPECT_EQ(dests_of(fx, 0), (Ids{A, B}));
  EXPECT_EQ(fx.rowtot(0), 4u);
  EXPECT_EQ(fx.ntrans(), 2u);
  fx.add(0, 499, 1);
  EXPECT_EQ(fx.ndest(0), 3u);

  // `resize` empties every row but keeps the channel count of 6.
  fx.resize(8);
  EXPECT_EQ(fx.capacity(), 8u);
  EXPECT_EQ(fx.ntrans(), 0u);
  EXPECT_EQ(fx.nchannels(), 6u);
  for (std::uint32_t i = 0; i < 8; ++i) {
    EXPECT_EQ(fx.ndest(i), 0u);
    EXPECT_EQ(fx.rowtot(i), 0u);
    EXPECT_EQ(fx.count(0, i), 0u);
  }
  EXPECT_EQ(fx.sim(0, 0.5), 0);
}

TEST(FxCapacity, AccessBeyondCapacityThrows) {
  Fx fx = three_to_one();  // capacity 6
  Strings names(10), from, to;
  std::vector<double> prob;
  // With capacity 6, id 6 is out of range. Raising `nchannels` to 7 does not throw by itself; the
  // next `cum` or `tran_matx` does.
  const std::function<void()> calls[] = {
      [&] { fx.add(6, 0, 1); },
      [&] { fx.add(0, 6, 1); },
      [&] { fx.pconv(0, A, 6); },
      [&] { fx.count(6, 0); },
      [&] { fx.set_nchannels(7); fx.cum(); },
      [&] { fx.set_nchannels(7); fx.tran_matx(&names, &from, &to, &prob); },
  };
  for (std::size_t n = 0; n < std::size(calls); ++n) {
    SCOPED_TRACE(n);
    try {
      calls[n]();
      ADD_FAILURE() << "no exception";
    } catch (const std::logic_error& e) {
      EXPECT_STREQ(e.what(), "SpMat::operator(): out of bounds");
    }
  }
}

TEST(FxCopy, IsIndependentOfTheOriginal) {
  Fx fx = three_to_one();
  // The copy owns its own rows: later adds, `cum` and `resize` on the original leave its counts,
  // order and draws unchanged.
  const Fx copy = fx;
  fx.add(0, C, 100);
  fx.add(0, A, 100);
  fx.cum();
  fx.resize(2);
  EXPECT_EQ(copy.capacity(), 6u);
  EXPECT_EQ(dests_of(copy, 0), (Ids{A, B}));
  EXPECT_EQ(copy.count(0, A), 3u);
  EXPECT_EQ(copy.ntrans(), 2u);
  EXPECT_EQ(copy.sim(0, 0.8), static_cast<std::int32_t>(B));
}

}  // namespace
