/*
 * Turns the R call's arguments into a str_choose_order_input, checks them, runs the order choice
 * and returns its order, auc and best_order vectors as a named R list. Each argument goes through
 * its own bridge reader, which names the argument in any error it raises. auc_curve_of maps the
 * curve's text to its code. The data frame's columns are copied only when the table is not read
 * from a file.
 */
#include <Rcpp.h>

#include <stdexcept>

#include "bridge/args.h"
#include "bridge/entries.h"
#include "bridge/frame.h"
#include "markov/choose_order.h"

namespace {

// Only these two exact strings are accepted; any other text, including a different case, throws
// with the given text quoted.
auc_curve auc_curve_of(const std::string& auc_type) {
  if (auc_type == "auc-roc") return auc_roc;
  if (auc_type == "auc-prerec") return auc_prerec;
  throw std::invalid_argument("argument 'auc_type' must be \"auc-roc\" or \"auc-prerec\", not \"" +
                              auc_type + "\"");
}

}  // namespace

extern "C" SEXP choose_order_R(SEXP from_file_, SEXP file_, SEXP df_, SEXP col_path_,
                               SEXP col_conv_, SEXP col_null_, SEXP col_sep_, SEXP max_order_,
                               SEXP path_sep_, SEXP n_thresholds_, SEXP n_replicates_,
                               SEXP test_share_, SEXP seed_, SEXP tolerance_, SEXP auc_type_,
                               SEXP verbose_) {
  BEGIN_ENTRY
  use_c_numeric_locale();
  str_choose_order_input in;
  in.from_file = as_file_flag(from_file_, true);
  in.file = as_file_name(file_, "file");
  const Rcpp::List df(df_);
  in.col_path = as_text(col_path_, "col_path");
  in.col_conv = as_text(col_conv_, "col_conv");
  in.col_null = as_text(col_null_, "col_null");
  in.col_sep = as_separator(col_sep_, "col_sep");
  in.max_order = as_size(max_order_, "max_order");
  in.path_sep = as_path_separator(path_sep_, "path_sep");
  in.n_thresholds = as_size(n_thresholds_, "n_thresholds");
  in.n_replicates = as_size(n_replicates_, "n_replicates");
  in.test_share = as_double(test_share_, "test_share");
  in.seed = as_u32(seed_, "seed");
  in.tolerance = as_number(tolerance_, "tolerance");
  in.auc_type = auc_curve_of(as_text(auc_type_, "auc_type"));
  in.verbose = as_flag(verbose_, "verbose");
  refuse_size_below_1(max_order_, "max_order");  // shown as given, not as its whole part
  // Runs before any column is taken or any table is read, so bad settings fail before data is
  // copied.
  check_choose_order_input(in);

  // With from_file set this stays default-constructed, and choose_order_cpp reads in.file instead.
  str_path_columns table;
  // The third column name is passed empty; the order choice needs only the path, conversion and
  // null columns.
  if (!in.from_file) table = take_path_columns(df, {in.col_path, in.col_conv, "", in.col_null});
  str_choose_order_output out;
  choose_order_cpp(in, table.vectors(), &out);

  Rcpp::List res = Rcpp::List::create(Rcpp::Named("order") = Rcpp::wrap(out.order),
                                      Rcpp::Named("auc") = Rcpp::wrap(out.auc),
                                      Rcpp::Named("best_order") = Rcpp::wrap(out.best_order));
  return res;
  END_ENTRY
}
