// One linear regression on a lagged design: least squares by the normal equations, or the
// least-absolute-error fit that the differential-evolution minimiser finds from the
// least-squares start. No implicit intercept: a caller wanting one appends a column of
// ones to design and complete.
#ifndef QUORVEX_REGRESSION_REG_H
#define QUORVEX_REGRESSION_REG_H

#include <string>

#include "regression/records.h"
#include "util/arma.h"

/// What the fit minimises.
enum regression_loss : int {
  loss_least_squares = 0,
  loss_least_absolute = 1,
};

/// The loss a caller names: "MAE" (exactly) is least absolute error, any other text least
/// squares.
regression_loss loss_of_text(const std::string& loss);

/// Coefficients from the complete rows (column 0 on columns 1..), then predictions and
/// residuals for every row of the design. Failures are Armadillo's: "Mat::col(): index out
/// of bounds" for a complete matrix without columns, "Mat::cols(): indices out of bounds or
/// incorrectly used" with one column, and the size checks; a least-squares system that
/// cannot be solved (sums of squares that are not finite) is std::invalid_argument.
/// Polls the stop hook once per generation of the minimiser.
str_output_reg reg(str_input* input, regression_loss loss);

/// The mean absolute residual of coefficients b over the complete rows of the str_input
/// behind data: coefficient j multiplies column j + 1, column 0 is the target. 0 without
/// rows. grad is not used. Throws std::out_of_range "Mat::operator(): index out of bounds"
/// when there are rows and b has as many elements as complete has columns, or more.
double f_loss_function(const arma::Col<double>& b, arma::Col<double>* grad, void* data);

#endif
