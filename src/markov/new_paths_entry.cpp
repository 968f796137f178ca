/*
 * Attributes a new path table with the weights of a model fitted before. The channel names and the
 * index are looked up in the R model list under element names given by the caller. NA names and NA
 * or NaN weights are refused before new_paths_attribution_cpp runs. The model's names and index
 * are returned unchanged beside the per-path rows and the per-channel local totals, in a named
 * list of nine elements.
 */
#include <Rcpp.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "bridge/args.h"
#include "bridge/entries.h"
#include "bridge/frame.h"
#include "bridge/results.h"
#include "markov/new_paths.h"

namespace {

// An NA name would read as the text "NA" and match a channel of that name.
void refuse_na_names(SEXP names, const std::string& what) {
  const Rcpp::CharacterVector texts(names);
  for (R_xlen_t i = 0; i < texts.size(); ++i) {
    // The test reads the original R vector, because NA_STRING can only be seen there and not in
    // texts already converted.
    if (STRING_ELT(texts, i) == NA_STRING) {
      throw std::invalid_argument(what + " element " + std::to_string(i + 1) +
                                  " is NA: every channel of the model needs a name");
    }
  }
}

// An NA or NaN weight would turn the shares of every path it weighs into NA or NaN.
void refuse_na_weights(const std::vector<double>& index, const std::string& what) {
  for (std::size_t i = 0; i < index.size(); ++i) {
    // R_IsNA tells R's NA apart from other NaNs and runs first, so NA gets its own message;
    // std::isnan below would catch both.
    if (R_IsNA(index[i])) {
      throw std::invalid_argument(what + " element " + std::to_string(i + 1) +
                                  " is NA: every weight of the model must be a number");
    }
    if (std::isnan(index[i])) {
      throw std::invalid_argument(
          what + " element " + std::to_string(i + 1) +
          " is NaN: every weight of the model must be a number (a Markov fit of a table "
          "without conversions or nulls gives NaN weights: fit a table with conversions)");
    }
  }
}

}  // namespace

extern "C" SEXP new_paths_attribution_R(SEXP from_file_, SEXP file_, SEXP df_, SEXP col_path_,
                                        SEXP col_conv_, SEXP col_value_, SEXP model_,
                                        SEXP channels_name_, SEXP index_name_, SEXP col_sep_,
                                        SEXP path_sep_, SEXP emit_zero_paths_,
                                        SEXP emit_path_name_, SEXP out_file_, SEXP unused_) {
  BEGIN_ENTRY
  use_c_numeric_locale();
  str_table_settings in;
  const Rcpp::List df =
      take_table_args(&in, from_file_, file_, df_, col_path_, col_conv_, col_value_);
  const Rcpp::List model_list(model_);
  const std::string channels_name = as_text(channels_name_, "channels_name");
  const std::string index_name = as_text(index_name_, "index_name");
  in.col_sep = as_separator(col_sep_, "col_sep");
  in.path_sep = as_path_separator(path_sep_, "path_sep");
  // Only exactly 1 turns these on; any other accepted integer counts as false.
  in.emit_zero_paths = as_u32(emit_zero_paths_, "emit_zero_paths") == 1;
  in.emit_path_name = as_u32(emit_path_name_, "emit_path_name") == 1;
  in.out_file = as_file_name(out_file_, "out_file");
  // The value is converted only for the checks that as_int makes, and it is not kept.
  as_int(unused_, "unused");

  str_path_columns table = take_table_columns(df, in);
  str_fitted_model model;
  const SEXP channels = named_element(model_list, channels_name, "model");
  const std::string channels_what = "model element '" + channels_name + "'";
  model.channels = as_texts(channels, channels_what);
  // as_texts has already converted the names, so NA is looked for on the original SEXP.
  refuse_na_names(channels, channels_what);
  const SEXP index = named_element(model_list, index_name, "model");
  const std::string index_what = "model element '" + index_name + "'";
  // The element is checked for numbers before the NumericVector conversion.
  need_numbers(index, index_what);
  model.index = Rcpp::as<std::vector<double>>(Rcpp::NumericVector(index));
  refuse_na_weights(model.index, index_what);

  str_new_paths_output out;
  new_paths_attribution_cpp(in, table.vectors(), model, &out);
  table = str_path_columns();

  Rcpp::List res(9);
  std::vector<std::string> names;
  // The model's own names and index, with the trailing default weight, are passed back as the
  // fit's columns.
  put_fitted_model(res, names, model.channels, model.index, out.rows, out.rows.attr_convs,
                   out.rows.attr_value, out.vattr_convs_loc);
  res.names() = Rcpp::wrap(names);
  return res;
  END_ENTRY
}
