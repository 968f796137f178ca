#include "regression/univariate_selection.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "regression/fbf.h"
#include "util/numeric.h"
#include "util/random.h"
#include "util/stop.h"

namespace {

constexpr std::uint32_t null_seed = 1234567;

// The one-edge model (target on candidate) against the empty one, from correlations.
double pair_score(const arma::mat& C, double n, double h) {
  const arma::vec Ga{1.0};
  const arma::vec Gb{0.0};
  const arma::mat edges{{0.0, 1.0}};
  return log_FBF_Ga_Gb(&Ga, &Gb, 0, &edges, &C, 1, n, h);
}

// Score of column 1 of W against column 0 over the rows where both are finite. A candidate
// constant over those rows explains nothing and has no correlation, only rounding noise
// that can pass for one: it is impossible. So is one observed with the target on fewer
// than two rows (a lag of a target observed on scattered rows, a column observed only
// where the target is missing): there is no correlation to measure.
double score_complete(const arma::mat& W, double h) {
  const arma::uvec rows = arma::find_finite(arma::sum(W, 1));
  const arma::mat complete = W.rows(rows);
  if (complete.n_rows < 2 || is_constant(complete.col(1))) {
    return -std::numeric_limits<double>::infinity();
  }
  const arma::mat C = arma::cor(complete);
  return pair_score(C, static_cast<double>(static_cast<std::uint32_t>(rows.n_elem)), h);
}

// The score that a candidate must beat: the q-quantile of the scores of N0 standard
// normal series against y_f.
double noise_threshold(const arma::vec& y_f, std::uint32_t N0, double q, double h) {
  mt19937_32 engine(null_seed);
  std::normal_distribution<double> normal(0.0, 1.0);
  const double n = static_cast<double>(static_cast<std::uint32_t>(y_f.n_elem));
  arma::vec scores(N0);
  arma::vec x(y_f.n_elem);
  for (std::uint32_t j = 0; j < N0; ++j) {
    throw_if_stopped();
    for (arma::uword i = 0; i < x.n_elem; ++i) x[i] = normal(engine);
    const double r = arma::as_scalar(arma::cor(y_f, x));
    const arma::mat C{{1.0, r}, {r, 1.0}};
    scores[j] = pair_score(C, n, h);
  }
  const arma::vec sorted = arma::sort(scores);
  return sorted(static_cast<arma::uword>(std::trunc(N0 * q)));
}

// y(t) - y(t - 1) in place; row 0 has no predecessor and becomes NaN.
void difference(arma::subview_col<double> y) {
  if (y.n_elem == 0) return;
  for (arma::uword t = y.n_elem - 1; t > 0; --t) y[t] -= y[t - 1];
  y[0] = std::numeric_limits<double>::quiet_NaN();
}

// Whether a and b, over the rows where both are finite, are linearly dependent to the
// precision at which the scores treat a design as singular: the reciprocal condition
// number of their correlation matrix, (1 - |r|) / (1 + |r|), below singular_rcond.
// Written out, since it runs for many pairs.
bool is_affine_copy(const arma::vec& a, const arma::vec& b) {
  double n = 0, mean_a = 0, mean_b = 0;
  for (arma::uword i = 0; i < a.n_elem; ++i) {
    if (!std::isfinite(a[i] + b[i])) continue;
    n += 1;
    mean_a += a[i];
    mean_b += b[i];
  }
  if (n < 2) return false;
  mean_a /= n;
  mean_b /= n;
  double saa = 0, sbb = 0, sab = 0;
  for (arma::uword i = 0; i < a.n_elem; ++i) {
    if (!std::isfinite(a[i] + b[i])) continue;
    const double da = a[i] - mean_a, db = b[i] - mean_b;
    saa += da * da;
    sbb += db * db;
    sab += da * db;
  }
  // A constant never passes the screening; it copies nothing.
  if (!(saa > 0 && sbb > 0) || is_constant(a) || is_constant(b)) return false;
  const double r = std::min(1.0, std::abs(sab) / std::sqrt(saa * sbb));
  return (1 - r) / (1 + r) < singular_rcond;
}

struct candidate {
  bool is_lag;
  std::uint32_t index;  // column of the data matrix, or lag
  double score;
};

// The top of the lag window: from the target's longest finite run less 8 when max_lag is
// -1, and never beyond that.
double largest_lag(const arma::vec& target, double max_lag) {
  const std::int64_t run = find_consecutive_finite(&target, 0);
  const double m0 = run - 8 > 0 ? static_cast<double>(run - 8) : 1.0;
  if (max_lag == -1) return m0;
  if (max_lag > 0) return std::min(m0, max_lag);
  return max_lag;
}

index_col lag_window(double min_lag, double m) {
  index_col lags;
  if (m > 0) {
    // A lag window without a finite lower end has no whole numbers to count.
    if (!std::isfinite(min_lag)) {
      throw std::invalid_argument("model_univariate_selection: min_lag is not finite");
    }
    // Lag 0 would be the series itself, a perfect and useless fit that leaves a singular
    // design and no forecast: lags start at 1 whatever min_lag says.
    const std::uint32_t first = std::max<std::uint32_t>(1, u32_from_double(min_lag));
    const std::uint32_t last = u32_from_double(m);
    if (last >= first) lags = arma::regspace<index_col>(first, last);
  }
  return lags;
}

// W: the target in column 0, the candidate in column 1.
void score_regressors(const arma::mat& data, double h, arma::mat& W, std::vector<candidate>& table) {
  for (arma::uword j = 1; j < data.n_cols; ++j) {
    throw_if_stopped();
    W.col(1) = data.col(j);
    table.push_back({false, static_cast<std::uint32_t>(j), score_complete(W, h)});
  }
}

// A difference needs the target observed on two consecutive rows: with too few of them the
// differenced target would leave nothing to select a model on.
void refuse_short_difference(const arma::vec& y, std::uint32_t times) {
  arma::uword pairs = 0;
  for (arma::uword t = 1; t < y.n_elem; ++t) pairs += std::isfinite(y[t]) && std::isfinite(y[t - 1]);
  if (pairs >= 3) return;
  throw std::invalid_argument(
      "argument 'diff_flag': the target trends, but differenced " +
      std::string(times == 1 ? "once" : "twice") + " it would hold " + std::to_string(pairs) +
      (pairs == 1 ? " observed value" : " observed values") +
      " (a difference needs two consecutive observed rows) and selecting a model needs at "
      "least 3: set diff_flag to FALSE, or give a series observed on more consecutive rows");
}

// Differences the target in place while a straight line scores above the noise, at most
// twice; returns how many times.
std::uint32_t take_out_trend(arma::mat* data, double h, double T, arma::mat& W) {
  std::uint32_t n_diff = 0;
  W.col(1) = arma::linspace(1, static_cast<double>(data->n_rows), data->n_rows);
  while (true) {
    W.col(0) = data->col(0);
    if (!(score_complete(W, h) > T)) break;
    refuse_short_difference(data->col(0), n_diff + 1);
    difference(data->col(0));
    if (++n_diff == 2) break;
  }
  return n_diff;
}

void score_lags(const arma::vec& y, const index_col& lags, double h, arma::mat& W,
                std::vector<candidate>& table) {
  W.col(0) = y;
  for (const std::uint32_t l : lags) {
    throw_if_stopped();
    W.col(1) = lag_column(y, l);
    table.push_back({true, l, score_complete(W, h)});
  }
}

// The candidates that beat the noise T. A regressor that is an affine copy of another
// candidate (a column given twice, a column that is a lag of the target) would only take a
// place under the cap. It gives way to a lag it copies, since the lag can be forecast
// through a gap where the regressor is missing, and to an earlier regressor. Lags that
// copy each other are left to the joint selection.
std::vector<candidate> distinct_passing(const std::vector<candidate>& table, double T,
                                        const arma::vec& y, const arma::mat& data) {
  std::vector<bool> passes(table.size());
  for (std::size_t i = 0; i < table.size(); ++i) passes[i] = table[i].score > T;
  std::vector<arma::vec> seen;
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (passes[i] && table[i].is_lag) seen.push_back(lag_column(y, table[i].index));
  }
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (!passes[i] || table[i].is_lag) continue;
    arma::vec series = data.col(table[i].index);
    for (std::size_t j = 0; j < seen.size() && passes[i]; ++j) {
      throw_if_stopped();
      passes[i] = !is_affine_copy(seen[j], series);
    }
    if (passes[i]) seen.push_back(std::move(series));
  }
  std::vector<candidate> kept;
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (passes[i]) kept.push_back(table[i]);
  }
  return kept;
}

// The K best scores, kept in their order.
void keep_best(std::vector<candidate>& kept, std::uint32_t K) {
  if (kept.size() <= K) return;
  arma::vec scores(kept.size());
  for (arma::uword i = 0; i < scores.n_elem; ++i) scores[i] = kept[i].score;
  const arma::uvec best = arma::sort(arma::uvec(arma::sort_index(scores, "descend")).head(K));
  std::vector<candidate> capped;
  for (const arma::uword i : best) capped.push_back(kept[i]);
  kept.swap(capped);
}

void fill_result(const std::vector<candidate>& kept, str_out_uni_select& out) {
  std::vector<std::uint32_t> cols, lag_list;
  std::vector<double> cols_score, lags_score;
  for (const candidate& c : kept) {
    (c.is_lag ? lag_list : cols).push_back(c.index);
    (c.is_lag ? lags_score : cols_score).push_back(c.score);
  }
  out.cols = index_col(cols);
  out.lags = index_col(lag_list);
  out.cols_score = arma::vec(cols_score);
  out.lags_score = arma::vec(lags_score);
}

}  // namespace

str_out_uni_select model_univariate_selection(arma::mat* data, double min_lag, double max_lag,
                                              bool diff_flag) {
  str_out_uni_select out;
  if (max_lag == 0 && data->n_cols == 1) return out;

  const arma::vec target = data->col(0);
  const double m = largest_lag(target, max_lag);
  if (m < min_lag) return out;
  const index_col lags = lag_window(min_lag, m);

  const arma::uword n_regressors = data->n_cols - 1;
  const arma::uword p_c = n_regressors + lags.n_elem;
  const double h = p_c > 50 ? 2 : 1;
  const double q = p_c < 10 ? 0.9 : 0.99;

  const arma::vec y_f = target.elem(arma::find_finite(target));
  const std::uint32_t N0 = std::max<std::uint32_t>(200, static_cast<std::uint32_t>(n_regressors));
  const double T = noise_threshold(y_f, N0, q, h);

  std::vector<candidate> table;
  arma::mat W(data->n_rows, 2);
  W.col(0) = target;
  if (n_regressors > 0) {
    score_regressors(*data, h, W, table);
  } else if (diff_flag) {
    out.n_diff = take_out_trend(data, h, T, W);
  }
  const arma::vec y = data->col(0);
  score_lags(y, lags, h, W, table);

  std::vector<candidate> kept = distinct_passing(table, T, y, *data);
  const std::uint32_t K =
      static_cast<std::uint32_t>(std::trunc(2 * std::pow(static_cast<double>(y_f.n_elem), 0.25)));
  keep_best(kept, K);
  fill_result(kept, out);
  return out;
}
