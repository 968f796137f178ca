/*
 * R entry point for the Shapley model. It reads the fifteen R arguments into a str_shapley_input
 * and refuses bad settings before any table is read. It takes the data-frame columns unless the
 * table comes from a file, runs shapley_cpp and returns an eleven-element named list.
 */
#include <Rcpp.h>

#include "attribution/shapley.h"
#include "bridge/args.h"
#include "bridge/entries.h"
#include "bridge/frame.h"
#include "bridge/results.h"

extern "C" SEXP shapley_R(SEXP from_file_, SEXP file_, SEXP df_, SEXP col_path_, SEXP col_conv_,
                          SEXP col_value_, SEXP col_null_, SEXP col_sep_, SEXP path_sep_,
                          SEXP equal_split_, SEXP index_type_, SEXP emit_zero_paths_,
                          SEXP emit_path_name_, SEXP out_file_, SEXP unused_) {
  BEGIN_ENTRY
  use_c_numeric_locale();
  str_shapley_input in;
  const Rcpp::List df =
      take_table_args(&in, from_file_, file_, df_, col_path_, col_conv_, col_value_);
  in.col_null = as_text(col_null_, "col_null");
  in.col_sep = as_separator(col_sep_, "col_sep");
  in.path_sep = as_path_separator(path_sep_, "path_sep");
  // These flags arrive as 32-bit unsigned values; only their set/unset meaning is kept.
  in.equal_split = as_u32(equal_split_, "equal_split") != 0;
  // index_type is read twice: as_size truncates it and refuses values outside 0 to 4294967295,
  // while the given double is kept for the wording of a refusal.
  in.index_type = as_size(index_type_, "index_type");
  in.index_type_given = as_double(index_type_, "index_type");
  // Only exactly 1 sets the emit flags, whereas equal_split is set by any nonzero value.
  in.emit_zero_paths = as_u32(emit_zero_paths_, "emit_zero_paths") == 1;
  in.emit_path_name = as_u32(emit_path_name_, "emit_path_name") == 1;
  in.out_file = as_file_name(out_file_, "out_file");
  as_int(unused_, "unused");  // a fifteenth argument callers pass; checked like any flag, then unused
  check_shapley_input(in);

  str_path_columns table = take_table_columns(df, in);
  str_shapley_output out;
  shapley_cpp(in, table.vectors(), &out);
  // Frees the columns' storage before the result list is built.
  table = str_path_columns();

  Rcpp::List res(11);
  std::vector<std::string> names;
  put_fitted_model(res, names, out.vchannels, out.vindex, out.rows, out.rows.attr_convs,
                   out.rows.attr_value, out.vattr_convs_loc, &out.vattr_convs_glob,
                   &out.vattr_value_glob);
  res.names() = Rcpp::wrap(names);
  return res;
  END_ENTRY
}
