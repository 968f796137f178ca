// Shared random state and the seeding rule every random engine follows.
#ifndef QUORVEX_UTIL_RANDOM_H
#define QUORVEX_UTIL_RANDOM_H

#include <cmath>
#include <cstdint>
#include <random>

/// MT19937 on 32-bit words: the numbers of std::mt19937, whose state words are 64 bits
/// wide on LP64 platforms and make it about three times slower.
using mt19937_32 = std::mersenne_twister_engine<std::uint32_t, 32, 624, 397, 31, 0x9908b0dfu, 11,
                                                0xffffffffu, 7, 0x9d2c5680u, 15, 0xefc60000u,
                                                18, 1812433253u>;

namespace gb {
/// The one shared engine; reseeded by every computation that draws from it. Main thread only.
extern mt19937_32 engine;
/// Uniform doubles on [0, 1), drawn from `engine`.
extern std::uniform_real_distribution<double> uniform;
/// Non-deterministic source for unseeded runs.
extern std::random_device device;
/// Seed sentinel: asks `seed_engine` for a seed from `device`.
constexpr std::uint32_t limsup = 4294967295u;
}  // namespace gb

/// Row-key width limit of the dataframe class.
constexpr std::uint32_t max_uli = 4294967295u;

/// The number gb::uniform(engine) draws, worked out inline: the two 32-bit words that the
/// standard library's generate_canonical<double, 53> combines, combined the same way. Its
/// out-of-line call with long double arithmetic cost more than the engine itself.
inline double uniform_draw(mt19937_32& engine) {
  double sum = double(engine());
  sum += double(engine()) * 4294967296.0;
  const double r = sum / 18446744073709551616.0;  // 2^64
  return r >= 1.0 ? std::nextafter(1.0, 0.0) : r;
}

/// Seeds `engine` with `seed`, or with one value of gb::device when seed == gb::limsup.
template <class Engine>
void seed_engine(Engine& engine, std::uint32_t seed) {
  if (seed == gb::limsup) {
    engine.seed(static_cast<std::uint32_t>(gb::device()));
  } else {
    engine.seed(seed);
  }
}

#endif
