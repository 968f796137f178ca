// One direction of a prediction: a given model, or one selected in two stages (regressor
// columns and target lags, then lags of what they leave over), and the predictions of
// every row with bootstrap intervals, in the units of the undifferenced target.
#ifndef QUORVEX_REGRESSION_SELECTION_PREDICTION_H
#define QUORVEX_REGRESSION_SELECTION_PREDICTION_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "regression/records.h"
#include "regression/reg.h"
#include "util/arma.h"

struct str_out_selection {
  model_spec model;  // the selected model; six empty vectors with a given model
  arma::mat pred;    // observed target, point forecast, lower bound, median, upper bound
  // Set when a forecast made from finite values leaves the range of a double (the row of
  // `data`); model and pred are then incomplete.
  std::optional<arma::uword> overflow_row;
  // Set when no row's forecast, read from observed values only, meets an observed target:
  // there is no one-step error to draw the intervals from; model and pred are incomplete.
  bool no_one_step_error = false;
};

/// Throws std::invalid_argument when a given model's differencing count is not 0, 1 or 2
/// (it must be one whole number); Armadillo's errors when it does not hold one value.
std::uint32_t given_differencing(const model_spec& model);

/// Replaces column 0 of `data` by its differences `times` times: row t becomes row t minus
/// row t - 1, row 0 NaN.
void difference_target(arma::mat* data, std::uint32_t times);

/// Turns the point forecasts (column 1) of `pred`, made on a target differenced d times (1
/// or 2), back into the units of `y0`, the target before differencing; column 0 becomes y0
/// and the first d rows of the other columns NaN. The interval columns come rebuilt from the
/// simulated paths (sarimax_pred's `levels`).
void undifference(arma::mat& pred, const arma::vec& y0, std::uint32_t d);

/// How messages name column j (0-based) of the data matrix: "column 3 ('x3')" counting
/// from 1 as R does, the name only when `names` holds one.
std::string column_label(arma::uword j, const std::vector<std::string>* names);

/// The prediction of one direction. The target column of `data` is differenced while the
/// call runs and restored before it returns, also when it fails. Throws the exceptions of
/// the screening, the selection and the forecaster, and given_differencing's; a
/// std::invalid_argument when the screened candidates leave the joint selection too few
/// complete rows (naming the candidate that costs the most rows, by `names` for a column).
/// A model is selected and forecast on the columns scaled by column_exponents (the table
/// and the model come back in X's units); a selected coefficient that X's units cannot
/// hold is a std::invalid_argument naming its column.
str_out_selection model_selection_prediction(arma::mat* data, double min_lag, double max_lag,
                                             arma::vec P, std::uint32_t nsim, regression_loss loss,
                                             bool models_given, bool intercept, bool diff_flag,
                                             model_spec model_given,
                                             const std::vector<std::string>* names = nullptr);

#endif
