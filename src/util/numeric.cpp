#include "util/numeric.h"

#include <cmath>

double log_factorial(std::uint32_t n) {
  double sum = 0.0;
  for (double c = n; c > 0; c -= 1.0) sum += std::log(c);
  return sum;
}
