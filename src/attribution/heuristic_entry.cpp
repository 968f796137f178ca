/*
 * An R entry point for the heuristic models. It reads the table arguments and the output settings
 * into str_heuristic_input, runs heuristic_models_cpp over the table's columns, and returns a
 * named list with ten elements, in the order of str_heuristic_output's fields.
 */
#include <Rcpp.h>

#include "attribution/heuristic.h"
#include "bridge/args.h"
#include "bridge/entries.h"
#include "bridge/frame.h"
#include "bridge/results.h"

extern "C" SEXP heuristic_models_R(SEXP from_file_, SEXP file_, SEXP df_, SEXP col_path_,
                                   SEXP col_conv_, SEXP col_value_, SEXP col_sep_,
                                   SEXP path_sep_, SEXP verbose_, SEXP out_file_,
                                   SEXP emit_zero_paths_, SEXP emit_path_name_) {
  BEGIN_ENTRY
  use_c_numeric_locale();
  str_heuristic_input in;
  const Rcpp::List df =
      take_table_args(&in, from_file_, file_, df_, col_path_, col_conv_, col_value_);
  in.col_sep = as_separator(col_sep_, "col_sep");
  in.path_sep = as_path_separator(path_sep_, "path_sep");
  in.verbose = as_flag(verbose_, "verbose");
  in.out_file = as_file_name(out_file_, "out_file");
  in.emit_zero_paths = as_flag(emit_zero_paths_, "emit_zero_paths");
  in.emit_path_name = as_flag(emit_path_name_, "emit_path_name");

  str_path_columns table = take_table_columns(df, in);
  str_heuristic_output out;
  heuristic_models_cpp(in, table.vectors(), &out);
  // The table columns are released before the R vectors are built, which keeps peak memory down.
  table = str_path_columns();

  // Each element's position matches the name given at the same position below, so the two lists
  // must change together.
  Rcpp::List res(10);
  res[0] = wrap_release(out.path_id);
  res[1] = wrap_path_names(out);
  res[2] = wrap_channels(out);
  res[3] = wrap_release(out.chpos);
  res[4] = wrap_release(out.convs_first);
  res[5] = wrap_release(out.value_first);
  res[6] = wrap_release(out.convs_last);
  res[7] = wrap_release(out.value_last);
  res[8] = wrap_release(out.convs_linear);
  res[9] = wrap_release(out.value_linear);
  res.names() = Rcpp::CharacterVector::create(
      "vpath_id", "vpath_name", "vpath_channel", "vpath_chpos", "vpath_attr_convs_first",
      "vpath_attr_value_first", "vpath_attr_convs_last", "vpath_attr_value_last",
      "vpath_attr_convs_linear", "vpath_attr_value_linear");
  return res;
  END_ENTRY
}
