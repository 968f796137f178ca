#include "util/random.h"

namespace gb {
std::mt19937 engine(5489u);
std::uniform_real_distribution<double> uniform(0.0, 1.0);
std::random_device device("default");
}  // namespace gb

void seed_engine(std::mt19937& engine, std::uint32_t seed) {
  if (seed == gb::limsup) {
    engine.seed(static_cast<std::uint32_t>(gb::device()));
  } else {
    engine.seed(seed);
  }
}
