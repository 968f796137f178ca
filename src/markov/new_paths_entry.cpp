#include <Rcpp.h>

#include "bridge/args.h"
#include "bridge/entries.h"
#include "bridge/frame.h"
#include "bridge/results.h"
#include "markov/new_paths.h"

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
  in.emit_zero_paths = as_u32(emit_zero_paths_, "emit_zero_paths") == 1;
  in.emit_path_name = as_u32(emit_path_name_, "emit_path_name") == 1;
  in.out_file = as_file_name(out_file_, "out_file");
  as_int(unused_, "unused");

  str_path_columns table = take_table_columns(df, in);
  str_fitted_model model;
  model.channels = as_texts(named_element(model_list, channels_name, "model"), "model element '" + channels_name + "'");
  const SEXP index = named_element(model_list, index_name, "model");
  need_numbers(index, "model element '" + index_name + "'");
  model.index = Rcpp::as<std::vector<double>>(Rcpp::NumericVector(index));

  str_new_paths_output out;
  new_paths_attribution_cpp(in, table.vectors(), model, &out);
  table = str_path_columns();

  Rcpp::List res(9);
  std::vector<std::string> names;
  put_fitted_model(res, names, model.channels, model.index, out.rows, out.rows.attr_convs,
                   out.rows.attr_value, out.vattr_convs_loc);
  res.names() = Rcpp::wrap(names);
  return res;
  END_ENTRY
}
