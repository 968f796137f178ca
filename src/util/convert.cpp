/*
 * Copies values between Armadillo matrices and fields and nested standard vectors, element by
 * element, so each result holds its own data. The two copies that build Armadillo objects first
 * ask checked_width for the column count, which takes the shape from the first inner container;
 * the copies back to standard vectors take it from n_rows and n_cols.
 */
#include "util/convert.h"

#include <stdexcept>

namespace {

// Callers never pass ragged input; rejecting it beats reading past an inner container.
template <class Outer>
std::size_t checked_width(const Outer& outer, const char* what) {
  if (outer.empty()) throw std::invalid_argument(std::string(what) + ": no inner vectors");
  // The first inner container sets the width: {{1,2,3},{4,5}} throws because the second is
  // shorter, while {{1,2},{3,4,5}} gives width 2 and the callers' loops never read the 5.
  const std::size_t width = outer.front().size();
  for (std::size_t i = 1; i < outer.size(); ++i) {
    if (outer[i].size() < width) {
      throw std::invalid_argument(std::string(what) + ": inner vector " + std::to_string(i) +
                                  " has " + std::to_string(outer[i].size()) +
                                  " elements, the first " + std::to_string(width));
    }
  }
  return width;
}

}  // namespace

std::vector<double> conv_from_vec_double(const std::vector<std::uint32_t>* v) {
  return std::vector<double>(v->begin(), v->end());
}

arma::mat std_vec2_to_arma_mat(const std::vector<std::vector<double>>* v) {
  const std::size_t cols = checked_width(*v, "std_vec2_to_arma_mat");
  arma::mat m(v->size(), cols);
  for (std::size_t i = 0; i < v->size(); ++i) {
    for (std::size_t j = 0; j < cols; ++j) m(i, j) = (*v)[i][j];
  }
  return m;
}

std::vector<std::vector<double>> arma_mat_to_std_vec2(const arma::mat* m) {
  std::vector<std::vector<double>> out(m->n_rows, std::vector<double>(m->n_cols));
  for (arma::uword i = 0; i < m->n_rows; ++i) {
    for (arma::uword j = 0; j < m->n_cols; ++j) out[i][j] = (*m)(i, j);
  }
  return out;
}

std::vector<std::vector<std::vector<double>>> arma_fie_vec_to_std_vec3(
    const arma::field<arma::vec>* f) {
  std::vector<std::vector<std::vector<double>>> out(f->n_rows);
  for (arma::uword i = 0; i < f->n_rows; ++i) {
    // Rows are sized before the loop and each row reserved for n_cols, so push_back never
    // reallocates; a field without rows gives an empty vector.
    out[i].reserve(f->n_cols);
    for (arma::uword j = 0; j < f->n_cols; ++j) {
      out[i].push_back(arma::conv_to<std::vector<double>>::from((*f)(i, j)));
    }
  }
  return out;
}

arma::field<arma::vec> std_vec3_to_arma_fie_vec(
    const std::vector<std::vector<std::vector<double>>>* v) {
  const std::size_t cols = checked_width(*v, "std_vec3_to_arma_fie_vec");
  arma::field<arma::vec> f(v->size(), cols);
  for (std::size_t i = 0; i < v->size(); ++i) {
    for (std::size_t j = 0; j < cols; ++j) f(i, j) = arma::vec((*v)[i][j]);
  }
  return f;
}
