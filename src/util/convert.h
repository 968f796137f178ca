// Copies between Armadillo objects and standard containers. Nothing shares memory with its
// source. Nested inputs must be rectangular enough: an empty outer container, or an inner
// one shorter than the first, throws std::invalid_argument; longer inner ones are cut.
// Only conv_from_vec_double is called (by the reconciliation); no entry point reaches the
// others.
#ifndef QUORVEX_UTIL_CONVERT_H
#define QUORVEX_UTIL_CONVERT_H

#include <cstdint>
#include <string>
#include <vector>

#include "util/arma.h"

/// The same values as doubles.
std::vector<double> conv_from_vec_double(const std::vector<std::uint32_t>* v);

/// One matrix row per inner vector, as many columns as the first inner vector has values.
arma::mat std_vec2_to_arma_mat(const std::vector<std::vector<double>>* v);

/// One inner vector per matrix row; a matrix without rows gives an empty vector.
std::vector<std::vector<double>> arma_mat_to_std_vec2(const arma::mat* m);

/// [i][j] holds the values of field element (i, j).
std::vector<std::vector<std::vector<double>>> arma_fie_vec_to_std_vec3(
    const arma::field<arma::vec>* f);

/// Field element (i, j) = [i][j]; as many rows as v has elements, as many columns as v[0].
arma::field<arma::vec> std_vec3_to_arma_fie_vec(
    const std::vector<std::vector<std::vector<double>>>* v);

#endif
