#include "regression/regpred.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "regression/selection_prediction.h"
#include "util/console.h"

namespace {

bool runs_forward(const std::string& direction) { return direction == "->" || direction == "<->"; }
bool runs_backward(const std::string& direction) { return direction == "<-" || direction == "<->"; }

std::uint32_t fitted_terms(const model_spec& model) {
  return static_cast<std::uint32_t>(model(0, spec_cols).n_elem + model(0, spec_lags).n_elem +
                                    model(0, spec_resid_lags).n_elem);
}

const arma::vec not_measured = {arma::datum::nan, arma::datum::nan};

}  // namespace

void check_regpred_input(const std::string& direction, std::uint32_t nsim, bool models_given,
                         const std::vector<model_spec>& models) {
  if (!runs_forward(direction) && !runs_backward(direction)) {
    throw std::invalid_argument("argument 'direction' must be \"->\", \"<-\" or \"<->\", not \"" +
                                direction + "\"");
  }
  if (!models_given) {
    if (nsim == 0) {
      throw std::invalid_argument("argument 'nsim' must be at least 1 when models are selected");
    }
    return;
  }
  if (models.size() < 2) {
    throw std::invalid_argument("argument 'models' must hold the forward and the backward model");
  }
  for (std::size_t k = 0; k < 2; ++k) {
    if (!(k == 0 ? runs_forward(direction) : runs_backward(direction))) continue;
    if (models[k].n_elem == 0) {
      throw std::invalid_argument(std::string("argument 'models' has no ") +
                                  (k == 0 ? "forward" : "backward") + " model");
    }
    const std::uint32_t d = given_differencing(models[k]);
    if (nsim == 0 && d != 0) {
      throw std::invalid_argument(
          "argument 'nsim' must be at least 1 when a given model differences the target");
    }
  }
}

arma::vec table_measures(const arma::mat& pred, std::uint32_t k) {
  const std::map<std::string, double> m = performances(pred.col(0), pred.col(3), k);
  return {m.at("L"), m.at("L_adj")};
}

str_output regpred_cpp(arma::mat* X, double min_lag, double max_lag, double alpha,
                       std::uint32_t nsim, bool verbose, std::string direction, std::string loss,
                       bool models_given, bool intercept, bool diff_flag,
                       std::vector<model_spec> models) {
  check_regpred_input(direction, nsim, models_given, models);
  const arma::vec P = {alpha * 0.5, 0.5, 1 - alpha * 0.5};
  if (models.size() < 2) models.resize(2);

  str_output out;
  std::uint32_t k_fwd = 0, k_bwd = 0;
  // One direction on `data`: its model, its table (rows turned back to the order of X for
  // the backward run), its measures and its number of fitted terms.
  const auto run = [&](arma::mat* data, const model_spec& given, model_spec* model,
                       arma::mat* pred, arma::vec* perf, std::uint32_t* k, bool flip) {
    str_out_selection result = model_selection_prediction(data, min_lag, max_lag, P, nsim, loss,
                                                          models_given, intercept, diff_flag, given);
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
    final_table = out.pred_fwd;
  }
  if (runs_backward(direction)) {
    if (verbose) printA("Backward prediction: model selection and prediction...");
    arma::mat Xb = arma::flipud(*X);
    run(&Xb, models[1], &out.model_bwd, &out.pred_bwd, &out.perf_bwd, &k_bwd, true);
    if (direction == "<-") final_table = out.pred_bwd;
  }

  if (direction == "<->") {
    // The point forecasts are averaged; where only the backward run forecasts, its whole
    // row stands, intervals included, rather than the forward run's empty bounds.
    for (arma::uword i = 0; i < final_table.n_rows; ++i) {
      const double f = final_table(i, 1);
      const double b = out.pred_bwd(i, 1);
      if (std::isfinite(f) && std::isfinite(b)) {
        final_table(i, 1) = (f + b) * 0.5;
      } else if (std::isfinite(b)) {
        for (arma::uword c = 1; c < final_table.n_cols; ++c) final_table(i, c) = out.pred_bwd(i, c);
      }
    }
  }
  out.pred_final = std::move(final_table);
  out.perf_final = models_given ? not_measured : table_measures(out.pred_final, std::max(k_fwd, k_bwd));
  if (verbose) printA("Process ended successfully!");
  return out;
}
