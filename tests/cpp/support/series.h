// Series for the regression tests: reproducible noise, and comparison with missing values.
#ifndef QUORVEX_TESTS_SERIES_H
#define QUORVEX_TESTS_SERIES_H

#include <cstdint>

#include "util/arma.h"

/// n standard normal values from std::mt19937(seed).
arma::vec normals(std::uint32_t seed, arma::uword n);

/// Equal within tol where finite, and missing in the same rows.
bool same_series(const arma::vec& a, const arma::vec& b, double tol);

#endif
