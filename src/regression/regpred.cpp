/*
 * Checks the prediction settings and data, then predicts X forward and/or backward on a
 * row-reversed copy through model_selection_prediction, and merges the resulting tables.
 * regpred_cpp checks the input first, then the data, before any work. The run lambda turns each
 * direction's result into a model, a table in X's row order and its [L, L_adj] measures, or raises
 * the direction's overflow or missing-error fault. With both directions, the final table is built
 * from the forward table, averaged or replaced row by row from column 1 on with the backward one.
 * Given models are not scored: their measures are NaN.
 */
#include "regression/regpred.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "regression/selection_prediction.h"
#include "util/console.h"
#include "util/text_format.h"

namespace {

bool runs_forward(regpred_direction direction) {
  return direction == direction_forward || direction == direction_both;
}
bool runs_backward(regpred_direction direction) {
  return direction == direction_backward || direction == direction_both;
}

// The intercept is not counted, only the regressor columns, target lags and residual lags in row
// 0; columns {2, 3}, lags {1} and residual lags {1, 2} give 5.
std::uint32_t fitted_terms(const model_spec& model) {
  return static_cast<std::uint32_t>(model(0, spec_cols).n_elem + model(0, spec_lags).n_elem +
                                    model(0, spec_resid_lags).n_elem);
}

// Stands in place of [L, L_adj] wherever the models were given rather than selected, since there
// is no selection to score.
const arma::vec not_measured = {arma::datum::nan, arma::datum::nan};

// Whole numbers drop a fraction toward zero, like every whole-number argument; beyond
// 32 bits a value would wrap into a plausible one, so it is refused instead.
[[noreturn]] void refuse_nan(const char* name, double x, std::string (*shown)(double)) {
  // A plain double cannot tell NA from NaN, so without `shown` the message names both.
  throw std::invalid_argument(std::string("argument '") + name + "' must be a number, not " +
                              (shown ? shown(x) : std::string("NA or NaN")));
}

double whole(const char* name, double x, double lowest, std::string (*shown)(double)) {
  if (std::isnan(x)) refuse_nan(name, x, shown);
  // An infinite value falls out of the range below, which shows it.
  const double w = std::trunc(x);
  // The negated upper test also catches +infinity; -infinity fails the lower one. 4294967295.9
  // truncates to 4294967295 and is kept.
  if (w < lowest || !(w < 4294967296.0)) {
    throw std::invalid_argument(std::string("argument '") + name + "' must be a whole number from " +
                                number_text(lowest) + " to 4294967295, not " + number_text(x));
  }
  return w;
}

}  // namespace

regpred_direction direction_of_text(const std::string& direction) {
  if (direction == "->") return direction_forward;
  if (direction == "<-") return direction_backward;
  if (direction == "<->") return direction_both;
  throw std::invalid_argument("argument 'direction' must be \"->\", \"<-\" or \"<->\", not \"" +
                              direction + "\"");
}

str_regpred_sizes check_regpred_scalars(double min_lag, double max_lag, double alpha,
                                        double nsim, std::string (*shown)(double)) {
  str_regpred_sizes out;
  out.min_lag = whole("min_lag", min_lag, 0, shown);
  // -1 is allowed here and nowhere else: it asks for the automatic bound.
  out.max_lag = whole("max_lag", max_lag, -1, shown);
  if (std::isnan(alpha)) refuse_nan("alpha", alpha, shown);
  // NaN was refused above, so this test only sees numbers; 0 and 1 themselves are refused.
  if (!(alpha > 0 && alpha < 1)) {
    throw std::invalid_argument("argument 'alpha' must lie between 0 and 1 (0.1 gives the 0.05 "
                                "and 0.95 quantiles), not " + number_text(alpha));
  }
  // The cast cannot wrap: whole() has already kept the value below 2^32 and at or above 0.
  out.nsim = static_cast<std::uint32_t>(whole("nsim", nsim, 0, shown));
  return out;
}

void check_regpred_data(const arma::mat& X, bool models_given,
                        const std::vector<std::string>* names) {
  if (X.n_rows < 3) {
    throw std::invalid_argument("X has " + std::to_string(X.n_rows) + (X.n_rows == 1 ? " row" : " rows") +
                                ": a prediction needs at least 3");
  }
  if (X.n_cols == 0) throw std::invalid_argument("X has no column: column 1 must hold the target");
  // R's is.na() does not catch an infinite value: it would come back as a forecast and as
  // bounds that look computed.
  for (arma::uword j = 0; j < X.n_cols; ++j) {
    for (arma::uword i = 0; i < X.n_rows; ++i) {
      if (!std::isinf(X(i, j))) continue;
      throw std::invalid_argument("X row " + std::to_string(i + 1) + ", " + column_label(j, names) +
                                  " is " + number_text(X(i, j)) +
                                  ": X must hold finite numbers, NA where a value is missing");
    }
  }
  // Given models are checked elsewhere; only the shape and finiteness checks above apply to their
  // data.
  if (models_given) return;
  const std::string target = "the target (X " + column_label(0, names) + ")";
  const arma::vec y = X.col(0);
  // NaN (R's NA) entries drop out here; infinite ones were already refused, so every kept value is
  // a real observation.
  const arma::vec observed = y.elem(arma::find_finite(y));
  if (observed.n_elem < 3) {
    throw std::invalid_argument(target + " has " + std::to_string(observed.n_elem) + " observed value" +
                                (observed.n_elem == 1 ? "" : "s") +
                                ": selecting a model needs at least 3");
  }
  if (observed.min() == observed.max()) {
    throw std::invalid_argument(target + " is constant (every observed value is " +
                                number_text(observed[0]) + "): there is nothing to explain");
  }
  // The selection scales every column to its own size, but the forecasts and their
  // intervals come back in the target's units, where a drawn error or the other
  // direction's forecast is added to them.
  const double largest = arma::abs(observed).max();
  if (!(largest >= selected_target_smallest && largest <= selected_target_largest)) {
    throw std::invalid_argument(target + " has its largest value in size " + number_text(largest) +
                                ", outside " + number_text(selected_target_smallest) + " to " +
                                number_text(selected_target_largest) +
                                ", the range in which the forecasts and their intervals are "
                                "computed: rescale it");
  }
  for (arma::uword j = 1; j < X.n_cols; ++j) {
    // A regressor column that is NaN in every row fails here; a single observed value is enough to
    // pass.
    if (arma::uvec(arma::find_finite(X.col(j))).is_empty()) {
      throw std::invalid_argument("X " + column_label(j, names) +
                                  " has no observed value: leave it out or give it values");
    }
  }
}

void check_regpred_input(regpred_direction direction, std::uint32_t nsim, bool models_given,
                         const std::vector<model_spec>& models) {
  if (!models_given) {
    // Selected models always need simulated errors for their intervals.
    if (nsim == 0) {
      throw std::invalid_argument("argument 'nsim' must be at least 1 when models are selected, not 0");
    }
    return;
  }
  // Checked before models[0] and models[1] are indexed below.
  if (models.size() < 2) {
    throw std::invalid_argument("argument 'models' must hold the forward and the backward model");
  }
  for (std::size_t k = 0; k < 2; ++k) {
    // Only running directions are checked, so a model for a direction that does not run may be
    // empty.
    if (!(k == 0 ? runs_forward(direction) : runs_backward(direction))) continue;
    if (models[k].n_elem == 0) {
      throw std::invalid_argument(std::string("argument 'models' has no ") +
                                  (k == 0 ? "forward" : "backward") + " model");
    }
    const std::uint32_t d = given_differencing(models[k]);
    // nsim 0 is allowed only with given models whose differencing count is 0.
    if (nsim == 0 && d != 0) {
      throw std::invalid_argument(
          "argument 'nsim' must be at least 1 when a given model differences the target, not 0");
    }
  }
}

arma::vec table_measures(const arma::mat& pred, std::uint32_t k) {
  // Compares the observed target (column 0) with column 3, the median column, for k fitted terms.
  const std::map<std::string, double> m = performances(pred.col(0), pred.col(3), k);
  return {m.at("L"), m.at("L_adj")};
}

str_output regpred_cpp(arma::mat* X, double min_lag, double max_lag, double alpha,
                       std::uint32_t nsim, bool verbose, regpred_direction direction,
                       regression_loss loss, bool models_given, bool intercept, bool diff_flag,
                       std::vector<model_spec> models, const std::vector<std::string>* names) {
  check_regpred_input(direction, nsim, models_given, models);
  check_regpred_data(*X, models_given, names);
  // The lower, median and upper quantiles: alpha 0.1 gives {0.05, 0.5, 0.95}.
  const arma::vec P = {alpha * 0.5, 0.5, 1 - alpha * 0.5};
  // Without given models the vector may be empty; two empty specs make models[0] and models[1]
  // valid to pass on.
  if (models.size() < 2) models.resize(2);

  str_output out;
  // A direction that does not run, or has a given model, leaves its count at 0, so the max at the
  // end picks the other.
  std::uint32_t k_fwd = 0, k_bwd = 0;
  // One direction on `data`: its model, its table (rows turned back to the order of X for
  // the backward run), its measures and its number of fitted terms.
  const auto run = [&](arma::mat* data, const model_spec& given, model_spec* model,
                       arma::mat* pred, arma::vec* perf, std::uint32_t* k, bool flip) {
    str_out_selection result =
        model_selection_prediction(data, min_lag, max_lag, P, nsim, loss, models_given, intercept,
                                   diff_flag, given, names);
    if (result.overflow_row) {
      const arma::uword t = *result.overflow_row;
      // t counts rows of `data`, which the backward run has reversed. With 10 rows and t = 2, the
      // message names X row 10 - 1 - 2 + 1 = 8 (1-based).
      const arma::uword row = (flip ? data->n_rows - 1 - t : t) + 1;
      const std::string name = flip ? "backward" : "forward";
      throw std::invalid_argument(
          (models_given ? "argument 'models': the " + name + " model's"
                        : "the selected " + name + " model's") +
          " forecast of X row " + std::to_string(row) +
          ", made from finite values, is not finite or beyond half the largest double: "
          "forecasts feed the lags of the rows after them, and this model's carry them out of "
          "range; its coefficients must keep the forecasts within the range of X's units");
    }
    if (result.no_one_step_error) {
      const std::string name = flip ? "backward" : "forward";
      throw std::invalid_argument(
          (models_given ? "argument 'models': the " + name + " model"
                        : "the selected " + name + " model") +
          " forecasts no row where the target is observed from observed values only (its "
          "target lags, regressors and the residuals its residual lags read): there are no "
          "one-step errors to draw the intervals from; X needs observed rows in a run longer "
          "than the model's largest lag");
    }
    *model = std::move(result.model);
    *pred = flip ? arma::mat(arma::flipud(result.pred)) : std::move(result.pred);
    if (models_given) {
      *perf = not_measured;
    } else {
      *k = fitted_terms(*model);
      *perf = table_measures(*pred, *k);
    }
  };
  arma::mat final_table;
  if (runs_forward(direction)) {
    if (verbose) printA("Forward prediction: model selection and prediction...");
    run(X, models[0], &out.model_fwd, &out.pred_fwd, &out.perf_fwd, &k_fwd, false);
    // A copy: it is averaged in place below while out.pred_fwd keeps the forward run's own values.
    final_table = out.pred_fwd;
  }
  if (runs_backward(direction)) {
    if (verbose) printA("Backward prediction: model selection and prediction...");
    // The backward run works on this reversed copy, so X's row order is not changed by it.
    arma::mat Xb = arma::flipud(*X);
    run(&Xb, models[1], &out.model_bwd, &out.pred_bwd, &out.perf_bwd, &k_bwd, true);
    if (direction == direction_backward) final_table = out.pred_bwd;
  }

  if (direction == direction_both) {
    // Bounds and median are averaged like the point, so that a point inside both intervals
    // stays inside the final one and the final measures read the combined median. Where
    // only the backward run forecasts, its whole row stands rather than empty bounds.
    for (arma::uword i = 0; i < final_table.n_rows; ++i) {
      // Column 1 holds the point forecast, and its finiteness decides the case. For example,
      // points 10 and 12 with bounds 8..12 and 10..14 give point 11 and bounds 9..13.
      const double f = final_table(i, 1);
      const double b = out.pred_bwd(i, 1);
      if (std::isfinite(f) && std::isfinite(b)) {
        for (arma::uword c = 1; c < final_table.n_cols; ++c) {
          final_table(i, c) = (final_table(i, c) + out.pred_bwd(i, c)) * 0.5;
        }
      } else if (std::isfinite(b)) {
        for (arma::uword c = 1; c < final_table.n_cols; ++c) final_table(i, c) = out.pred_bwd(i, c);
      }
    }
  }
  out.pred_final = std::move(final_table);
  // The combined table is scored with the larger of the two term counts.
  out.perf_final = models_given ? not_measured : table_measures(out.pred_final, std::max(k_fwd, k_bwd));
  if (verbose) printA("Process ended successfully!");
  return out;
}
