// Joint choice among the candidates that survived the screening: the model search scores
// every subset of regressor columns and target lags it visits, the candidates likely to
// belong to the model (inclusion probability at least 0.5, at most n^0.25 of them) are
// kept, and the kept model is fitted.
#ifndef QUORVEX_REGRESSION_MULTIVARIATE_SELECTION_H
#define QUORVEX_REGRESSION_MULTIVARIATE_SELECTION_H

#include <string>

#include "regression/records.h"
#include "regression/reg.h"
#include "util/arma.h"

/// Selects among the columns `cols` of *data and the target lags `lags`, then fits by
/// `loss`. A 1 x 4 field:
///   0  kept columns, in the order of cols     1  kept lags, in the order of lags
///   2  coefficients: columns, lags, then the intercept when intercept && allow_intercept
///   3  residuals, one per row of *data
/// With no candidate to fit the residuals are the target minus the mean of its finite
/// values, and that mean is the one coefficient when an intercept is allowed; a data matrix
/// of the target alone and no lags gives the target itself and no coefficient. Failures of
/// data_preparation, FBF_RS and reg pass through, as do Armadillo's index checks (a column
/// outside *data) and as_scalar on a target without a finite value. Two or more candidates
/// left to search on fewer than 2h + 3 complete rows (5; 7 beyond 50 candidates) throw
/// std::invalid_argument giving both counts.
arma::field<arma::vec> model_multivariate_selection(arma::mat* data, index_col* cols,
                                                    index_col* lags, regression_loss loss,
                                                    bool intercept, bool allow_intercept);

#endif
