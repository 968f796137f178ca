// The log fractional Bayes factor of one move of the regression model search: two Gaussian
// linear models, written as 0/1 vectors over a list of candidate edges (source node ->
// target node), that differ in one edge. The model holding the edge gets a non-local moment
// prior of order h on its coefficient. Nodes are regressed on their parents without an
// intercept, from the cross-product matrix YtY alone.
// No entry point calls solve_linear.
#ifndef QUORVEX_REGRESSION_FBF_H
#define QUORVEX_REGRESSION_FBF_H

#include <cmath>
#include <cstdint>
#include <limits>

#include "util/arma.h"

/// Adds the term x to acc, the log of a running sum of exponentials. A NaN term leaves acc
/// as it is, a term more than ln(DBL_MIN) below acc is dropped, and acc = -inf takes x.
inline double log_add_exp(double acc, double x) {
  const double hi = x > acc ? x : acc;
  const double lo = x > acc ? acc : x;
  const double d = lo - hi;
  // Written as comparisons so that a NaN difference (inf - inf, NaN terms) adds nothing.
  if (d >= -708.3964185322641 && std::abs(d) <= std::numeric_limits<double>::max()) {
    return hi + std::log1p(std::exp(d));
  }
  return hi;
}

/// An index held as a double, truncated to 64 bits. Values with no such index (negative,
/// NaN, too large) give the largest index, so that a checked access reports them.
inline arma::uword index_from_double(double x) {
  if (!(x >= 0.0 && x < 18446744073709551616.0)) return std::numeric_limits<arma::uword>::max();
  return static_cast<arma::uword>(x);
}

/// One term of the moment-prior sum: i ln y + lf(2h) - lf(i) + (2h - 2i) ln|x| - lf(2h - 2i),
/// lf(v) being ln(m!) for m = v truncated to 32 bits, and (2h - 2i) ln|x| taken as 0 when
/// 2h - 2i is 0, x = 0 included. h and i finite.
double log_H_h_i(double x, double y, double h, double i);

/// Element (r, c) = M(rows[r], cols[c]), the indices truncated to 64 bits; an index outside M
/// throws "Mat::operator(): index out of bounds".
arma::Mat<double> sub_mat(const arma::Mat<double>* M, arma::Col<double> rows,
                          arma::Col<double> cols);

/// x with A x = b by Armadillo's default solve ("solve(): solution not found" on failure).
arma::Col<double> solve_linear(const arma::Mat<double>* A, const arma::Col<double>* b);

/// Below this reciprocal condition number a cross-product or correlation matrix counts as
/// singular: its regressors are, to the precision of the data, linearly dependent.
constexpr double singular_rcond = 1e-12;

/// True when A has a value that is not finite or its reciprocal condition number is below
/// singular_rcond.
bool singular_design(const arma::Mat<double>& A);

/// True when every finite value of x is the same. Its correlations are then rounding noise
/// (a mean that is off by an ulp leaves deviations of 1e-16), not NaN as they should be.
bool is_constant(const arma::vec& x);

/// log m(Ga) - log m(Gb), Ga and Gb differing in edge number `edge` (a row of the E x 2
/// matrix `edges`: source node, target node). adds_edge == 1 says Ga holds the edge, any
/// other value Gb; only that model is read. n observations, prior order h. When the model
/// holding the edge has a singular design (singular_design of its parents' block of YtY)
/// it is impossible: the result is -inf when that model is Ga and +inf when it is Gb.
/// A residual sum below singular_rcond times YtY(t, t), zero or negative by rounding
/// included, is an exact fit and is scored with that residual sum: an exact model beats
/// every inexact one, and an extra term beside an exact fit loses.
/// Any other result that is not finite (negative h, ...) is 0. Armadillo's checks throw
/// their own texts: a missing edge row or column, a node outside YtY, a model vector of the
/// wrong length, a model that does not hold the edge exactly once among the parents of the
/// target ("conv_to(): given object doesn't have exactly one element"), a failed solve.
double log_FBF_Ga_Gb(const arma::Col<double>* Ga, const arma::Col<double>* Gb, std::uint32_t edge,
                     const arma::Mat<double>* edges, const arma::Mat<double>* YtY,
                     std::uint32_t adds_edge, double n, double h);

#endif
