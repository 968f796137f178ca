// Shared random state and the seeding rule every random engine follows.
#ifndef QUORVEX_UTIL_RANDOM_H
#define QUORVEX_UTIL_RANDOM_H

#include <cstdint>
#include <random>

namespace gb {
/// The one shared engine; reseeded by every computation that draws from it. Main thread only.
extern std::mt19937 engine;
/// Uniform doubles on [0, 1), drawn from `engine`.
extern std::uniform_real_distribution<double> uniform;
/// Non-deterministic source for unseeded runs.
extern std::random_device device;
/// Seed sentinel: asks `seed_engine` for a seed from `device`.
constexpr std::uint32_t limsup = 4294967295u;
}  // namespace gb

/// Row-key width limit of the dataframe class.
constexpr std::uint32_t max_uli = 4294967295u;

/// Seeds `engine` with `seed`, or with one value of gb::device when seed == gb::limsup.
void seed_engine(std::mt19937& engine, std::uint32_t seed);

#endif
