#include "regression/selection_prediction.h"

#include <algorithm>
#include <optional>
#include <cmath>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

#include "regression/column_scale.h"
#include "regression/fbf.h"
#include "regression/forecaster.h"
#include "regression/multivariate_selection.h"
#include "regression/univariate_selection.h"
#include "util/text_format.h"

std::uint32_t given_differencing(const model_spec& model) {
  const double d = arma::as_scalar(model(0, spec_n_diff));
  if (!(d == 0 || d == 1 || d == 2)) {
    throw std::invalid_argument("the differencing count of a given model must be 0, 1 or 2, not " +
                                number_text(d));
  }
  return static_cast<std::uint32_t>(d);
}

void difference_target(arma::mat* data, std::uint32_t times) {
  arma::subview_col<double> y = data->col(0);
  for (std::uint32_t k = 0; k < times; ++k) {
    for (arma::uword t = y.n_elem; t-- > 1;) y(t) = y(t) - y(t - 1);
    if (y.n_elem > 0) y(0) = arma::datum::nan;
  }
}

void undifference(arma::mat& pred, const arma::vec& y0, std::uint32_t d) {
  pred.col(0) = y0;
  for (arma::uword t = 0; t < d; ++t) {
    for (arma::uword c = 1; c < pred.n_cols; ++c) pred(t, c) = arma::datum::nan;
  }
  if (pred.n_cols < 2) return;
  for (arma::uword t = d; t < pred.n_rows; ++t) {
    const double v = pred(t, 1);
    if (!std::isfinite(v)) continue;
    // Where the target is missing, the level rebuilt for the rows before stands in.
    const double b1 = std::isfinite(y0(t - 1)) ? y0(t - 1) : pred(t - 1, 1);
    if (d == 1) {
      pred(t, 1) = b1 + v;
    } else {
      const double b2 = std::isfinite(y0(t - 2)) ? y0(t - 2) : pred(t - 2, 1);
      pred(t, 1) = (b1 + b1 + v) - b2;
    }
  }
}

std::string column_label(arma::uword j, const std::vector<std::string>* names) {
  std::string label = "column " + std::to_string(j + 1);
  if (names != nullptr && j < names->size() && !(*names)[j].empty()) {
    label += " ('" + (*names)[j] + "')";
  }
  return label;
}

namespace {

// Rows of `data` where the target, every column of `cols` and every lag of `lags` of the
// target are observed: the rows the joint selection is scored and fitted on. `skip` leaves
// out one candidate (a position in cols, then lags).
arma::uword complete_rows(const arma::mat& data, const index_col& cols, const index_col& lags,
                          arma::uword skip) {
  const arma::uword n_cols = cols.n_elem;
  arma::uword count = 0;
  for (arma::uword t = 0; t < data.n_rows; ++t) {
    bool complete = std::isfinite(data(t, 0));
    for (arma::uword i = 0; complete && i < n_cols; ++i) {
      complete = i == skip || std::isfinite(data(t, cols[i]));
    }
    for (arma::uword i = 0; complete && i < lags.n_elem; ++i) {
      complete = n_cols + i == skip || (lags[i] <= t && std::isfinite(data(t - lags[i], 0)));
    }
    count += complete;
  }
  return count;
}

// A candidate observed on a few rows only (a channel launched recently, a long lag on a short
// series) passes the screening alone, yet leaves the joint selection too few rows: the
// correlations of q candidates need at least q + 1 rows to tell them apart, and a fit with
// an intercept 3 to leave an error. Names the candidate whose absence gives back most rows.
void check_joint_rows(const arma::mat& data, const index_col& cols, const index_col& lags,
                      bool residual, const std::vector<std::string>* names) {
  const arma::uword q = cols.n_elem + lags.n_elem;
  if (q == 0) return;
  const arma::uword needed = std::max<arma::uword>(q + 1, 3);
  const arma::uword none = q;
  const arma::uword have = complete_rows(data, cols, lags, none);
  if (have >= needed) return;

  arma::uword worst = 0, best_gain = 0;
  // Columns first, then the lags from the longest, so that ties name the likelier cause.
  for (arma::uword k = 0; k < q; ++k) {
    const arma::uword i = k < cols.n_elem ? k : cols.n_elem + (q - 1 - k);
    const arma::uword rows = complete_rows(data, cols, lags, i);
    if (k == 0 || rows > best_gain) {
      best_gain = rows;
      worst = i;
    }
  }
  std::ostringstream msg;
  if (worst < cols.n_elem) {
    const arma::uword j = cols[worst];
    const arma::uword observed = arma::uvec(arma::find_finite(data.col(j))).n_elem;
    msg << "X " << column_label(j, names) << " has " << observed << " observed values, which leave";
  } else {
    const arma::uword l = lags[worst - cols.n_elem];
    msg << (residual ? "lag " + std::to_string(l) + " of the residual series"
                     : "target lag " + std::to_string(l))
        << " leaves";
  }
  msg << " " << have << " complete row" << (have == 1 ? "" : "s") << " (the target and all " << q
      << " screened candidates observed) where the joint selection needs at least " << needed
      << (worst < cols.n_elem ? "; leave the column out or give it more observed values"
                              : "; give a smaller max_lag");
  throw std::invalid_argument(msg.str());
}

// Puts the target column back however the call ends.
class target_restorer {
 public:
  target_restorer(arma::mat* data, arma::vec y0) : data_(data), y0_(std::move(y0)) {}
  ~target_restorer() { data_->col(0) = y0_; }
  target_restorer(const target_restorer&) = delete;
  target_restorer& operator=(const target_restorer&) = delete;
  const arma::vec& original() const { return y0_; }

 private:
  arma::mat* data_;
  arma::vec y0_;
};

// Whether the residuals leave nothing of the target: their sum of squares a rounding error
// of the target's about its mean, over the rows with a residual. Lags of such residuals
// would model the rounding of the fit, not the series.
bool leaves_nothing(const arma::vec& y, const arma::vec& residuals) {
  const arma::uvec rows = arma::find_finite(residuals);
  if (rows.is_empty()) return false;
  const arma::vec yr = y.elem(rows);
  const arma::vec r = residuals.elem(rows);
  const double spread = arma::accu(arma::square(yr - arma::mean(yr)));
  return arma::accu(arma::square(r)) <= singular_rcond * spread;
}

// Stage 1 explains the target; stage 2, when lags were screened and stage 1 left a
// residual, the residual series by lags of that series, without an intercept.
model_spec select_model(arma::mat* data, double min_lag, double max_lag, regression_loss loss,
                        bool intercept, bool diff_flag, const std::vector<std::string>* names) {
  model_spec model(1, 6);
  const str_out_uni_select u = model_univariate_selection(data, min_lag, max_lag, diff_flag);
  model(0, spec_n_diff) = arma::vec{double(u.n_diff)};
  index_col cols = u.cols;
  index_col lags = u.lags;
  if (max_lag == 0 || u.lags.is_empty()) {
    index_col no_lags;
    check_joint_rows(*data, cols, no_lags, false, names);
    const arma::field<arma::vec> m =
        model_multivariate_selection(data, &cols, &no_lags, loss, intercept, true);
    for (arma::uword e = 0; e < 3; ++e) model(0, e) = m(0, e);
    return model;
  }
  check_joint_rows(*data, cols, lags, false, names);
  const arma::field<arma::vec> m =
      model_multivariate_selection(data, &cols, &lags, loss, intercept, true);
  for (arma::uword e = 0; e < 3; ++e) model(0, e) = m(0, e);
  if (leaves_nothing(data->col(0), m(0, 3))) return model;
  arma::mat residuals = m(0, 3);
  const str_out_uni_select u2 = model_univariate_selection(&residuals, min_lag, max_lag, false);
  index_col cols2 = u2.cols;
  index_col lags2 = u2.lags;
  check_joint_rows(residuals, cols2, lags2, true, names);
  const arma::field<arma::vec> m2 =
      model_multivariate_selection(&residuals, &cols2, &lags2, loss, intercept, false);
  model(0, spec_resid_lags) = m2(0, 1);
  model(0, spec_resid_coef) = m2(0, 2);
  return model;
}

str_out_selection predict_direction(arma::mat* data, double min_lag, double max_lag,
                                    const arma::vec& P, std::uint32_t nsim, regression_loss loss,
                                    bool models_given, bool intercept, bool diff_flag,
                                    const model_spec& model_given,
                                    const std::vector<std::string>* names) {
  str_out_selection out;
  out.model.set_size(1, 6);
  const target_restorer restore(data, data->col(0));

  std::uint32_t d = 0;
  if (models_given) {
    d = given_differencing(model_given);
    difference_target(data, d);
  } else {
    out.model = select_model(data, min_lag, max_lag, loss, intercept, diff_flag, names);
    d = static_cast<std::uint32_t>(out.model(0, spec_n_diff)(0));
  }
  const model_spec& spec = models_given ? model_given : out.model;

  const str_out_sarimax s0 = sarimax_pred(data, false, arma::mat(), P, nsim, models_given, intercept, spec);
  if (s0.overflow_row) {
    out.overflow_row = s0.overflow_row;
    return out;
  }
  // The intervals resample the one-step errors of the point forecasts; without one they
  // cannot.
  if (nsim > 0 && s0.one_step_errors.is_empty()) {
    out.no_one_step_error = true;
    return out;
  }
  const level_rebuild levels{&restore.original(), d};
  str_out_sarimax s1 =
      sarimax_pred(data, true, s0.path, P, nsim, models_given, intercept, spec, &levels);
  if (s1.overflow_row) {
    out.overflow_row = s1.overflow_row;
    return out;
  }
  out.pred = std::move(s1.pred);
  if (d != 0) undifference(out.pred, restore.original(), d);
  return out;
}

// A coefficient found on scaled columns that X's own units cannot hold.
[[noreturn]] void refuse_unscalable(const arma::mat& data, const model_spec& model,
                                    const model_term& term, int shift,
                                    const std::vector<std::string>* names) {
  const double scaled = model(0, spec_coef)[term.index];
  const std::string size = number_text(scaled) + " times 2^" + std::to_string(shift);
  if (term.kind == model_term::intercept) {
    throw std::invalid_argument("the selected model's intercept is " + size +
                                " in the target's units, beyond the range of a double: "
                                "rescale the target (X " + column_label(0, names) + ")");
  }
  const arma::uword j = static_cast<arma::uword>(model(0, spec_cols)[term.index]);
  throw std::invalid_argument(
      "the selected model's coefficient of X " + column_label(j, names) + " is " + size +
      " in X's units, beyond the range of a double: its largest value in size, " +
      number_text(largest_size(data.col(j))) + ", is too far from the target's, " +
      number_text(largest_size(data.col(0))) + "; rescale the column nearer the target's units");
}

}  // namespace

str_out_selection model_selection_prediction(arma::mat* data, double min_lag, double max_lag,
                                             arma::vec P, std::uint32_t nsim, regression_loss loss,
                                             bool models_given, bool intercept, bool diff_flag,
                                             model_spec model_given,
                                             const std::vector<std::string>* names) {
  // A given model is in X's units and is applied to them as they are.
  const std::vector<int> exponents =
      models_given ? std::vector<int>() : column_exponents(*data);
  if (!any_scaled(exponents)) {
    return predict_direction(data, min_lag, max_lag, P, nsim, loss, models_given, intercept,
                             diff_flag, model_given, names);
  }
  arma::mat scaled = scale_columns(*data, exponents);
  str_out_selection out = predict_direction(&scaled, min_lag, max_lag, P, nsim, loss, false,
                                            intercept, diff_flag, model_given, names);
  if (out.overflow_row || out.no_one_step_error) return out;
  // unscale_model leaves the model as it was found when it refuses.
  if (const std::optional<model_term> term = unscale_model(out.model, exponents, intercept)) {
    refuse_unscalable(*data, out.model, *term, coefficient_shift(out.model, exponents, *term),
                      names);
  }
  for (arma::uword c = 1; c < out.pred.n_cols; ++c) {
    for (double& v : out.pred.col(c)) v = std::ldexp(v, exponents[0]);
  }
  if (out.pred.n_cols > 0) out.pred.col(0) = data->col(0);
  return out;
}
