// Records that the regression code passes from function to function, the model
// description shared with the R host, and the two small functions every stage uses: the
// lagged design of a data matrix and the fit measures of a prediction.
//
// A data matrix has one row per period, column 0 the target and columns 1, 2, ... the
// candidate regressors. Any non-finite value is missing.
#ifndef QUORVEX_REGRESSION_RECORDS_H
#define QUORVEX_REGRESSION_RECORDS_H

#include <cstdint>
#include <map>
#include <string>

#include "util/arma.h"

/// Column indices and lags: unsigned 32-bit.
using index_col = arma::Col<std::uint32_t>;

/// A lagged design with its complete rows.
struct str_input {
  arma::mat design;       // the data matrix, then one column per target lag; every row
  arma::mat complete;     // the rows of design without a missing value, in order
  arma::mat correlation;  // cor(complete), columns as variables; empty for no row
  std::uint32_t n = 0;    // rows of complete
  std::uint32_t p = 0;    // columns of complete
};

/// A fitted regression. X and y are the columns 1.. and 0 of the complete rows.
struct str_output_reg {
  arma::vec y_train;       // y
  arma::vec pred_all;      // columns 1.. of design times beta, every row (NaN where missing)
  arma::vec resid_all;     // column 0 of design minus pred_all
  arma::vec fitted_train;  // X beta
  arma::vec resid_train;   // y minus fitted_train
  arma::vec beta;          // one coefficient per column of X
};

/// What the univariate screening keeps.
struct str_out_uni_select {
  index_col cols;          // regressor columns of the data matrix (1 is the first), ascending
  index_col lags;          // target lags, ascending
  arma::vec cols_score;    // score of each kept column
  arma::vec lags_score;    // score of each kept lag
  std::uint32_t n_diff = 0;  // differencings of the target: 0, 1 or 2
};

/// A fitted model as the selection, the forecaster, the driver and the R host exchange it:
/// 1 x 6 vectors of doubles, indices and lags held as whole numbers.
using model_spec = arma::field<arma::vec>;

/// The elements of a model_spec.
enum model_spec_element : arma::uword {
  spec_cols = 0,         // regressor columns (1 is the first regressor)
  spec_lags = 1,         // target lags
  spec_coef = 2,         // one per column, then one per lag, then the intercept if any
  spec_resid_lags = 3,   // lags of the stage-1 residual series
  spec_resid_coef = 4,   // one per residual lag; never an intercept
  spec_n_diff = 5,       // one element: differencings of the target
};

/// What the prediction driver returns. A prediction table has one row per row of the
/// data matrix: observed target, point forecast, lower bound, median, upper bound. A
/// direction that does not run leaves its three fields empty.
struct str_output {
  arma::mat pred_final;
  arma::vec perf_final;  // "L", then "L_adj"
  arma::mat pred_fwd;
  model_spec model_fwd;
  arma::vec perf_fwd;
  arma::mat pred_bwd;    // in the row order of the data matrix
  model_spec model_bwd;
  arma::vec perf_bwd;
};

/// The data matrix joined with one column per lag, in the order of `lags` (a lag may
/// repeat; 0 copies the target); lag column of lag l holds y(t - l), NaN for t < l.
/// `complete` keeps the rows whose row sum is finite, so a row whose values add up beyond
/// a double's range drops out too. Armadillo throws std::out_of_range "shift(): shift
/// amount out of bounds" for a lag not below the number of rows, and "Mat::col(): index
/// out of bounds" when lags are asked of a matrix without columns.
str_input data_preparation(arma::mat* data, index_col lags);

/// y shifted down by l rows, its first l values NaN: the lag-l column of a design.
/// Armadillo throws std::out_of_range "shift(): shift amount out of bounds" for l not
/// below the length of y.
arma::vec lag_column(const arma::vec& y, std::uint32_t l);

/// "L" = 1 - r and "L_adj" = 1 - r (m - 1) / (m - k - 1), with r the sum of |y - yhat|
/// over the sum of |y - mean(y)| over the m rows where y - yhat is finite, and k the
/// number of fitted terms. A constant target or m <= k + 1 give infinities or NaN, not
/// errors. Armadillo throws std::logic_error for lengths that differ and "mean(): object
/// has no elements" when no row is kept.
std::map<std::string, double> performances(arma::vec y, arma::vec yhat, std::uint32_t k);

#endif
