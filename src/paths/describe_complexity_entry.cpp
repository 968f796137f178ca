#include <Rcpp.h>

#include <stdexcept>
#include <string>

#include "bridge/args.h"
#include "bridge/entries.h"
#include "bridge/frame.h"
#include "paths/complexity.h"

namespace {

// R would turn these into texts too, but bytes and complex numbers are no channel names:
// such a column is a mistake, not a path set.
void check_path_column_type(const Rcpp::List& data, const std::string& path_col) {
  const SEXP column = named_element(data, path_col, "the data frame", true);
  const SEXPTYPE type = TYPEOF(column);
  if (type == RAWSXP || type == CPLXSXP) {
    throw std::invalid_argument("column '" + path_col + "' must hold text, numbers, logicals " +
                                "or a factor, not " + Rf_type2char(type));
  }
}

}  // namespace

// Leaves the numeric locale alone: nothing here parses or prints a number.
extern "C" SEXP describe_complexity_R(SEXP data_, SEXP path_col_, SEXP order_, SEXP sep_) {
  BEGIN_ENTRY
  const Rcpp::List data(data_);
  const std::string path_col = as_text(path_col_, "path_col");
  const std::string sep = as_path_separator(sep_, "sep");
  const std::uint32_t order = as_size_or_minus(order_, "order");
  // A fraction such as 0.5 truncates to 0: the refusal shows what was given (+ 0.0 turns
  // -0 into 0).
  if (order == 0) {
    throw std::invalid_argument("argument 'order' must be at least 1, not " +
                                shown_number(as_double(order_, "order") + 0.0));
  }
  str_path_columns table;
  check_path_column_type(data, path_col);
  take_path_texts(data, path_col, &table);

  std::uint32_t nchannels = 0, nstates = 0;
  std::vector<std::uint32_t> group_sizes;
  describe_complexity_cpp(table.paths.data(), table.paths.size(), order, sep, &nchannels,
                          &nstates, &group_sizes);
  const double npaths = static_cast<double>(table.paths.size());
  table = str_path_columns();

  return Rcpp::List::create(
      Rcpp::Named("npaths") = npaths, Rcpp::Named("nchannels") = double(nchannels),
      Rcpp::Named("nchannels_sim") = double(nstates),
      Rcpp::Named("group_channel_len") =
          Rcpp::NumericVector(group_sizes.begin(), group_sizes.end()));
  END_ENTRY
}
