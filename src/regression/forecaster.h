// One-step-ahead forecasts of a fitted lagged regression over every row of a data matrix,
// with bootstrap intervals. Missing targets are replaced by their own forecasts when later
// rows need them as lagged values, so a gap of any length is filled from the values before.
#ifndef QUORVEX_REGRESSION_FORECASTER_H
#define QUORVEX_REGRESSION_FORECASTER_H

#include <cstdint>
#include <optional>
#include <vector>

#include "regression/records.h"
#include "util/arma.h"

/// What one forecaster run returns. The caller reads `path` of mode 0 and `pred` of mode 1.
struct str_out_sarimax {
  arma::mat pred;      // mode 1: observed target, M(., 0), then one column per level of P
  arma::mat path;      // n x 1: the point forecasts (mode 0), the last simulation (mode 1)
  double L = 0.0;      // "L" of performances(target, path); 0 for a given model
  double L_adj = 0.0;  // "L_adj" of the same call
  // The first row whose forecast, made from finite values (regressors and target lags),
  // is not finite or beyond half the largest double in size, in any pass: a recursion
  // that overflows.
  std::optional<arma::uword> overflow_row;
  // Mode 0: the errors target - path of the rows whose forecast read observed values only,
  // in row order; mode 1 draws from the same rows' errors against M.
  arma::vec one_step_errors;
};

/// The undifferenced target and how many times it was differenced (0, 1 or 2), for mode 1
/// to turn each simulated path back into the target's units before taking its quantiles.
struct level_rebuild {
  const arma::vec* y0;
  std::uint32_t d;
};

/// Forecasts every row of `data` (column 0 the target) with the model `spec`: the regressor
/// columns at the same row, the target lags (a missing target read as its forecast) and the
/// residual lags of the one-step errors. Rows before the largest lag + 1 get none. Where the
/// residual cannot be computed (the target or a regressor missing), the error passed on is
/// the residual part of the row's forecast (the residual lags times the errors before it),
/// plus the drawn error in mode 1, so that the model's residual persists through a gap as
/// it would between observed rows.
///
/// mode false: point forecasts, one pass; M, P and nsim are not read.
///
/// mode true: nsim passes, each adding to every forecast an error drawn from the finite
/// values of target - M(., 0) at the rows whose forecast read observed values only (the
/// row's target and regressors, every target lag, and every residual its residual lags
/// read), one draw per row from the first forecast row on; `pred` then holds the quantiles
/// (Armadillo's type 5) of the nsim values of each row at the levels P. With `levels` of a
/// differenced target, each pass is first rebuilt into the target's units (observed levels
/// where the target is observed, the pass's own rebuilt values where not; rows before d
/// NaN), so the quantiles are those of the rebuilt paths (on a row whose paths all start
/// from observed levels, the differenced quantiles shifted by them, as they were always
/// computed); columns 0 and 1 stay as they are.
/// Armadillo refuses NaN in quantile(); a row holding NaN, as every row without a forecast
/// does, gets for a level below 0.5/nsim (above 1 - 0.5/nsim) the smallest (largest) of its
/// numbers, +inf (-inf) when it has none, and NaN at the levels between. Levels below 0 and
/// above 1 give -inf and +inf. nsim 0 runs no pass: a two-column `pred`, a NaN `path` and
/// NaN fit measures.
///
/// The engine is local and seeded with 1234567 at every call, so equal arguments give equal
/// results. Lags and columns are read from spec by truncation to 32 bits; a non-finite one
/// reads as 4294967295. Polls the stop hook once per pass.
///
/// Failures, all Armadillo's: "field::operator(): index out of bounds" for a spec of fewer
/// than five elements; "Col::rows(): indices out of bounds or incorrectly used" for fewer
/// coefficients than target lags; "as_scalar(): incompatible dimensions" for a number of
/// regressor coefficients that is neither 0 nor that of the columns; "Mat::elem(): index out
/// of bounds" for a column beyond the data; in mode 1 "Mat::col(): index out of bounds" for M
/// without columns, the "subtraction" size check for M of another row count, "Mat::operator():
/// index out of bounds" for no one-step error to draw, "quantile(): detected NaN" for a NaN
/// level; "mean(): object has no elements" (performances) when no row has both a finite
/// target and a finite forecast. A std::length_error names nsim when the nsim x n simulated
/// values cannot fit in memory.
str_out_sarimax sarimax_pred(arma::mat* data, bool mode, arma::mat M, arma::vec P, std::uint32_t nsim,
                             bool models_given, bool intercept, model_spec spec,
                             const level_rebuild* levels = nullptr);

/// One coefficient of a model_spec and the term it multiplies.
struct model_term {
  enum kind_t { column, lag, intercept, residual_lag };
  kind_t kind;
  arma::uword index;  // in element 2 (columns, lags, intercept) or element 4 (residual lags)
};

/// The coefficients of `spec` in the order of elements 2 and 4: columns, lags, the
/// intercept (with `intercept`), residual lags. The lengths must agree as the forecaster
/// reads them (one coefficient per column and lag, one per residual lag).
std::vector<model_term> model_terms(const model_spec& spec, bool intercept);

/// The coefficient of `term` in `spec`.
double term_coefficient(const model_spec& spec, const model_term& term);

/// The largest finite value of `values` in size, 0 when there is none.
double largest_size(const arma::vec& values);

/// A term whose products leave the range the forecaster can work in, and the largest of
/// the values it multiplies, in size.
struct str_overflow {
  model_term term;
  double value;
};

/// The first term of `spec` (model_terms order) whose coefficient times one of its values
/// is beyond half the largest double in size, or none. At that size a forecast and a
/// resampled error of its size, or the two directions' forecasts, add up past the largest
/// double. Columns read `data`, target lags its column 0 (the target as the model sees it,
/// differenced when it says so), residual lags the stage-1 residuals y - x - r of the rows
/// where these are finite; the intercept multiplies 1. Missing values are passed over.
std::optional<str_overflow> overflowing_term(const arma::mat& data, const model_spec& spec,
                                             bool intercept);

#endif
