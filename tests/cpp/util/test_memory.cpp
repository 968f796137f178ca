/*
 * Checks the memory guards. saturating_mul and saturating_add clamp at the 64-bit maximum instead
 * of wrapping. allocate_for throws a length_error naming the setting, either before it runs its
 * allocation callback when the size exceeds memory_limit(), or when the callback throws bad_alloc.
 */
#include "util/memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>

#include "support/expect_throw.h"

namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

TEST(Memory, ArithmeticSaturatesInsteadOfWrapping) {
  EXPECT_EQ(saturating_mul(1u << 20, 1u << 20), std::uint64_t(1) << 40);
  // 2^32 times 2^32 is 2^64, one past the largest value, so the product clamps to kMax.
  EXPECT_EQ(saturating_mul(std::uint64_t(1) << 32, std::uint64_t(1) << 32), kMax);
  EXPECT_EQ(saturating_mul(0, kMax), 0u);
  EXPECT_EQ(saturating_add(kMax - 1, 1), kMax);
  EXPECT_EQ(saturating_add(kMax, 5), kMax);
}

TEST(Memory, SizesBeyondTheLimitAreRefusedBeforeAllocating) {
  ASSERT_GT(memory_limit(), 0u);
  bool ran = false;
  const std::uint64_t too_much = saturating_add(memory_limit(), 1);
  expect_throw_what<std::length_error>(
      [&] { allocate_for("nsub 7", too_much, [&] { ran = true; }); },
      "nsub 7 asks for " + std::to_string(too_much) + " bytes, more than the " +
          std::to_string(memory_limit()) + " bytes this process can use");
  // The callback never ran, so the refusal came before any allocation was tried.
  EXPECT_FALSE(ran);

  allocate_for("nsub 7", 64, [&] { ran = true; });
  EXPECT_TRUE(ran);
}

TEST(Memory, FailedAllocationNamesTheSetting) {
  expect_throw_what<std::length_error>(
      [] { allocate_for("order 9", 640, [] { throw std::bad_alloc(); }); },
      "order 9 asks for 640 bytes, which could not be allocated");
}

}  // namespace
