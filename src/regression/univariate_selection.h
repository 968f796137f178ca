// Screening of the candidates of a model one at a time: each regressor column and each
// target lag in a lag window is scored alone against the target, and survives only when
// its score beats most scores of pure-noise regressors. With the target alone, it can
// also difference the target in place to take out a linear trend.
#ifndef QUORVEX_REGRESSION_UNIVARIATE_SELECTION_H
#define QUORVEX_REGRESSION_UNIVARIATE_SELECTION_H

#include "regression/records.h"
#include "util/arma.h"

/// The kept regressor columns and lags of *data (column 0 the target), in ascending
/// order with their scores. max_lag -1 sets the upper lag bound from the longest finite
/// run of the target, 0 asks for no lags. With diff_flag and no regressor column the
/// target column of *data may be differenced in place, up to twice (n_diff); the caller
/// restores it. The noise scores come from an engine seeded 1234567 at every call, so the
/// same data give the same selection. Armadillo's checks throw their own texts: a matrix
/// without columns, a target without a finite value (as_scalar), a lag not below the
/// number of rows (shift). A window with lags and a min_lag that is not finite, and a
/// trending target that differenced would hold fewer than 3 values, are
/// std::invalid_argument. Polls the stop hook once per noise series and per candidate.
str_out_uni_select model_univariate_selection(arma::mat* data, double min_lag, double max_lag,
                                              bool diff_flag);

#endif
