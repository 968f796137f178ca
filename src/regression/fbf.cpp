#include "regression/fbf.h"

#include <vector>

#include "util/numeric.h"

namespace {

constexpr double pi = 3.141592653589793;
constexpr double ln4 = 1.3862943611198906;
const double inf = std::numeric_limits<double>::infinity();

double lf(double v) { return lfactorial(u32_from_double(v)); }

// Residual sum of t regressed on the nodes `parents`, with sigma = YtY(parents, t) and
// A = YtY(parents, parents); sigma, A and the solution are handed back for the caller.
double residual_sum(const arma::Mat<double>* YtY, const arma::Col<double>& parents, double t,
                    double y, arma::Col<double>& sigma, arma::Mat<double>& A,
                    arma::Col<double>& beta) {
  sigma = arma::conv_to<arma::Col<double>>::from(sub_mat(YtY, parents, arma::Col<double>{t}));
  A = sub_mat(YtY, parents, parents);
  beta = arma::solve(A, sigma);
  return y - arma::as_scalar(sigma.t() * beta);
}

// A residual sum that is a rounding error of the target's own sum y (zero, or even
// negative, where the fit is exact) stands for a fit exact to the precision of the data:
// the best fit there is, not an undefined one. Every such fit gets the same small residual
// sum, so that among exact fits the scores still weigh their numbers of terms.
double exact_or(double rss, double y) {
  const double floor = singular_rcond * y;
  return floor > 0 && rss < floor ? floor : rss;
}

// The fractional-marginal term shared by both models: n (1 - b) / 2 ln(pi b RSS).
double fraction_term(double n, double b, double rss) {
  return n * (1 - b) / 2 * std::log(pi * b * rss);
}

}  // namespace

bool singular_design(const arma::Mat<double>& A) {
  return !A.is_finite() || !(arma::rcond(A) >= singular_rcond);
}

bool is_constant(const arma::vec& x) {
  const arma::vec finite = x.elem(arma::find_finite(x));
  return finite.is_empty() || finite.min() == finite.max();
}

double log_H_h_i(double x, double y, double h, double i) {
  // x^0 is 1 for x = 0 too: the last term of the sum stays finite for a coefficient of 0,
  // which an extra term beside an exact fit has.
  const double power = 2 * h - 2 * i;
  const double log_power = power == 0 ? 0.0 : power * std::log(std::abs(x));
  return i * std::log(y) + lf(2 * h) - lf(i) + log_power - lf(2 * h - 2 * i);
}

arma::Mat<double> sub_mat(const arma::Mat<double>* M, arma::Col<double> rows,
                          arma::Col<double> cols) {
  const std::uint32_t n_rows = static_cast<std::uint32_t>(rows.n_elem);
  const std::uint32_t n_cols = static_cast<std::uint32_t>(cols.n_elem);
  arma::Mat<double> out(n_rows, n_cols);
  for (std::uint32_t c = 0; c < n_cols; ++c) {
    const arma::uword mc = index_from_double(cols[c]);
    for (std::uint32_t r = 0; r < n_rows; ++r) out.at(r, c) = (*M)(index_from_double(rows[r]), mc);
  }
  return out;
}

arma::Col<double> solve_linear(const arma::Mat<double>* A, const arma::Col<double>* b) {
  return arma::solve(*A, *b);
}

double log_FBF_Ga_Gb(const arma::Col<double>* Ga, const arma::Col<double>* Gb, std::uint32_t edge,
                     const arma::Mat<double>* edges, const arma::Mat<double>* YtY,
                     std::uint32_t adds_edge, double n, double h) {
  (void)edges->row(edge);  // Armadillo's own check of the row, before the columns
  const arma::subview_col<double> source = edges->col(0);
  const arma::subview_col<double> target = edges->col(1);
  const double s = u32_from_double(source[edge]);
  const double t = u32_from_double(target[edge]);

  const arma::Col<double>& with_edge = adds_edge == 1 ? *Ga : *Gb;
  // Source + 1 where the model holds the edge, 0 where it does not.
  const arma::Col<double> held = (source + 1) % with_edge;
  std::vector<double> pa_all, pa_less;
  for (arma::uword r = 0; r < edges->n_rows; ++r) {
    if (target[r] == t && held[r] > 0) {
      pa_all.push_back(held[r] - 1);
      if (held[r] - 1 != s) pa_less.push_back(held[r] - 1);
    }
  }
  const arma::Col<double> pa(pa_all), pa_minus(pa_less);
  const double k = static_cast<double>(pa.n_elem);
  const double k_minus = static_cast<double>(pa_minus.n_elem);

  const double b = (2 * h + k + 1) / n;
  const double y = (*YtY)(index_from_double(t), index_from_double(t));

  arma::Col<double> sigma =
      arma::conv_to<arma::Col<double>>::from(sub_mat(YtY, pa, arma::Col<double>{t}));
  arma::Mat<double> A = sub_mat(YtY, pa, pa);
  const arma::uword q = arma::conv_to<arma::uword>::from(arma::find(pa == s));
  // A model whose regressors are linearly dependent (a copy of a column, a constant
  // beside others) has no fit to score: it is impossible, not merely uninformative, so
  // that it can neither win nor tie with the models around it. Only the larger model
  // needs the test: the smaller one's matrix is a principal block of this one.
  if (singular_design(A)) return adds_edge == 1 ? -inf : inf;
  arma::Col<double> beta = arma::solve(A, sigma);
  const double rss_plus = exact_or(y - arma::as_scalar(sigma.t() * beta), y);
  const double beta_s = beta[q];
  arma::Col<double> unit(pa.n_elem, arma::fill::zeros);
  unit[q] = 1;
  const double v = arma::Col<double>(arma::solve(A, unit))[q];  // (A^-1)(q, q)

  double log_m_plus = inf;
  if (rss_plus > 0) {
    const double log_rss = std::log(rss_plus);
    double la = -inf, lb = -inf;
    // An infinite h would never end the sum; the score is not finite then anyway.
    for (double i = 0; i <= h && std::isfinite(h); i += 1) {
      const double term = log_H_h_i(beta_s, v, h, i) - i * ln4 + i * log_rss;
      la = log_add_exp(la, term + std::lgamma((n - k - 2 * i) / 2));
      lb = log_add_exp(lb, term + std::lgamma((b * n - k - 2 * i) / 2));
    }
    log_m_plus = la - fraction_term(n, b, rss_plus) - lb;
  }

  double rss_minus = y;
  if (pa_minus.n_elem > 0) {
    rss_minus = exact_or(residual_sum(YtY, pa_minus, t, y, sigma, A, beta), y);
  }
  double log_m_minus = inf;
  if (rss_minus > 0) {
    log_m_minus = std::lgamma((n - k_minus) / 2) - fraction_term(n, b, rss_minus) -
                  std::lgamma((b * n - k_minus) / 2);
  }

  const double score = adds_edge == 1 ? log_m_plus - log_m_minus : log_m_minus - log_m_plus;
  return std::abs(score) <= std::numeric_limits<double>::max() ? score : 0.0;
}
