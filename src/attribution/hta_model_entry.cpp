/*
 * Turns the R arguments of hta_model_R into a str_hta_input, refusing bad values with
 * std::invalid_argument before any simulation runs, then calls hta_model_cpp and returns a named R
 * list. The list always holds conversions, one numeric vector per channel; conversion_value
 * appears only when values were given, and roc_y, roc_x and auc only with roc. The model's
 * warnings are raised in R only after the result is built.
 */
#include <Rcpp.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include "attribution/hta_model.h"
#include "bridge/args.h"
#include "bridge/entries.h"
#include "bridge/frame.h"
#include "bridge/results.h"

namespace {

// One numeric vector per column: the periods of each channel.
Rcpp::List columns_of(const arma::mat& m) {
  Rcpp::List out(static_cast<R_xlen_t>(m.n_cols));
  for (arma::uword c = 0; c < m.n_cols; ++c) {
    // Armadillo stores a matrix column by column, so colptr(c) up to colptr(c) + n_rows covers
    // exactly the periods of channel c.
    out[static_cast<R_xlen_t>(c)] = Rcpp::NumericVector(m.colptr(c), m.colptr(c) + m.n_rows);
  }
  return out;
}

}  // namespace

extern "C" SEXP hta_model_R(SEXP conversions_per_period_, SEXP value_per_period_, SEXP traffic_,
                            SEXP conversion_rate_, SEXP p_converter_touch_, SEXP p_effective_,
                            SEXP delay_scale_, SEXP p_carry_over_, SEXP n_simulations_,
                            SEXP seed_, SEXP roc_, SEXP roc_mode_, SEXP test_share_,
                            SEXP n_thresholds_, SEXP verbose_) {
  BEGIN_ENTRY
  use_c_numeric_locale();
  str_hta_input in;
  in.conversions_per_period = as_counts(conversions_per_period_, "conversions_per_period");
  in.value_per_period = as_doubles(value_per_period_, "value_per_period");
  // Checked here too, where NA can be told from NaN.
  for (std::size_t t = 0; t < in.value_per_period.size(); ++t) {
    if (!std::isfinite(in.value_per_period[t])) {
      throw std::invalid_argument(value_refusal(t, shown_number(in.value_per_period[t])));
    }
  }
  // The counts are read as one matrix and then converted to the traffic_matrix element type the
  // model works on.
  in.traffic = arma::conv_to<traffic_matrix>::from(as_count_matrix(traffic_, "traffic"));
  in.conversion_rate = as_chance(conversion_rate_, "conversion_rate");
  // Unused without a rate, so only then held to chances.
  in.p_converter_touch = in.conversion_rate != 0
                             ? as_chances(p_converter_touch_, "p_converter_touch")
                             : as_doubles(p_converter_touch_, "p_converter_touch");
  in.p_effective = as_chances(p_effective_, "p_effective");
  in.delay_scale = as_number(delay_scale_, "delay_scale");
  in.p_carry_over = as_chances(p_carry_over_, "p_carry_over");
  in.n_simulations = as_size(n_simulations_, "n_simulations");
  in.seed = as_u32(seed_, "seed");
  // Refused before a simulation runs: no other value means a result.
  in.roc = as_switch(roc_, "roc", true);
  // A true roc_mode selects precision-recall points; false selects the ROC.
  in.roc_mode = as_switch(roc_mode_, "roc_mode", true) ? roc_mode_prerec : roc_mode_roc;
  in.n_thresholds = as_size(n_thresholds_, "n_thresholds");
  in.test_share = as_number(test_share_, "test_share");
  // At 0 nothing is tested (the curve is all 1s) and at 1 nothing trains.
  if (in.roc && !(in.test_share > 0 && in.test_share < 1)) {
    throw std::invalid_argument("argument 'test_share' must be above 0 and below 1, not " +
                                shown_number(in.test_share));
  }
  // Only exactly 1 turns progress lines on; any other value as_u32 accepts leaves them off.
  in.verbose = as_u32(verbose_, "verbose") == 1;
  refuse_size_below_1(n_simulations_, "n_simulations");  // shown as given, not as 0
  str_hta_output out;
  // All argument checks above run before this call, so a refused argument never costs a
  // simulation.
  hta_model_cpp(in, &out);

  Rcpp::List res;
  std::vector<std::string> names;
  res.push_back(columns_of(out.conversions));
  names.push_back("conversions");
  // The names vector is built in step with res, so each optional element keeps its own name.
  if (!in.value_per_period.empty()) {
    res.push_back(columns_of(out.conversion_value));
    names.push_back("conversion_value");
  }
  if (in.roc) {
    res.push_back(Rcpp::wrap(out.roc_y));
    names.push_back("roc_y");
    res.push_back(Rcpp::wrap(out.roc_x));
    names.push_back("roc_x");
    res.push_back(Rcpp::wrap(out.auc));
    names.push_back("auc");
  }
  res.names() = Rcpp::wrap(names);
  // Warnings are raised only after the model returns normally; a throw above skips them.
  for (const std::string& text : out.warnings) warn_r(text);
  return res;
  END_ENTRY
}
