// Building result lists for R.
#ifndef QUORVEX_BRIDGE_RESULTS_H
#define QUORVEX_BRIDGE_RESULTS_H

#include <Rcpp.h>

#include <algorithm>
#include <string>
#include <vector>

#include "paths/touchpoint_rows.h"

/// A new numeric vector of n elements, not initialised; a large one is advised to take
/// huge pages before it is filled.
SEXP new_numeric(std::size_t n);

/// Copies `v` into a new R vector and frees `v`, so that a large result is never held
/// twice in full while the list is built.
template <class A>
SEXP wrap_release(std::vector<double, A>& v) {
  SEXP r = new_numeric(v.size());
  std::copy(v.begin(), v.end(), REAL(r));
  std::vector<double, A>().swap(v);
  return r;
}

/// Raises `text` as an R warning through R's own warning(), so that options(warn = 2)
/// turns it into an error that unwinds the caller's C++ objects as other R errors do.
void warn_r(const std::string& text);

/// Strings go back marked UTF-8, the encoding the engines read them in.
SEXP wrap_release(std::vector<std::string>& v);

/// One R string per id, each distinct text made once (R then shares it among the rows);
/// `ids` and `texts` are freed once R has its copy.
SEXP wrap_texts_by_id(large_vector<std::uint32_t>& ids, std::vector<std::string> texts);

/// The path text and channel of every touchpoint row, as R strings.
SEXP wrap_path_names(str_touchpoint_rows& rows);
SEXP wrap_channels(str_touchpoint_rows& rows);

/// Puts the results every fitted model returns into the first elements of `res` and their
/// names onto `names`, in this order: "vchannels", "vindex", "vpath_id", "vpath_name",
/// "vpath_channel", "vpath_chpos", "vpath_attr_convs", "vpath_attr_value",
/// "vattr_convs_loc", then "vattr_convs_glob" and "vattr_value_glob" when `convs_glob` is
/// given. Returns the number of elements put; each vector is released once R has its copy.
R_xlen_t put_fitted_model(Rcpp::List& res, std::vector<std::string>& names,
                          std::vector<std::string>& vchannels, std::vector<double>& vindex,
                          str_touchpoint_rows& rows, large_vector<double>& attr_convs,
                          large_vector<double>& attr_value, std::vector<double>& vattr_convs_loc,
                          std::vector<double>* convs_glob = nullptr,
                          std::vector<double>* value_glob = nullptr);

#endif
