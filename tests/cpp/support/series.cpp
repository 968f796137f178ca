/*
 * Test helpers for numeric series: reproducible standard normal noise from a seed, and a
 * comparison in which non-finite entries count as missing.
 */
#include "support/series.h"

#include <cmath>
#include <random>

arma::vec normals(std::uint32_t seed, arma::uword n) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> normal(0.0, 1.0);
  arma::vec v(n);
  for (double& x : v) x = normal(rng);
  return v;
}

bool same_series(const arma::vec& a, const arma::vec& b, double tol) {
  if (a.n_elem != b.n_elem) return false;
  for (arma::uword i = 0; i < a.n_elem; ++i) {
    // A non-finite entry on one side only fails; two non-finite entries match whatever their
    // values are.
    if (std::isfinite(a[i]) != std::isfinite(b[i])) return false;
    if (std::isfinite(a[i]) && std::abs(a[i] - b[i]) > tol) return false;
  }
  return true;
}
