// Numeric helpers shared by the engines: log-factorials, subsets, group sums, small solvers.
// None keeps state or prints. Counts and ids are unsigned 32-bit and wrap modulo 2^32.
#ifndef QUORVEX_UTIL_NUMERIC_H
#define QUORVEX_UTIL_NUMERIC_H

#include <cstdint>
#include <vector>

#include "util/arma.h"

/// ln(n!) as lgamma(n + 1), with n + 1 formed in 32 bits.
double lfactorial(std::uint32_t n);

/// ln C(n, k) from lgamma; -infinity (the log of 0) when k > n.
double lchoose(std::uint32_t n, std::uint32_t k);

/// ln(n!) as the sum ln n + ln(n - 1) + ... + ln 1, largest term first; 0 for n = 0.
double log_factorial(std::uint32_t n);

#endif
