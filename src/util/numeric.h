// Numeric helpers shared by the engines: log-factorials, subsets, group sums, small solvers.
// None keeps state or prints. Counts and ids are unsigned 32-bit and wrap modulo 2^32.
// Where a helper says "checked", an index outside an object throws std::out_of_range
// "Mat::operator(): index out of bounds" (Armadillo's bounds check) and nothing is returned.
// No entry point reaches number_digits, bounds, getAllSubsets, Cholesky, forward_sub,
// back_sub, solve0 or rand11.
#ifndef QUORVEX_UTIL_NUMERIC_H
#define QUORVEX_UTIL_NUMERIC_H

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "util/arma.h"

/// Sums of values that may pass the largest double (two of 1e308) are held as
/// stored · 2^exponent. The exponent stays 0, and the sum is the plain one added in the same
/// order, until it would overflow; it is then scaled down by 2^sum_scale_step, which is
/// exact, and added again.
constexpr int sum_scale_step = 64;

/// Adds x · 2^x_exponent to the single sum stored · 2^*exponent, scaling the sum down when
/// it would overflow (also when x · 2^x_exponent alone is past the largest double).
void add_scaled(double* stored, int* exponent, double x, int x_exponent = 0);

/// stored · 2^exponent · part / whole: as (part · stored) / whole while exponent is 0 and
/// that product is finite, else without an overflow in between (Inf only for a result past
/// the largest double).
double scaled_share(double stored, int exponent, double part, double whole);

/// Truncates toward zero and keeps the low 32 bits, so -1 gives 4294967295. Finite x only.
std::uint32_t u32_from_double(double x);

/// ln(n!) as lgamma(n + 1), with n + 1 formed in 32 bits.
double lfactorial(std::uint32_t n);

/// ln C(n, k) from lgamma; -infinity (the log of 0) when k > n.
double lchoose(std::uint32_t n, std::uint32_t k);

/// ln(n!) as the sum ln n + ln(n - 1) + ... + ln 1, largest term first; 0 for n = 0.
double log_factorial(std::uint32_t n);

/// Number of decimal digits of a; 0 for a = 0.
std::uint32_t number_digits(std::uint32_t a);

/// n + 1 split points of `total` into n pieces of total / n, the last piece also taking the
/// remainder: bounds(3, 10) = 0, 3, 6, 10. n = 0 gives the single point 0.
std::vector<std::uint32_t> bounds(std::uint32_t n, std::uint32_t total);

/// All 2^m subsets of s in binary counting order: subset t holds the s[i] whose bit i of t
/// is set, in input order. Duplicates in s are kept.
std::vector<std::vector<std::uint32_t>> getAllSubsets(std::vector<std::uint32_t> s);

/// x[i] raised to p[i], one result per element of x; further elements of p are ignored.
/// Checked: p shorter than x throws.
arma::Col<double> pow_vec(const arma::Col<double>* x, const arma::Col<double>* p);

/// s[id] = sum of the x[i] with g[i] == id, for ids 0 .. max(g); absent ids give 0.
/// Throws std::logic_error "max(): object has no elements" for an empty g, and
/// std::invalid_argument when g has fewer elements than x. Ids must stay below 2^32 - 1.
arma::Col<double> sum_by(const arma::Col<double>* x, const arma::Col<std::uint32_t>* g);

/// Longest run of finite values (NaN and infinities break a run) in column `col` of X,
/// rows taken from the top. 0 for a matrix without rows, whatever `col`; checked otherwise.
template <class M>
std::uint32_t find_consecutive_finite(const M* X, std::uint32_t col) {
  const double largest = std::numeric_limits<double>::max();
  std::uint32_t run = 0;
  std::uint32_t best = 0;
  for (arma::uword r = 0; r < X->n_rows; ++r) {
    // Written as a comparison so that NaN, which compares false, breaks the run too.
    if (std::abs((*X)(r, col)) <= largest) {
      ++run;
      if (run > best) best = run;
    } else {
      run = 0;
    }
  }
  return best;
}

/// Lower-triangular L with A = L L^T for a symmetric positive-definite A, reading only the
/// diagonal and lower triangle. Numeric trouble gives NaN or infinities, unreported.
/// Checked: A with fewer columns than rows throws.
arma::Mat<double> Cholesky(const arma::Mat<double>* A);

/// y with L y = b, reading the diagonal and lower triangle of L (size from its columns).
/// Checked: b shorter than L's column count, or L with fewer rows than columns, throws.
arma::Col<double> forward_sub(const arma::Mat<double>* L, const arma::Col<double>* b);

/// x with U x = y, reading the diagonal and upper triangle of U (size from its columns).
/// Checked like forward_sub.
arma::Col<double> back_sub(const arma::Mat<double>* U, const arma::Col<double>* y);

/// x with A x = b for a symmetric positive-definite A, by Cholesky and two substitutions.
arma::Col<double> solve0(const arma::Mat<double>* A, const arma::Col<double>* b);

/// One integer drawn uniformly from 0 .. 32767 by a fresh engine seeded from a fresh random
/// device; the shared engine is left alone.
int rand11();

#endif
