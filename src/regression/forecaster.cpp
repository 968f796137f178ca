#include "regression/forecaster.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "util/memory.h"
#include "util/numeric.h"
#include "util/random.h"
#include "util/stop.h"

namespace {

const double not_a_number = std::numeric_limits<double>::quiet_NaN();
const double infinity = std::numeric_limits<double>::infinity();

index_col indices_from(const arma::vec& v) {
  index_col out(v.n_elem);
  for (arma::uword i = 0; i < v.n_elem; ++i) {
    out[i] = std::isfinite(v[i]) ? u32_from_double(v[i]) : 4294967295u;
  }
  return out;
}

// The model as the recursion reads it.
struct lag_model {
  index_col cols, lags, resid_lags;
  arma::vec beta_x, phi, theta;
  double a = 0.0;
  arma::uword t0 = 0;  // first forecast row
};

lag_model read_model(const model_spec& spec, bool intercept) {
  lag_model m;
  m.cols = indices_from(spec(spec_cols));
  m.lags = indices_from(spec(spec_lags));
  arma::vec coef = spec(spec_coef);
  m.resid_lags = indices_from(spec(spec_resid_lags));
  m.theta = spec(spec_resid_coef);
  if (intercept && !coef.is_empty()) {
    m.a = coef[coef.n_elem - 1];
    coef.shed_row(coef.n_elem - 1);
  }
  const arma::uword n_lags = m.lags.n_elem;
  // With fewer coefficients than lags the first row wraps past the last: Armadillo refuses.
  if (n_lags > 0) m.phi = coef.rows(coef.n_elem - n_lags, coef.n_elem - 1);
  const arma::uword n_x = coef.n_elem - n_lags;
  if (n_x > 0) m.beta_x = coef.head(n_x);
  // In 64 bits, so that a lag of 2^32 - 1 leaves no row to forecast instead of wrapping to 0.
  arma::uword c = 0;
  if (n_lags > 0) c = m.lags.max();
  if (!m.resid_lags.is_empty()) c = std::max<arma::uword>(c, m.resid_lags.max());
  m.t0 = c > 0 ? c + 1 : 0;
  return m;
}

// The mean of the finite values, NaN when there is none.
double observed_mean(const arma::vec& y) {
  const arma::mat finite = y.elem(arma::find_finite(y));
  if (finite.is_empty()) return not_a_number;
  return arma::as_scalar(arma::mean(finite));
}

// Levels that Armadillo's type-5 rule would take past either end of the sorted values
// (floor(N p + 0.5) of 0 or N, possible where p meets 0.5/N or 1 - 0.5/N) read out of
// bounds there; 0 and 1 ask for the same smallest and largest value safely.
arma::vec safe_levels(const arma::vec& P, double N) {
  arma::vec out = P;
  const double p_min = 0.5 / N;
  const double p_max = (N - 0.5) / N;
  for (double& p : out) {
    if (p < p_min || p > p_max) continue;
    const double k = std::floor(N * p + 0.5);
    if (k < 1.0) p = 0.0;
    if (k >= N) p = 1.0;
  }
  return out;
}

// The quantiles of a column holding NaN, which Armadillo's quantile() refuses: its two ends
// over the numbers present, NaN between them, where no order of the values is defined.
void quantiles_with_nan(const double* x, arma::uword N, const arma::vec& P, double* out) {
  double lo = infinity;
  double hi = -infinity;
  for (arma::uword i = 0; i < N; ++i) {
    if (x[i] < lo) lo = x[i];
    if (x[i] > hi) hi = x[i];
  }
  const double n = double(N);
  const double p_min = 0.5 / n;
  const double p_max = (n - 0.5) / n;
  for (arma::uword i = 0; i < P.n_elem; ++i) {
    const double p = P[i];
    if (p < p_min) {
      out[i] = p < 0.0 ? -infinity : lo;
    } else if (p > p_max) {
      out[i] = p > 1.0 ? infinity : hi;
    } else {
      out[i] = not_a_number;
    }
  }
}

// Whether the residual of row s, y - x - r, is computed from observed values only: its
// target, its regressors and every target lag it reads.
bool residual_observed(const lag_model& m, const arma::vec& y, const std::vector<bool>& x_observed,
                       arma::uword s) {
  if (s < m.t0 || !std::isfinite(y[s]) || !x_observed[s]) return false;
  for (const arma::uword l : m.lags) {
    if (!std::isfinite(y[s - l])) return false;
  }
  return true;
}

// The rows whose forecast error is a one-step error: the row's residual is observed, and so
// is every residual its residual lags read (a residual lag that reaches before the first
// forecast row reads nothing). After a gap, or a row without regressors, a forecast reads
// forecasts or expected residuals, and its error holds theirs too.
std::vector<bool> one_step_rows(const lag_model& m, const arma::vec& y,
                                const std::vector<bool>& x_observed) {
  const arma::uword n = y.n_elem;
  std::vector<bool> out(n, false);
  for (arma::uword t = m.t0; t < n; ++t) {
    bool ok = residual_observed(m, y, x_observed, t);
    for (arma::uword j = 0; ok && j < m.resid_lags.n_elem; ++j) {
      const arma::uword l = m.resid_lags[j];
      if (l == 0 || t - l < m.t0) continue;
      ok = residual_observed(m, y, x_observed, t - l);
    }
    out[t] = ok;
  }
  return out;
}

// The finite values of `values` at the rows `rows` holds, in row order.
arma::vec one_step_values(const arma::vec& values, const std::vector<bool>& rows) {
  std::vector<double> out;
  for (arma::uword t = 0; t < values.n_elem; ++t) {
    if (rows[t] && std::isfinite(values[t])) out.push_back(values[t]);
  }
  return arma::vec(out);
}

// Mode 1's resampling: the errors to draw from, the engine, the forecasts of every pass.
struct simulation {
  mt19937_32 engine{1234567u};
  arma::vec pool;
  arma::mat S;  // nsim x n
};

void start_simulation(simulation& sim, const arma::vec& y, const arma::mat& M, std::uint32_t nsim,
                      const std::vector<bool>& one_step) {
  const arma::uword n = y.n_elem;
  const arma::vec diff = y - M.col(0);
  sim.pool = one_step_values(diff, one_step);
  allocate_for("nsim " + std::to_string(nsim) + " (simulated forecasts of " + std::to_string(n) + " rows)",
               saturating_mul(saturating_mul(nsim, n), sizeof(double)),
               [&] { sim.S.set_size(nsim, n); });
  // Gigabytes at a large nsim: filled a row's nsim values at a time, so that an interrupt
  // gets through.
  for (arma::uword t = 0; t < n; ++t) {
    throw_if_stopped();
    sim.S.col(t).fill(not_a_number);
  }
}

// The regressor part, the same in every pass; `observed`[t] says whether every regressor
// value of row t is finite.
arma::vec regressor_part(const arma::mat& data, const lag_model& m, arma::uword n,
                         std::vector<bool>& observed) {
  arma::vec x(n, arma::fill::zeros);
  observed.assign(n, true);
  if (!m.beta_x.is_empty() && m.t0 < n) {
    const arma::mat X = data.cols(arma::conv_to<arma::uvec>::from(m.cols));
    for (arma::uword t = m.t0; t < n; ++t) {
      x[t] = arma::as_scalar(X.row(t) * m.beta_x);
      observed[t] = X.row(t).is_finite();
    }
  }
  return x;
}

// Beyond this a forecast, with a drawn error or the other direction's forecast added, can
// pass the largest double.
const double forecast_limit = std::numeric_limits<double>::max() * 0.5;

// known[s]: y(s) when finite, else the forecast of s once made; NaN at the row being
// forecast, so that a lag of 0 finds no value.
arma::vec known_before(const arma::vec& y, arma::uword t0) {
  const arma::uword n = y.n_elem;
  arma::vec known(n);
  for (arma::uword t = 0; t < n; ++t) known[t] = (t < t0 && std::isfinite(y[t])) ? y[t] : not_a_number;
  return known;
}

// Pass s over the rows from t0; with sim, every row draws an error, forecast or not, so
// that the draws stay in step from pass to pass.
// `overflow` becomes the first row whose forecast from finite values leaves the range,
// when it comes before the one it holds.
void forecast_pass(const lag_model& m, const arma::vec& y, const arma::vec& x,
                   const std::vector<bool>& x_observed, simulation* sim, std::uint32_t s,
                   arma::vec& known, arma::vec& F, arma::vec& e, arma::uword& overflow) {
  const arma::uword n = y.n_elem;
  const double pool_size = sim != nullptr ? double(sim->pool.n_elem) : 0.0;
  const arma::uword n_lags = m.lags.n_elem;
  const arma::uword n_resid = m.resid_lags.n_elem;
  for (arma::uword t = m.t0; t < n; ++t) {
    double r = m.a;
    bool from_finite = x_observed[t];
    for (arma::uword j = 0; j < n_lags; ++j) {
      const double v = known[t - m.lags[j]];
      from_finite = from_finite && std::isfinite(v);
      r += m.phi[j] * v;
    }
    double ma = 0.0;
    for (arma::uword j = 0; j < n_resid; ++j) {
      const double ej = e[t - m.resid_lags[j]];
      if (std::isfinite(ej)) ma += m.theta(j) * ej;
    }
    double f = not_a_number;
    if (std::isfinite(r)) f = (x[t] + r) + ma;
    double d = 0.0;
    if (sim != nullptr) {
      const std::uint32_t i = static_cast<std::uint32_t>(std::floor(uniform_draw(sim->engine) * pool_size));
      d = sim->pool(i);
      if (std::isfinite(r)) f += d;
    }
    const bool observed = std::isfinite(y[t]);
    // A residual that cannot be computed, the target or a regressor missing, passes on the
    // part the model expects there (plus the drawn error), so the residual lags carry their
    // persistence through a gap instead of dropping to 0.
    const double residual = observed ? (y[t] - x[t]) - r : not_a_number;
    e[t] = std::isfinite(residual) ? residual : ma + d;
    if (from_finite && t < overflow && !(std::fabs(f) <= forecast_limit)) overflow = t;
    F[t] = f;
    known[t] = observed ? y[t] : (std::isfinite(f) ? f : not_a_number);
    if (sim != nullptr) sim->S.at(s, t) = f;
  }
}

// Turning the simulated paths of a differenced target back into its units, one row at a
// time in row order: a row adds its simulated difference to the observed levels before it
// or, where those are missing, to the path's own rebuilt ones, so that the quantiles of
// the rebuilt paths are those of the sums the paths make.
class path_levels {
 public:
  explicit path_levels(const level_rebuild* levels) : levels_(levels) {}

  bool active() const { return levels_ != nullptr && levels_->d > 0; }

  // Whether every path of row t starts from the same observed levels: its quantiles are
  // then the differenced ones shifted, as shift() computes them.
  bool common_start(arma::uword t) const {
    const arma::vec& y0 = *levels_->y0;
    return t >= levels_->d && std::isfinite(y0[t - 1]) && (levels_->d == 1 || std::isfinite(y0[t - 2]));
  }

  double shift(arma::uword t, double v) const {
    const arma::vec& y0 = *levels_->y0;
    if (!std::isfinite(v)) return v;
    return levels_->d == 1 ? y0[t - 1] + v : (y0[t - 1] + y0[t - 1] + v) - y0[t - 2];
  }

  // Rebuilds column t of S in place; columns before it are rebuilt already.
  void rebuild(arma::mat& S, arma::uword t) const {
    const arma::vec& y0 = *levels_->y0;
    const std::uint32_t d = levels_->d;
    if (t < d) {
      S.col(t).fill(not_a_number);
      return;
    }
    for (arma::uword s = 0; s < S.n_rows; ++s) {
      const double v = S.at(s, t);
      if (!std::isfinite(v)) continue;
      const double b1 = std::isfinite(y0[t - 1]) ? y0[t - 1] : S.at(s, t - 1);
      if (d == 1) {
        S.at(s, t) = b1 + v;
      } else {
        const double b2 = std::isfinite(y0[t - 2]) ? y0[t - 2] : S.at(s, t - 2);
        S.at(s, t) = (b1 + b1 + v) - b2;
      }
    }
  }

 private:
  const level_rebuild* levels_;
};

// Observed target, M(., 0), then per row the quantiles of its simulated forecasts, in the
// target's units when `levels` says how it was differenced (S is rebuilt in place).
void interval_table(const arma::vec& y, const arma::mat& M, arma::mat& S, const arma::vec& P,
                    std::uint32_t nsim, const path_levels& levels, arma::mat& pred) {
  const arma::uword n = y.n_elem;
  const arma::uword n_levels = nsim > 0 ? P.n_elem : 0;
  pred.set_size(n, 2 + n_levels);
  pred.col(0) = y;
  pred.col(1) = M.col(0);
  if (n_levels == 0) return;
  // Refuses NaN levels as a whole-matrix quantile() would, even where no column reaches it.
  const arma::vec probe = arma::quantile(arma::vec(), P);
  (void)probe;
  const arma::vec safe = safe_levels(P, double(nsim));
  arma::vec q(n_levels);
  // Each row selects among nsim values: a step that grows with nsim polls once per row.
  for (arma::uword t = 0; t < n; ++t) {
    throw_if_stopped();
    const bool shifted = levels.active() && levels.common_start(t);
    if (levels.active() && !shifted) levels.rebuild(S, t);
    if (S.col(t).has_nan()) {
      quantiles_with_nan(S.colptr(t), nsim, P, q.memptr());
    } else {
      q = arma::quantile(S.col(t), safe);
    }
    if (shifted) {
      for (double& v : q) v = levels.shift(t, v);
      levels.rebuild(S, t);  // for the rows after it that start from it
    }
    for (arma::uword i = 0; i < n_levels; ++i) pred.at(t, 2 + i) = q[i];
  }
}

}  // namespace

str_out_sarimax sarimax_pred(arma::mat* data, bool mode, arma::mat M, arma::vec P, std::uint32_t nsim,
                             bool models_given, bool intercept, model_spec spec,
                             const level_rebuild* levels) {
  lag_model m = read_model(spec, intercept);
  const arma::vec y = data->col(0);
  // A model without regressors and target lags forecasts the target's level. With the
  // intercept option it carries that level as its coefficient; without it there is no
  // coefficient to hold it, yet the selection measured its residuals from the mean, and
  // a level of 0 would put every point forecast outside its own interval.
  if (!intercept && m.cols.is_empty() && m.lags.is_empty()) m.a = observed_mean(y);
  const arma::uword n = y.n_elem;
  std::vector<bool> x_observed;
  const arma::vec x = regressor_part(*data, m, n, x_observed);
  const std::vector<bool> one_step = one_step_rows(m, y, x_observed);
  simulation sim;
  if (mode) {
    start_simulation(sim, y, M, nsim, one_step);
  } else {
    nsim = 1;
  }
  const arma::vec known_start = known_before(y, m.t0);

  arma::vec known(n);
  arma::vec F(n);
  arma::vec e(n);
  F.fill(not_a_number);
  e.fill(not_a_number);
  arma::uword overflow = n;
  for (std::uint32_t s = 0; s < nsim; ++s) {
    throw_if_stopped();
    known = known_start;
    if (m.t0 < n) e.tail(n - m.t0).fill(not_a_number);
    forecast_pass(m, y, x, x_observed, mode ? &sim : nullptr, s, known, F, e, overflow);
  }

  str_out_sarimax out;
  if (overflow < n) out.overflow_row = overflow;
  out.path = F;
  if (mode) {
    interval_table(y, M, sim.S, P, nsim, path_levels(levels), out.pred);
  } else {
    out.one_step_errors = one_step_values(y - F, one_step);
  }

  if (models_given) return out;
  if (nsim == 0) {
    // No pass, no forecast to measure.
    out.L = not_a_number;
    out.L_adj = not_a_number;
    return out;
  }
  const std::uint32_t k = static_cast<std::uint32_t>(m.cols.n_elem + m.lags.n_elem + m.resid_lags.n_elem);
  const auto perf = performances(y, F, k);
  out.L = perf.at("L");
  out.L_adj = perf.at("L_adj");
  return out;
}

std::vector<model_term> model_terms(const model_spec& spec, bool intercept) {
  std::vector<model_term> terms;
  const arma::uword n_cols = spec(spec_cols).n_elem;
  const arma::uword n_lags = spec(spec_lags).n_elem;
  for (arma::uword i = 0; i < n_cols; ++i) terms.push_back({model_term::column, i});
  for (arma::uword i = 0; i < n_lags; ++i) terms.push_back({model_term::lag, n_cols + i});
  if (intercept && spec(spec_coef).n_elem > n_cols + n_lags) {
    terms.push_back({model_term::intercept, n_cols + n_lags});
  }
  for (arma::uword i = 0; i < spec(spec_resid_coef).n_elem; ++i) {
    terms.push_back({model_term::residual_lag, i});
  }
  return terms;
}

double term_coefficient(const model_spec& spec, const model_term& term) {
  return term.kind == model_term::residual_lag ? spec(spec_resid_coef)(term.index)
                                               : spec(spec_coef)(term.index);
}

namespace {

// The values a term multiplies, row by row; NaN where it has none.
arma::vec term_values(const arma::mat& data, const model_spec& spec, const model_term& term,
                      const arma::vec& stage1_residual) {
  const arma::uword n = data.n_rows;
  switch (term.kind) {
    case model_term::column:
      return data.col(u32_from_double(spec(spec_cols)(term.index)));
    case model_term::lag: {
      const arma::uword l = u32_from_double(spec(spec_lags)(term.index - spec(spec_cols).n_elem));
      arma::vec v(n, arma::fill::value(not_a_number));
      for (arma::uword t = l; t < n; ++t) v[t] = data(t - l, 0);
      return v;
    }
    case model_term::intercept:
      return arma::vec(n, arma::fill::ones);
    case model_term::residual_lag:
      break;
  }
  const arma::uword l = u32_from_double(spec(spec_resid_lags)(term.index));
  arma::vec v(n, arma::fill::value(not_a_number));
  for (arma::uword t = l; t < n; ++t) v[t] = stage1_residual[t - l];
  return v;
}

}  // namespace

double largest_size(const arma::vec& values) {
  double largest = 0;
  for (const double v : values) {
    if (std::isfinite(v)) largest = std::max(largest, std::fabs(v));
  }
  return largest;
}

std::optional<str_overflow> overflowing_term(const arma::mat& data, const model_spec& spec,
                                             bool intercept) {
  const std::vector<model_term> terms = model_terms(spec, intercept);
  const arma::uword n = data.n_rows;
  arma::vec stage1(n, arma::fill::value(not_a_number));
  bool stage1_done = false;
  for (const model_term& term : terms) {
    if (term.kind == model_term::residual_lag && !stage1_done) {
      // Each stage-1 term is in range here; a row whose sum still overflows is passed over
      // as a missing residual.
      arma::vec fit(n, arma::fill::zeros);
      for (const model_term& t1 : terms) {
        if (t1.kind == model_term::residual_lag) continue;
        fit += term_coefficient(spec, t1) * term_values(data, spec, t1, stage1);
      }
      stage1 = data.col(0) - fit;
      stage1_done = true;
    }
    const double largest = largest_size(term_values(data, spec, term, stage1));
    if (!(std::fabs(term_coefficient(spec, term)) * largest <= forecast_limit)) {
      return str_overflow{term, largest};
    }
  }
  return std::nullopt;
}
