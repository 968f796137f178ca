#include "util/random.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>

namespace {

// Tests may draw from the shared engine, so its load-time state is copied before any runs.
mt19937_32 engine_at_start;

class SnapshotSharedEngine : public ::testing::Environment {
 public:
  void SetUp() override { engine_at_start = gb::engine; }
};

[[maybe_unused]] ::testing::Environment* const snapshot =
    ::testing::AddGlobalTestEnvironment(new SnapshotSharedEngine);

TEST(SharedEngine, StartsSeededWith5489) {
  EXPECT_TRUE(engine_at_start == mt19937_32(5489u));
}

// The 32-bit-word engine must give the standard MT19937 numbers, also past a regeneration
// of its state and after a reseed.
TEST(SharedEngine, DrawsTheNumbersOfStdMt19937) {
  for (const std::uint32_t seed : {5489u, 0u, 4294967295u}) {
    mt19937_32 ours(seed);
    std::mt19937 standard(seed);
    for (int i = 0; i < 2000; ++i) ASSERT_EQ(ours(), standard()) << seed << " draw " << i;
  }
}

TEST(SeedEngine, ExplicitSeedMatchesAFreshMt19937) {
  for (const std::uint32_t seed : {0u, 1u, 5489u, 1234567u, 4294967294u}) {
    std::mt19937 e;
    e.discard(17);
    seed_engine(e, seed);
    EXPECT_TRUE(e == std::mt19937(seed)) << seed;
  }
}

// The inline draw must be gb::uniform's number, bit for bit, and use the engine alike.
TEST(UniformDraw, IsTheNumberOfTheStandardUniform) {
  mt19937_32 ours(20261214), standard(20261214);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  for (int i = 0; i < 1000000; ++i) {
    const double a = uniform_draw(ours);
    const double b = uniform(standard);
    ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "draw " << i;
  }
  EXPECT_TRUE(ours == standard);
}

// Reseeding the shared pair must replay the same uniforms whatever was drawn before.
TEST(SeedEngine, ReseedingSharedEngineReplaysUniforms) {
  seed_engine(gb::engine, 42);
  const double first = gb::uniform(gb::engine);
  gb::uniform(gb::engine);
  seed_engine(gb::engine, 42);
  EXPECT_EQ(gb::uniform(gb::engine), first);
  EXPECT_GE(first, 0.0);
  EXPECT_LT(first, 1.0);
}

TEST(SeedEngine, SentinelSeedsFromTheDevice) {
  std::mt19937 e;
  seed_engine(e, gb::limsup);
  // Taken literally the sentinel would be an ordinary seed; a device value matches it
  // only with chance 2^-32.
  EXPECT_FALSE(e == std::mt19937(gb::limsup));
}

}  // namespace
