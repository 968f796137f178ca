// The prediction driver: a data matrix predicted forward in time, backward (rows reversed,
// later observations explaining earlier ones) or both, the two then combined.
#ifndef QUORVEX_REGRESSION_REGPRED_H
#define QUORVEX_REGRESSION_REGPRED_H

#include <cstdint>
#include <string>
#include <vector>

#include "regression/records.h"
#include "regression/reg.h"
#include "util/arma.h"

/// The directions a prediction runs in.
enum regpred_direction : int {
  direction_forward = 0,   // "->"
  direction_backward = 1,  // "<-"
  direction_both = 2,      // "<->"
};

/// "->", "<-" or "<->"; any other text throws std::invalid_argument naming it.
regpred_direction direction_of_text(const std::string& direction);

/// min_lag, max_lag and nsim as whole numbers (a fraction dropped toward zero).
struct str_regpred_sizes {
  double min_lag = 0;
  double max_lag = 0;
  std::uint32_t nsim = 0;
};

/// The scalar settings as the caller hands them over. Throws std::invalid_argument naming
/// the argument and its value: NA, NaN or infinite values; min_lag below 0, max_lag below
/// -1 (-1 asks for the automatic bound), nsim below 0, any of them 2^32 or more; alpha
/// outside (0, 1).
/// `shown` spells a NaN value in those messages (the host tells NA from NaN); without it
/// "NA or NaN".
str_regpred_sizes check_regpred_scalars(double min_lag, double max_lag, double alpha,
                                        double nsim, std::string (*shown)(double) = nullptr);

/// The range that the largest value in size of a target must lie in for a model to be
/// selected: its forecasts and intervals are computed in the target's units.
constexpr double selected_target_smallest = 1e-300;
constexpr double selected_target_largest = 1e300;

/// Throws std::invalid_argument naming X's column (by `names` where it has one) for data
/// that cannot be predicted: fewer than 3 rows or no column, an infinite value (naming its
/// row too); and, when a model is to be selected, a target with fewer than 3 observed
/// values, a target whose largest value in size lies outside selected_target_smallest to
/// selected_target_largest, a constant target, or a regressor column without an observed
/// value.
void check_regpred_data(const arma::mat& X, bool models_given,
                        const std::vector<std::string>* names = nullptr);

/// Throws std::invalid_argument naming the setting:
/// - nsim 0 where the intervals are needed: selected models, or given ones that difference
///   (only given, undifferenced models can do with point forecasts alone);
/// - with models_given, fewer than two models, or a model of a running direction whose
///   differencing count is not 0, 1 or 2.
void check_regpred_input(regpred_direction direction, std::uint32_t nsim, bool models_given,
                         const std::vector<model_spec>& models);

/// [L, L_adj] of the observed column against the median column of `pred`, for a model
/// with k fitted terms.
arma::vec table_measures(const arma::mat& pred, std::uint32_t k);

/// Runs the directions `direction` asks for on `X` (its target column is worked on and
/// restored). `models` holds the forward and the backward model, read with models_given;
/// `names`, when given, X's column names for messages. With both directions, each column of
/// the final table from the point forecast on is the mean of the two where both forecast a
/// row, and the one direction's where only it does. Prints progress lines through printA
/// when verbose. Throws check_regpred_input's and check_regpred_data's exceptions before any
/// work, then those of the directions, and a std::invalid_argument naming the direction
/// whose model forecasts no observed row from observed values only (no one-step error to
/// draw its intervals from) or whose recursion overflows.
str_output regpred_cpp(arma::mat* X, double min_lag, double max_lag, double alpha,
                       std::uint32_t nsim, bool verbose, regpred_direction direction,
                       regression_loss loss, bool models_given, bool intercept, bool diff_flag,
                       std::vector<model_spec> models,
                       const std::vector<std::string>* names = nullptr);

#endif
