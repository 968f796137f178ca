/*
 * Helpers for overflow-proof sums, log-factorials and binomials, integer splits, subsets, group
 * sums and a small dense solver. add_scaled builds a sum kept as stored · 2^exponent, and
 * scaled_share reads a fraction of such a sum back. solve0 chains Cholesky, forward_sub and
 * back_sub, passing each result by pointer to the next.
 */
#include "util/numeric.h"

#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>

std::uint32_t u32_from_double(double x) {
  // fmod is exact, so this equals the low 32 bits of the truncated 64-bit integer
  // without the undefined behaviour of casting a double beyond 2^63.
  double r = std::fmod(std::trunc(x), 4294967296.0);
  // For x = -1.5, trunc gives -1 and fmod keeps that sign, so r = -1 and adding 2^32 gives
  // 4294967295.
  if (r < 0) r += 4294967296.0;
  return static_cast<std::uint32_t>(r);
}

// Each pass rescales x to the sum's current exponent; if that rescale or the addition overflows
// from finite inputs, the sum is divided by 2^sum_scale_step and the exponent raised before the
// next try.
void add_scaled(double* stored, int* exponent, double x, int x_exponent) {
  for (;;) {
    const double y = std::ldexp(x, x_exponent - *exponent);
    if (!(std::isinf(y) && std::isfinite(x))) {
      const double s = *stored + y;
      // E.g. stored = 1e308 and x = 1e308 at exponent 0 give Inf, so stored becomes 1e308 · 2^-64
      // at exponent 64, and the next pass stores 2e308 · 2^-64. Infinite inputs are stored as they
      // are, which ends the loop.
      if (!(std::isinf(s) && std::isfinite(*stored) && std::isfinite(y))) {
        *stored = s;
        return;
      }
    }
    *stored = std::ldexp(*stored, -sum_scale_step);
    *exponent += sum_scale_step;
  }
}

double scaled_share(double stored, int exponent, double part, double whole) {
  if (exponent == 0) {
    const double share = part * stored / whole;
    // A non-finite stored keeps this plain result, since dividing first cannot make it finite.
    if (std::isfinite(share) || !std::isfinite(stored)) return share;
  }
  return std::ldexp(stored * (part / whole), exponent);
}

double lfactorial(std::uint32_t n) {
  const std::uint32_t n1 = n + 1u;
  return std::lgamma(static_cast<double>(n1));
}

double lchoose(std::uint32_t n, std::uint32_t k) {
  // n - k + 1 would wrap to a huge count; C(n, k) is 0 there.
  if (k > n) return -std::numeric_limits<double>::infinity();
  const std::uint32_t n1 = n + 1u;
  const std::uint32_t k1 = k + 1u;
  // After the k > n check n - k cannot wrap; n = 5, k = 2 gives ln 120 - ln 2 - ln 6 = ln 10.
  const std::uint32_t nk1 = n - k + 1u;
  return std::lgamma(static_cast<double>(n1)) - std::lgamma(static_cast<double>(k1)) -
         std::lgamma(static_cast<double>(nk1));
}

double log_factorial(std::uint32_t n) {
  double sum = 0.0;
  for (double c = n; c > 0; c -= 1.0) sum += std::log(c);
  return sum;
}

std::uint32_t number_digits(std::uint32_t a) {
  std::uint32_t digits = 0;
  for (; a > 0; a /= 10u) ++digits;
  return digits;
}

std::vector<std::uint32_t> bounds(std::uint32_t n, std::uint32_t total) {
  std::vector<std::uint32_t> points{0u};
  if (n == 0) return points;
  const std::uint32_t q = total / n;
  const std::uint32_t r = total % n;
  points.reserve(static_cast<std::size_t>(n) + 1);
  for (std::uint32_t i = 1; i <= n; ++i) {
    std::uint32_t next = points.back() + q;
    if (i == n) next += r;
    points.push_back(next);
  }
  return points;
}

std::vector<std::vector<std::uint32_t>> getAllSubsets(std::vector<std::uint32_t> s) {
  std::vector<std::vector<std::uint32_t>> subsets(1);
  for (const std::uint32_t item : s) {
    // count is fixed before the copies are pushed, so each item doubles the list once: {7, 9}
    // gives {}, {7}, {9}, {7, 9}.
    const std::size_t count = subsets.size();
    subsets.reserve(2 * count);
    for (std::size_t t = 0; t < count; ++t) {
      subsets.push_back(subsets[t]);
      subsets.back().push_back(item);
    }
  }
  return subsets;
}

arma::Col<double> pow_vec(const arma::Col<double>* x, const arma::Col<double>* p) {
  arma::Col<double> y(x->n_elem, arma::fill::zeros);
  for (arma::uword i = 0; i < x->n_elem; ++i) y(i) = std::pow((*x)(i), (*p)(i));
  return y;
}

arma::Col<double> sum_by(const arma::Col<double>* x, const arma::Col<std::uint32_t>* g) {
  // The free max() carries the message callers expect for an empty g; take it first.
  const std::uint32_t m = arma::max(*g);
  if (g->n_elem < x->n_elem) {
    throw std::invalid_argument("sum_by: " + std::to_string(g->n_elem) + " group ids for " +
                                std::to_string(x->n_elem) + " values");
  }
  arma::Col<double> s(static_cast<std::uint32_t>(m + 1u), arma::fill::zeros);
  // Each value goes to its id's slot: x = {1, 2, 3}, g = {2, 0, 2} gives s = {2, 0, 4}.
  for (arma::uword i = 0; i < x->n_elem; ++i) s((*g)(i)) += (*x)(i);
  return s;
}

arma::Mat<double> Cholesky(const arma::Mat<double>* A) {
  const arma::uword n = A->n_rows;
  arma::Mat<double> L(n, n, arma::fill::zeros);
  for (arma::uword i = 0; i < n; ++i) {
    for (arma::uword j = 0; j <= i; ++j) {
      double sum = 0.0;
      for (arma::uword k = 0; k < j; ++k) sum += L(i, k) * L(j, k);
      if (j == i) {
        L(i, i) = std::sqrt((*A)(i, i) - sum);
      } else {
        L(i, j) = ((*A)(i, j) - sum) / L(j, j);
      }
    }
  }
  return L;
}

arma::Col<double> forward_sub(const arma::Mat<double>* L, const arma::Col<double>* b) {
  const arma::uword n = L->n_cols;
  arma::Col<double> y(n, arma::fill::zeros);
  for (arma::uword e = 0; e < n; ++e) {
    double sum = 0.0;
    for (arma::uword m = 0; m < e; ++m) sum += (*L)(e, m) * y(m);
    y(e) = ((*b)(e) - sum) / (*L)(e, e);
  }
  return y;
}

arma::Col<double> back_sub(const arma::Mat<double>* U, const arma::Col<double>* y) {
  const arma::uword n = U->n_cols;
  arma::Col<double> x(n, arma::fill::zeros);
  for (arma::uword c = n; c-- > 0;) {
    double sum = 0.0;
    for (arma::uword j = c + 1; j < n; ++j) sum += (*U)(c, j) * x(j);
    x(c) = ((*y)(c) - sum) / (*U)(c, c);
  }
  return x;
}

arma::Col<double> solve0(const arma::Mat<double>* A, const arma::Col<double>* b) {
  const arma::Mat<double> L = Cholesky(A);
  const arma::Col<double> y = forward_sub(&L, b);
  // The transpose is upper triangular, so back_sub solves L^T x = y, and with L y = b this gives A
  // x = b.
  const arma::Mat<double> Lt = L.t();
  return back_sub(&Lt, &y);
}

int rand11() {
  std::random_device device("default");
  std::mt19937 engine(device());
  return std::uniform_int_distribution<int>(0, 32767)(engine);
}
