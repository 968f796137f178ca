// Columns of a data matrix brought by powers of 2 to sizes where the selection's sums of
// squares neither overflow nor underflow. Scaling by a power of 2 is exact, so the scaled
// arithmetic is the original's, and the model converts back without rounding.
#ifndef QUORVEX_REGRESSION_COLUMN_SCALE_H
#define QUORVEX_REGRESSION_COLUMN_SCALE_H

#include <optional>
#include <vector>

#include "regression/forecaster.h"
#include "regression/records.h"
#include "util/arma.h"

/// Columns whose largest finite value in size lies in [2^-100, 2^100] are left as they
/// are: there the sums of squares and their products stay in range.
constexpr int column_scale_window = 100;

/// Per column j, the exponent e[j] such that column j times 2^-e[j] has its largest finite
/// value in size in [1, 2); 0 for a column inside the window or without a finite value
/// other than 0.
std::vector<int> column_exponents(const arma::mat& data);

/// True when some exponent is not 0.
bool any_scaled(const std::vector<int>& exponents);

/// Column j times 2^-e[j].
arma::mat scale_columns(const arma::mat& data, const std::vector<int>& exponents);

/// The power of 2 that takes `term`'s coefficient from the scaled data to the data's own
/// units: e[0] - e[column] for a column, e[0] for the intercept, 0 for the lags.
int coefficient_shift(const model_spec& model, const std::vector<int>& exponents,
                      const model_term& term);

/// `model`, found on data scaled by `exponents`, in the data's own units: a column's
/// coefficient times 2^(e[0] - e[column]), the intercept (with `intercept`) times 2^e[0];
/// the coefficients of target lags and residual lags relate the target to itself and stay.
/// Returns the first term whose coefficient, not 0 when scaled, leaves the normal doubles
/// (infinite, or below 2.2e-308 in size); the model is then left as it was.
std::optional<model_term> unscale_model(model_spec& model, const std::vector<int>& exponents,
                                        bool intercept);

#endif
