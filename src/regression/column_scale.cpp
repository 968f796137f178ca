/*
 * Finds a power-of-2 exponent for each data column, scales the columns by it, and converts a model
 * fitted on the scaled data back to the data's own units. Callers pass the same exponents vector
 * through column_exponents, scale_columns and unscale_model, with column 0 as the target.
 */
#include "regression/column_scale.h"

#include <cmath>
#include <limits>

std::vector<int> column_exponents(const arma::mat& data) {
  std::vector<int> exponents(data.n_cols, 0);
  for (arma::uword j = 0; j < data.n_cols; ++j) {
    const double largest = largest_size(data.col(j));
    if (largest == 0) continue;
    int e = 0;
    // e - 1 is the floor of log2(largest): 3 gives 0.75 * 2^2, so 1, inside the window and left at
    // 0; 2^150 gives 0.5 * 2^151, so 150, scaling that column's largest value to 1.
    std::frexp(largest, &e);  // largest = m 2^e, m in [0.5, 1)
    if (e - 1 >= -column_scale_window && e - 1 <= column_scale_window) continue;
    exponents[j] = e - 1;
  }
  return exponents;
}

bool any_scaled(const std::vector<int>& exponents) {
  for (const int e : exponents) {
    if (e != 0) return true;
  }
  return false;
}

arma::mat scale_columns(const arma::mat& data, const std::vector<int>& exponents) {
  arma::mat out = data;
  for (arma::uword j = 0; j < out.n_cols; ++j) {
    if (exponents[j] == 0) continue;
    for (double& v : out.col(j)) v = std::ldexp(v, -exponents[j]);
  }
  return out;
}

int coefficient_shift(const model_spec& model, const std::vector<int>& exponents,
                      const model_term& term) {
  switch (term.kind) {
    case model_term::column:
      // Target scaled by 2^-e[0] and regressor by 2^-e[c] make the original coefficient the scaled
      // one times 2^(e[0] - e[c]).
      return exponents[0] - exponents[static_cast<arma::uword>(model(0, spec_cols)[term.index])];
    case model_term::intercept:
      return exponents[0];
    default:
      return 0;
  }
}

std::optional<model_term> unscale_model(model_spec& model, const std::vector<int>& exponents,
                                        bool intercept) {
  arma::vec coef = model(0, spec_coef);
  for (const model_term& term : model_terms(model, intercept)) {
    if (term.kind != model_term::column && term.kind != model_term::intercept) continue;
    const double scaled = coef[term.index];
    const double c = std::ldexp(scaled, coefficient_shift(model, exponents, term));
    // The coefficients are written back only after the loop, so an early return leaves the model
    // untouched.
    if (scaled != 0 && !(std::isfinite(c) && std::fabs(c) >= std::numeric_limits<double>::min())) {
      return term;
    }
    coef[term.index] = c;
  }
  model(0, spec_coef) = coef;
  return std::nullopt;
}
