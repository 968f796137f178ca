#include "regression/multivariate_selection.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "regression/fbf.h"
#include "regression/model_search.h"
#include "regression/reg.h"

namespace {

enum result_element : arma::uword { kept_cols = 0, kept_lags = 1, coefficients = 2, residuals = 3 };

// Nothing to fit: the target about its mean. The mean is the intercept of that model, so
// a caller that allows one gets it back rather than a forecast level of 0.
arma::field<arma::vec> mean_model(const arma::mat* data, bool with_intercept) {
  const arma::vec y = data->col(0);
  const arma::mat finite = y.elem(arma::find_finite(y));
  const double level = arma::as_scalar(arma::mean(finite));
  arma::field<arma::vec> out(1, 4);
  out(0, residuals) = y - level;
  if (with_intercept) out(0, coefficients) = arma::vec{level};
  return out;
}

// The candidates (positions 0 .. q - 1, nodes 1 .. q of the correlation matrix of the
// complete rows; the c regressor columns first, then the lags) that the search should see.
// A candidate constant over those rows, or an affine copy of another, adds nothing any
// model could use; left in, it would split the posterior mass of the column it copies with
// that column, so that neither reached an inclusion probability of one half. Lags go first:
// a regressor that copies a lag gives way to it, as in the screening.
arma::uvec distinct_candidates(const arma::mat& complete, const arma::mat& cor, arma::uword q,
                               arma::uword c) {
  // No complete row, no correlations: the search reports that itself.
  if (cor.n_cols != q + 1) return arma::regspace<arma::uvec>(0, q - 1);
  std::vector<arma::uword> order;
  for (arma::uword k = c; k < q; ++k) order.push_back(k);
  for (arma::uword k = 0; k < c && k < q; ++k) order.push_back(k);
  std::vector<arma::uword> kept;
  for (const arma::uword k : order) {
    bool distinct = std::isfinite(cor(k + 1, k + 1)) && !is_constant(complete.col(k + 1));
    for (std::size_t i = 0; distinct && i < kept.size(); ++i) {
      const arma::uvec pair{kept[i] + 1, k + 1};
      distinct = !singular_design(cor.submat(pair, pair));
    }
    if (distinct) kept.push_back(k);
  }
  return arma::sort(arma::uvec(kept));
}

// Between two or more candidates the search compares models of up to n - 2h - 2 of them;
// with fewer rows it could compare none, and would end in an index error of its tables.
void refuse_too_few_rows(arma::uword n, arma::uword searched) {
  const arma::uword h = searched <= 50 ? 1 : 2;
  if (searched < 2 || n >= 2 * h + 3) return;
  throw std::invalid_argument(
      "the joint selection of " + std::to_string(searched) + " screened candidates (regressor "
      "columns and lags) has " + std::to_string(n) + " complete row" + (n == 1 ? "" : "s") +
      " (the target and all of them observed) where its model search needs at least " +
      std::to_string(2 * h + 3) + ": screen fewer candidates (min_lag 0 and max_lag 0 screen "
      "no lag), or leave out a column observed on few rows");
}

// The inclusion probability of each of the q candidates from the model search over those
// searched; 0 for the others.
arma::vec inclusion(const str_input& in, const arma::uvec& searched, arma::uword q, double N) {
  arma::vec incl(q, arma::fill::zeros);
  if (searched.n_elem == q) {
    const arma::vec start(q, arma::fill::zeros);
    const double h = q <= 50 ? 1 : 2;
    incl = FBF_RS(&in.correlation, double(in.n), &start, h, 0.01, 100 * N, 1.0, false)(0);
  } else {
    arma::uvec nodes(searched.n_elem + 1);
    nodes[0] = 0;
    nodes.tail(searched.n_elem) = searched + 1;
    const arma::mat cor = in.correlation.submat(nodes, nodes);
    const arma::vec start(searched.n_elem, arma::fill::zeros);
    const double h = searched.n_elem <= 50 ? 1 : 2;
    const arma::vec found = FBF_RS(&cor, double(in.n), &start, h, 0.01, 100 * N, 1.0, false)(0);
    incl.elem(searched) = found;
  }
  return incl;
}

// The candidates of `kept` whose columns of the complete rows are linearly independent.
// Inclusion probabilities can pass one half together for a set the score calls impossible:
// beside a total and its two parts every pair explains the same and the three together
// nothing, so each is in two of the three possible pairs. Taken in the order of
// distinct_candidates, lags first, a candidate stays when it adds a direction to those
// that stayed before it: a combination given after its parts gives way to them, and the
// fit keeps the coefficients it has without it. A possible set comes back as it was.
arma::uvec independent(const arma::uvec& kept, const arma::mat& cor, arma::uword c) {
  // No complete row, no correlations: the cap reports that.
  if (cor.n_cols != cor.n_rows || kept.is_empty() || kept.max() + 1 >= cor.n_cols) return kept;
  const auto possible = [&](const std::vector<arma::uword>& set) {
    const arma::uvec nodes = arma::uvec(set) + 1;
    return !singular_design(cor.submat(nodes, nodes));
  };
  if (possible(arma::conv_to<std::vector<arma::uword>>::from(kept))) return kept;
  std::vector<arma::uword> order;
  for (const arma::uword k : kept) {
    if (k >= c) order.push_back(k);
  }
  for (const arma::uword k : kept) {
    if (k < c) order.push_back(k);
  }
  std::vector<arma::uword> stays;
  for (const arma::uword k : order) {
    stays.push_back(k);
    if (!possible(stays)) stays.pop_back();
  }
  return arma::sort(arma::uvec(stays));
}

// Candidates in at least half the posterior mass that the score calls possible together,
// at most cap of them: the likeliest.
arma::uvec strongest(const arma::vec& incl, arma::uword cap, const arma::mat& cor, arma::uword c) {
  const arma::uvec half = arma::find(incl >= 0.5);
  arma::uvec kept = independent(half, cor, c);
  if (kept.n_elem > cap) {
    // Those left out for dependence rank below every probability.
    arma::vec rank = incl;
    if (kept.n_elem < half.n_elem) {
      rank.elem(half).fill(-1);
      rank.elem(kept) = incl.elem(kept);
    }
    // cap - 1 wraps for cap 0 (no complete row), which rows() reports.
    const arma::uvec order = arma::sort_index(rank, "descend");
    kept = arma::sort(order.rows(0, cap - 1));
  }
  return kept;
}

// The fit on the kept candidates (positions in the c columns, then the lags).
arma::field<arma::vec> fit_kept(str_input& in, const arma::uvec& kept, arma::uword c,
                                const index_col& cols, const index_col& lags,
                                regression_loss loss, bool with_intercept) {
  std::vector<double> kept_col_list, kept_lag_list;
  arma::uvec design_cols(kept.n_elem + 1);
  design_cols[0] = 0;
  for (arma::uword i = 0; i < kept.n_elem; ++i) {
    const arma::uword k = kept[i];
    if (k < c) {
      kept_col_list.push_back(cols(k));
    } else {
      kept_lag_list.push_back(lags(k - c));
    }
    design_cols[i + 1] = k + 1;
  }
  in.design = in.design.cols(design_cols);
  in.complete = in.complete.cols(design_cols);
  if (with_intercept) {
    in.design.insert_cols(in.design.n_cols, arma::vec(in.design.n_rows, arma::fill::ones));
    in.complete.insert_cols(in.complete.n_cols, arma::vec(in.complete.n_rows, arma::fill::ones));
  }
  const str_output_reg fit = reg(&in, loss);

  arma::field<arma::vec> out(1, 4);
  out(0, kept_cols) = arma::vec(kept_col_list);
  out(0, kept_lags) = arma::vec(kept_lag_list);
  out(0, coefficients) = fit.beta;
  out(0, residuals) = fit.resid_all;
  return out;
}

}  // namespace

arma::field<arma::vec> model_multivariate_selection(arma::mat* data, index_col* cols,
                                                    index_col* lags, regression_loss loss,
                                                    bool intercept, bool allow_intercept) {
  const bool with_intercept = intercept && allow_intercept;
  const double N = static_cast<double>(data->n_cols) + static_cast<double>(lags->n_elem) - 1;
  if (N <= 0) {
    // The target alone and no lag: with an intercept the model is still its mean.
    if (with_intercept) return mean_model(data, true);
    arma::field<arma::vec> out(1, 4);
    out(0, residuals) = data->col(0);
    return out;
  }

  arma::uvec sub_cols(cols->n_elem + 1);
  sub_cols[0] = 0;
  for (arma::uword i = 0; i < cols->n_elem; ++i) sub_cols[i + 1] = (*cols)[i];
  arma::mat sub = data->cols(sub_cols);
  str_input in = data_preparation(&sub, *lags);
  const arma::uword cap = static_cast<std::uint32_t>(std::floor(std::pow(double(in.n), 0.25)));

  if (lags->is_empty() && cols->is_empty()) return mean_model(data, with_intercept);

  const arma::uword q = in.p - 1;
  const arma::uvec searched = distinct_candidates(in.complete, in.correlation, q, cols->n_elem);
  if (searched.is_empty()) return mean_model(data, with_intercept);
  refuse_too_few_rows(in.n, searched.n_elem);
  const arma::uvec kept =
      strongest(inclusion(in, searched, q, N), cap, in.correlation, cols->n_elem);
  if (kept.is_empty()) return mean_model(data, with_intercept);
  return fit_kept(in, kept, sub.n_cols - 1, *cols, *lags, loss, with_intercept);
}
