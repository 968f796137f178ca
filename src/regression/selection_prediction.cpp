#include "regression/selection_prediction.h"

#include <cmath>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "regression/forecaster.h"
#include "regression/multivariate_selection.h"
#include "regression/univariate_selection.h"

std::uint32_t given_differencing(const model_spec& model) {
  const double d = arma::as_scalar(model(0, spec_n_diff));
  if (!(d == 0 || d == 1 || d == 2)) {
    std::ostringstream shown;
    shown << d;
    throw std::invalid_argument("the differencing count of a given model must be 0, 1 or 2, not " +
                                shown.str());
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
  for (arma::uword t = d; t < pred.n_rows; ++t) {
    for (arma::uword c = 1; c < pred.n_cols; ++c) {
      const double v = pred(t, c);
      if (!std::isfinite(v)) continue;
      // Where the target is missing, the level rebuilt for the rows before stands in.
      const double b1 = std::isfinite(y0(t - 1)) ? y0(t - 1) : pred(t - 1, c);
      if (d == 1) {
        pred(t, c) = b1 + v;
      } else {
        const double b2 = std::isfinite(y0(t - 2)) ? y0(t - 2) : pred(t - 2, c);
        pred(t, c) = (b1 + b1 + v) - b2;
      }
    }
  }
}

namespace {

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

// Stage 1 explains the target; stage 2, when lags were screened, the residual series it
// leaves by lags of that series, without an intercept.
model_spec select_model(arma::mat* data, double min_lag, double max_lag, const std::string& loss,
                        bool intercept, bool diff_flag) {
  model_spec model(1, 6);
  const str_out_uni_select u = model_univariate_selection(data, min_lag, max_lag, diff_flag);
  model(0, spec_n_diff) = arma::vec{double(u.n_diff)};
  index_col cols = u.cols;
  index_col lags = u.lags;
  if (max_lag == 0 || u.lags.is_empty()) {
    index_col no_lags;
    const arma::field<arma::vec> m =
        model_multivariate_selection(data, &cols, &no_lags, loss, intercept, true);
    for (arma::uword e = 0; e < 3; ++e) model(0, e) = m(0, e);
    return model;
  }
  const arma::field<arma::vec> m =
      model_multivariate_selection(data, &cols, &lags, loss, intercept, true);
  for (arma::uword e = 0; e < 3; ++e) model(0, e) = m(0, e);
  arma::mat residuals = m(0, 3);
  const str_out_uni_select u2 = model_univariate_selection(&residuals, min_lag, max_lag, false);
  index_col cols2 = u2.cols;
  index_col lags2 = u2.lags;
  const arma::field<arma::vec> m2 =
      model_multivariate_selection(&residuals, &cols2, &lags2, loss, intercept, false);
  model(0, spec_resid_lags) = m2(0, 1);
  model(0, spec_resid_coef) = m2(0, 2);
  return model;
}

}  // namespace

str_out_selection model_selection_prediction(arma::mat* data, double min_lag, double max_lag,
                                             arma::vec P, std::uint32_t nsim, std::string loss,
                                             bool models_given, bool intercept, bool diff_flag,
                                             model_spec model_given) {
  str_out_selection out;
  out.model.set_size(1, 6);
  const target_restorer restore(data, data->col(0));

  std::uint32_t d = 0;
  if (models_given) {
    d = given_differencing(model_given);
    difference_target(data, d);
  } else {
    out.model = select_model(data, min_lag, max_lag, loss, intercept, diff_flag);
    d = static_cast<std::uint32_t>(out.model(0, spec_n_diff)(0));
  }
  const model_spec& spec = models_given ? model_given : out.model;

  const str_out_sarimax s0 = sarimax_pred(data, false, arma::mat(), P, nsim, models_given, intercept, spec);
  str_out_sarimax s1 = sarimax_pred(data, true, s0.path, P, nsim, models_given, intercept, spec);
  out.pred = std::move(s1.pred);
  if (d != 0) undifference(out.pred, restore.original(), d);
  return out;
}
