// The prediction driver: a data matrix predicted forward in time, backward (rows reversed,
// later observations explaining earlier ones) or both, the two then combined.
#ifndef QUORVEX_REGRESSION_REGPRED_H
#define QUORVEX_REGRESSION_REGPRED_H

#include <cstdint>
#include <string>
#include <vector>

#include "regression/records.h"
#include "util/arma.h"

/// Throws std::invalid_argument naming the setting:
/// - a direction other than "->", "<-" and "<->";
/// - nsim 0 where the intervals are needed: selected models, or given ones that difference
///   (only given, undifferenced models can do with point forecasts alone);
/// - with models_given, fewer than two models, or a model of a running direction whose
///   differencing count is not 0, 1 or 2.
void check_regpred_input(const std::string& direction, std::uint32_t nsim, bool models_given,
                         const std::vector<model_spec>& models);

/// [L, L_adj] of the observed column against the median column of `pred`, for a model
/// with k fitted terms.
arma::vec table_measures(const arma::mat& pred, std::uint32_t k);

/// Runs the directions `direction` asks for on `X` (its target column is worked on and
/// restored). `models` holds the forward and the backward model, read with models_given.
/// Prints progress lines through printA when verbose. Throws check_regpred_input's
/// exceptions before any work, then those of the directions.
str_output regpred_cpp(arma::mat* X, double min_lag, double max_lag, double alpha,
                       std::uint32_t nsim, bool verbose, std::string direction, std::string loss,
                       bool models_given, bool intercept, bool diff_flag,
                       std::vector<model_spec> models);

#endif
