/*
 * Runs the Markov model from R. It converts each R argument into a str_markov_input, refuses a
 * fractional order, nthreads or nsub while the fraction can still be seen, and runs the input
 * checks before the table columns are taken. It then calls markov_model_cpp and packs its output
 * into a named list of fourteen elements. The cut-walks warning is raised in R only once that list
 * is complete.
 */
#include <Rcpp.h>

#include "bridge/args.h"
#include "bridge/entries.h"
#include "bridge/frame.h"
#include "bridge/results.h"
#include "markov/markov_model.h"

extern "C" SEXP markov_model_R(SEXP from_file_, SEXP file_, SEXP df_, SEXP col_path_,
                               SEXP col_conv_, SEXP col_value_, SEXP col_null_, SEXP col_sep_,
                               SEXP path_sep_, SEXP index_type_, SEXP order_, SEXP nsim_,
                               SEXP max_step_, SEXP nthreads_, SEXP nsub_, SEXP seed_,
                               SEXP conv_threshold_, SEXP growth_, SEXP verbose_,
                               SEXP transition_only_, SEXP out_file_, SEXP emit_zero_paths_,
                               SEXP emit_path_name_) {
  BEGIN_ENTRY
  use_c_numeric_locale();
  str_markov_input in;
  const Rcpp::List df =
      take_table_args(&in, from_file_, file_, df_, col_path_, col_conv_, col_value_, true);
  in.col_null = as_text(col_null_, "col_null");
  in.col_sep = as_separator(col_sep_, "col_sep");
  in.path_sep = as_path_separator(path_sep_, "path_sep");
  in.index_type = as_size(index_type_, "index_type");
  // index_type is read a second time as a double so that check_index_type can quote the value
  // exactly as it was given.
  in.index_type_given = as_double(index_type_, "index_type");
  in.order = as_size(order_, "order");
  in.nsim = as_size(nsim_, "nsim");
  in.max_step = as_size(max_step_, "max_step");
  in.nthreads = as_size(nthreads_, "nthreads");
  in.nsub = as_size(nsub_, "nsub");
  in.seed = as_u32(seed_, "seed");
  in.conv_threshold = as_double(conv_threshold_, "conv_threshold");
  in.growth = as_double(growth_, "growth");
  in.verbose = as_flag(verbose_, "verbose");
  in.transition_only = as_flag(transition_only_, "transition_only");
  in.out_file = as_file_name(out_file_, "out_file");
  in.emit_zero_paths = as_flag(emit_zero_paths_, "emit_zero_paths");
  in.emit_path_name = as_flag(emit_path_name_, "emit_path_name");
  // The engine refuses these too, but after the fraction is gone.
  refuse_size_below_1(order_, "order");
  // Only a simulation uses nthreads and nsub; check_markov_input returns before their checks for
  // transition_only as well.
  if (!in.transition_only) {
    refuse_size_below_1(nthreads_, "nthreads");
    refuse_size_below_1(nsub_, "nsub");
  }
  // Called here so that bad settings are refused before the table columns are copied;
  // markov_model_cpp runs the same checks again.
  check_markov_input(in);

  str_path_columns table = take_table_columns(df, in, true);
  str_markov_output out;
  markov_model_cpp(in, table.vectors(), &out);
  // Replaces the table with an empty one, so its columns are not held while the results are
  // wrapped.
  table = str_path_columns();

  Rcpp::List res(14);
  std::vector<std::string> names;
  // put_fitted_model fills the leading elements and their names and returns the next free
  // position; the three transition-matrix vectors take the last three of the fourteen slots.
  R_xlen_t i = put_fitted_model(res, names, out.vchannels, out.vindex, out.rows,
                                out.rows.attr_convs, out.rows.attr_value, out.vattr_convs_loc,
                                &out.vattr_convs_glob, &out.vattr_value_glob);
  res[i++] = wrap_release(out.vchannel_from_mtx);
  res[i++] = wrap_release(out.vchannel_to_mtx);
  res[i++] = wrap_release(out.vtran_prob_mtx);
  names.insert(names.end(), {"vchannel_from_mtx", "vchannel_to_mtx", "vtran_prob_mtx"});
  res.names() = Rcpp::wrap(names);
  if (!out.warning.empty()) warn_r(out.warning);
  return res;
  END_ENTRY
}
