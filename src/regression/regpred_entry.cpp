#include <Rcpp.h>

#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bridge/args.h"
#include "bridge/convert.h"
#include "bridge/entries.h"
#include "bridge/frame.h"
#include "regression/forecaster.h"
#include "regression/regpred.h"
#include "regression/selection_prediction.h"
#include "util/text_format.h"

namespace {

// A private copy: the host's matrix never changes, whatever the call does. Integer and
// logical matrices are coerced; a data frame, raw or complex values would be coerced into
// nonsense, so they are refused by name.
arma::mat data_matrix(SEXP x) {
  if (Rf_inherits(x, "data.frame")) {
    throw std::invalid_argument(
        "argument 'X' must be a numeric matrix, not a data frame: as.matrix(X) makes one");
  }
  if (Rf_isFactor(x)) throw std::invalid_argument("argument 'X' must be a numeric matrix, not a factor");
  // A series on its own (a vector or a ts) is the usual slip: say how to make the matrix.
  if (!Rf_isMatrix(x) && (TYPEOF(x) == REALSXP || TYPEOF(x) == INTSXP || TYPEOF(x) == LGLSXP)) {
    // cbind() hands a single ts back as it is; as.matrix() does not.
    const bool series = Rf_inherits(x, "ts");
    const char* kind = series                   ? "a time series (ts)"
                       : TYPEOF(x) == REALSXP ? "a numeric vector"
                       : TYPEOF(x) == INTSXP  ? "an integer vector"
                                              : "a logical vector";
    throw std::invalid_argument(std::string("argument 'X' must be a numeric matrix, not ") + kind +
                                ": " + (series ? "as.matrix(X)" : "cbind(X)") +
                                " makes it a one-column matrix, the target without regressors "
                                "(cbind(y, x1, x2) adds them)");
  }
  if (Rf_isMatrix(x) && TYPEOF(x) != REALSXP && TYPEOF(x) != INTSXP && TYPEOF(x) != LGLSXP) {
    throw std::invalid_argument(std::string("argument 'X' must be a numeric matrix, not a ") +
                                Rf_type2char(TYPEOF(x)) + " matrix");
  }
  const Rcpp::NumericMatrix m = as_numeric_matrix(x, "X");
  return arma::mat(m.begin(), static_cast<arma::uword>(m.nrow()), static_cast<arma::uword>(m.ncol()));
}

Rcpp::List three(const char* a, SEXP x, const char* b, SEXP y, const char* c, SEXP z) {
  return Rcpp::List::create(Rcpp::Named(a) = x, Rcpp::Named(b) = y, Rcpp::Named(c) = z);
}

SEXP model_list(const model_spec& m) {
  if (m.n_elem == 0) return Rcpp::List();
  return arma_fie_vec_to_R_List2_vec(&m);
}

// X's column names, "" where it has none.
std::vector<std::string> column_names(SEXP x, arma::uword n_cols) {
  std::vector<std::string> names(n_cols);
  const SEXP dimnames = Rf_getAttrib(x, R_DimNamesSymbol);
  if (Rf_isNull(dimnames) || Rf_isNull(VECTOR_ELT(dimnames, 1))) return names;
  const std::vector<std::string> given = as_texts(VECTOR_ELT(dimnames, 1), "the column names of argument 'X'");
  for (std::size_t j = 0; j < names.size() && j < given.size(); ++j) names[j] = given[j];
  return names;
}

constexpr const char* spec_element_names[] = {"columns", "lags", "coefficients", "residual lags",
                                              "residual coefficients", "differencing count"};

// Lags index rows back from a forecast row: below 1 or between whole numbers they would
// read the row itself or a row the truncation picks.
void check_lags(const arma::vec& lags, const std::string& what, const char* kind) {
  for (const double l : lags) {
    if (!(l >= 1 && std::isfinite(l) && l == std::trunc(l))) {
      throw std::invalid_argument(what + "has " + kind + " " + shown_number(l) + ": " + kind +
                                  "s must be whole numbers of at least 1");
    }
  }
}

// A lag of l leaves the first l + 1 rows without a forecast: from n - 1 on, every row.
void check_lag_rows(const arma::vec& lags, const std::string& what, const char* kind,
                    arma::uword n_rows) {
  for (const double l : lags) {
    // Fewer than 3 rows are refused with the data.
    if (n_rows < 3 || l + 1 < static_cast<double>(n_rows)) continue;
    throw std::invalid_argument(what + "has " + kind + " " + shown_number(l) + ": X has " +
                                std::to_string(n_rows) + " rows, and a " + kind + " of l leaves "
                                "the first l + 1 without a forecast; " + kind + "s must be at most " +
                                std::to_string(n_rows >= 2 ? n_rows - 2 : 0) + " to forecast a row");
  }
}

// The list holds one list of (at least) six numeric vectors; each element is named in the
// error by its place and meaning.
void check_model_shape(SEXP model, const std::string& what) {
  if (TYPEOF(model) != VECSXP || Rf_xlength(model) < 1 || TYPEOF(VECTOR_ELT(model, 0)) != VECSXP ||
      Rf_xlength(VECTOR_ELT(model, 0)) < 6) {
    throw std::invalid_argument(what + "must be a list of one list of six numeric vectors "
                                "(columns, lags, coefficients, residual lags, their "
                                "coefficients, differencing count)");
  }
  const R_xlen_t n_elements = Rf_xlength(VECTOR_ELT(model, 0));
  for (R_xlen_t i = 0; i < Rf_xlength(model); ++i) {
    const SEXP inner = VECTOR_ELT(model, i);
    if (TYPEOF(inner) != VECSXP) continue;
    for (R_xlen_t j = 0; j < n_elements && j < Rf_xlength(inner); ++j) {
      need_numbers(VECTOR_ELT(inner, j),
                   what + "element " + std::to_string(j + 1) +
                       (j < 6 ? std::string(" (") + spec_element_names[j] + ")" : std::string()));
    }
  }
}

// Checked here rather than left to the engine, which cannot tell R's NA from NaN.
void check_differencing(const model_spec& spec, const std::string& what) {
  const arma::vec& d = spec(0, spec_n_diff);
  if (d.n_elem != 1) {
    throw std::invalid_argument(what + "has " + std::to_string(d.n_elem) +
                                " differencing counts: it needs one (0, 1 or 2)");
  }
  if (!(d[0] == 0 || d[0] == 1 || d[0] == 2)) {
    throw std::invalid_argument(what + "has differencing count " + shown_number(d[0]) +
                                ": it must be 0, 1 or 2");
  }
}

void check_columns(const model_spec& spec, const std::string& what, arma::uword n_cols) {
  for (const double c : spec(0, spec_cols)) {
    if (n_cols == 0) {
      throw std::invalid_argument(what + "uses column " + shown_number(c) + ": X has no column");
    }
    if (!(c >= 0 && c < static_cast<double>(n_cols))) {
      throw std::invalid_argument(what + "uses column " + shown_number(c) +
                                  ": X has columns 0 (the target) to " + std::to_string(n_cols - 1));
    }
    if (c != std::trunc(c)) {
      throw std::invalid_argument(what + "uses column " + shown_number(c) +
                                  ": a column must be a whole number");
    }
    if (c == 0) {
      throw std::invalid_argument(what + "uses column 0, the target itself: " +
                                  (n_cols > 1 ? "its regressors are columns 1 to " +
                                                    std::to_string(n_cols - 1)
                                              : std::string("X has no other column")));
    }
  }
}

void check_coefficient_counts(const model_spec& spec, const std::string& what, bool intercept) {
  const auto length = [&](model_spec_element k) { return spec(0, k).n_elem; };
  const arma::uword n_coef = length(spec_cols) + length(spec_lags) + (intercept ? 1 : 0);
  if (length(spec_coef) != n_coef) {
    throw std::invalid_argument(what + "has " + std::to_string(length(spec_coef)) +
                                " coefficients for " + std::to_string(length(spec_cols)) +
                                " columns and " + std::to_string(length(spec_lags)) + " lags" +
                                (intercept ? " and the intercept" : "") + ": it needs " +
                                std::to_string(n_coef));
  }
  if (length(spec_resid_coef) != length(spec_resid_lags)) {
    throw std::invalid_argument(what + "has " + std::to_string(length(spec_resid_coef)) +
                                " residual coefficients for " +
                                std::to_string(length(spec_resid_lags)) +
                                " residual lags: it needs one per lag");
  }
}

// "coefficient 2 (lag 1)": coefficient i of element 2, or residual coefficient i, with the
// term it multiplies.
std::string coefficient_name(const model_spec& spec, const model_term& term) {
  const arma::uword i = term.index;
  switch (term.kind) {
    case model_term::column:
      return "coefficient " + std::to_string(i + 1) + " (column " + shown_number(spec(0, spec_cols)[i]) + ")";
    case model_term::lag:
      return "coefficient " + std::to_string(i + 1) + " (lag " +
             shown_number(spec(0, spec_lags)[i - spec(0, spec_cols).n_elem]) + ")";
    case model_term::intercept:
      return "coefficient " + std::to_string(i + 1) + " (the intercept)";
    case model_term::residual_lag:
      break;
  }
  return "residual coefficient " + std::to_string(i + 1) + " (residual lag " +
         shown_number(spec(0, spec_resid_lags)[i]) + ")";
}

// An NA or infinite coefficient would leave every forecast it enters missing, and the call
// would blame the data for it.
void check_finite_coefficients(const model_spec& spec, const std::string& what, bool intercept) {
  for (const model_term& term : model_terms(spec, intercept)) {
    const double c = term_coefficient(spec, term);
    if (std::isfinite(c)) continue;
    throw std::invalid_argument(what + "has " + coefficient_name(spec, term) + " " + shown_number(c) +
                                ": coefficients must be finite numbers");
  }
}

// A finite coefficient can still be so large that the forecasts it enters overflow: the
// call would then return points near the largest double with NaN or infinite bounds, or
// blame the data for having no forecast to draw errors from. The message shows the values
// it multiplies, for the case where they are what is out of range.
// `data` is X as the model's direction reads it (rows reversed for the backward one).
void check_overflow(const model_spec& spec, const std::string& what, arma::mat data,
                    bool intercept) {
  if (data.n_cols == 0) return;  // refused with the data's other faults
  difference_target(&data, given_differencing(spec));
  const std::optional<str_overflow> found = overflowing_term(data, spec, intercept);
  if (!found) return;
  const std::string times = found->term.kind == model_term::intercept
                                ? std::string()
                                : " times the largest of its values, " + number_text(found->value) + ",";
  throw std::invalid_argument(what + "has " + coefficient_name(spec, found->term) + " " +
                              shown_number(term_coefficient(spec, found->term)) + ":" + times +
                              " it overflows the forecasts (beyond half the largest double); "
                              "the coefficients must suit the units of X");
}

// A given model is used as it stands: a column past X, an index that is not a number or
// vectors of the wrong lengths would otherwise surface as an index or size error of the
// matrix library.
model_spec given_model(SEXP model, bool forward, const arma::mat& X, bool intercept) {
  const char* direction = forward ? "forward" : "backward";
  const std::string what = std::string("argument 'models': the ") + direction + " model ";
  check_model_shape(model, what);
  const model_spec spec = R_List2_vec_to_arma_fie_vec(model);
  check_differencing(spec, what);
  check_columns(spec, what, X.n_cols);
  check_lags(spec(0, spec_lags), what, "lag");
  check_lags(spec(0, spec_resid_lags), what, "residual lag");
  check_lag_rows(spec(0, spec_lags), what, "lag", X.n_rows);
  check_lag_rows(spec(0, spec_resid_lags), what, "residual lag", X.n_rows);
  check_coefficient_counts(spec, what, intercept);
  check_finite_coefficients(spec, what, intercept);
  check_overflow(spec, what, forward ? X : arma::mat(arma::flipud(X)), intercept);
  return spec;
}

// nsim 0 (a fraction below 1 counts as 0) only serves given models that do not difference:
// the message shows the value as given.
void refuse_no_simulations(double nsim, regpred_direction direction, bool models_given,
                           const std::vector<model_spec>& models) {
  const std::string given = ", not " + shown_number(nsim);
  if (!models_given) {
    throw std::invalid_argument("argument 'nsim' must be at least 1 when models are selected" + given);
  }
  const bool runs[2] = {direction != direction_backward, direction != direction_forward};
  for (int k = 0; k < 2; ++k) {
    if (!runs[k]) continue;
    if (models[k].n_elem == 0) return;  // the missing model is reported first
    if (given_differencing(models[k]) == 0) continue;
    throw std::invalid_argument(
        "argument 'nsim' must be at least 1 when a given model differences the target" + given);
  }
}

}  // namespace

extern "C" SEXP regpred_R(SEXP X_, SEXP min_lag_, SEXP max_lag_, SEXP alpha_, SEXP nsim_,
                          SEXP verbose_, SEXP direction_, SEXP loss_, SEXP models_given_,
                          SEXP intercept_, SEXP diff_flag_, SEXP models_) {
  BEGIN_ENTRY
  arma::mat X = data_matrix(X_);
  const std::vector<std::string> names = column_names(X_, X.n_cols);
  const double min_lag = as_double(min_lag_, "min_lag");
  const double max_lag = as_double(max_lag_, "max_lag");
  const double alpha = as_double(alpha_, "alpha");
  const double nsim = as_double(nsim_, "nsim");
  const str_regpred_sizes sizes = check_regpred_scalars(min_lag, max_lag, alpha, nsim, shown_number);
  const bool verbose = as_option(verbose_, "verbose");
  const std::string direction_text = as_text(direction_, "direction");
  const regression_loss loss = loss_of_text(as_text(loss_, "loss"));
  const bool models_given = as_option(models_given_, "models_given");
  const bool intercept = as_option(intercept_, "intercept");
  const bool diff_flag = as_option(diff_flag_, "diff_flag");
  Rcpp::List given;
  std::vector<model_spec> models(2);
  if (models_given) {
    given = Rcpp::List(models_);
    if (given.size() < 2) {
      throw std::invalid_argument("argument 'models' must hold the forward and the backward model");
    }
    // A direction that does not run may come without a model (an empty list).
    for (int k = 0; k < 2; ++k) {
      const Rcpp::List model(given[k]);
      if (model.size() == 0) continue;
      models[k] = given_model(model, k == 0, X, intercept);
    }
  }

  // Judged after the models are read: their errors come first.
  const regpred_direction direction = direction_of_text(direction_text);
  if (sizes.nsim == 0) refuse_no_simulations(nsim, direction, models_given, models);

  str_output out = regpred_cpp(&X, sizes.min_lag, sizes.max_lag, alpha, sizes.nsim, verbose,
                               direction, loss, models_given, intercept, diff_flag, models, &names);

  const Rcpp::List prediction =
      three("final", arma_mat_to_R_mat(&out.pred_final), "forward", arma_mat_to_R_mat(&out.pred_fwd),
            "backward", arma_mat_to_R_mat(&out.pred_bwd));
  const Rcpp::List performance =
      three("final", Rcpp::wrap(out.perf_final.begin(), out.perf_final.end()), "forward",
            Rcpp::wrap(out.perf_fwd.begin(), out.perf_fwd.end()), "backward",
            Rcpp::wrap(out.perf_bwd.begin(), out.perf_bwd.end()));
  Rcpp::List model;
  if (models_given) {
    model = Rcpp::List::create(Rcpp::Named("forward") = Rcpp::List(given[0]),
                               Rcpp::Named("backward") = Rcpp::List(given[1]));
  } else {
    model = Rcpp::List::create(Rcpp::Named("forward") = model_list(out.model_fwd),
                               Rcpp::Named("backward") = model_list(out.model_bwd));
  }
  return Rcpp::List::create(Rcpp::Named("prediction") = prediction,
                            Rcpp::Named("performance") = performance, Rcpp::Named("model") = model);
  END_ENTRY
}
