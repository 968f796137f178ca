/*
 * Defines the shared engine, its unit uniform distribution and device.
 */
#include "util/random.h"

namespace gb {
mt19937_32 engine(5489u);
std::uniform_real_distribution<double> uniform(0.0, 1.0);
std::random_device device("default");
}  // namespace gb
