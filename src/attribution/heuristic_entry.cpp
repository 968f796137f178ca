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
  const int from_file = as_int(from_file_);
  const std::string file = as_text(file_);
  const Rcpp::List df(df_);
  const std::string col_path = as_text(col_path_);
  const std::string col_conv = as_text(col_conv_);
  const std::string col_value = as_text(col_value_);
  const std::string col_sep = as_separator(col_sep_, "col_sep");
  const std::string path_sep = as_separator(path_sep_, "path_sep");
  const int verbose = as_int(verbose_);
  const std::string out_file = as_text(out_file_);
  const int emit_zero_paths = as_int(emit_zero_paths_);
  const int emit_path_name = as_int(emit_path_name_);

  str_path_columns table;
  if (from_file == 0) table = take_path_columns(df, {col_path, col_conv, col_value, "", false});

  str_heuristic_output out;
  heuristic_models_cpp(from_file, file, col_path, col_conv, col_value, &table.paths,
                       &table.convs, &table.values, col_sep, path_sep, emit_zero_paths,
                       emit_path_name, out_file, verbose, &out);
  table = str_path_columns();

  Rcpp::List res(10);
  res[0] = wrap_release(out.path_id);
  res[1] = wrap_release(out.path_name);
  res[2] = wrap_release(out.channel);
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
