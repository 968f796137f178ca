/*
 * Moves the engines' C++ results into R objects. Each helper copies a C++ vector into a fresh R
 * vector, then swaps the C++ vector with an empty one, so its memory is handed back before the
 * next result is copied. Text columns stored as ids into a table of distinct texts become R
 * strings that share one CHARSXP per distinct text. put_fitted_model fills a fitted model's list
 * in a fixed order and returns how many slots it used, so the caller can go on filling from that
 * index.
 */
#include "bridge/results.h"

#include "util/large_vector.h"

SEXP new_numeric(std::size_t n) {
  SEXP r = Rf_allocVector(REALSXP, static_cast<R_xlen_t>(n));
  advise_huge_pages(REAL(r), n * sizeof(double));
  return r;
}

SEXP wrap_release(std::vector<std::string>& v) {
  Rcpp::CharacterVector r(static_cast<R_xlen_t>(v.size()));
  for (std::size_t i = 0; i < v.size(); ++i) {
    SET_STRING_ELT(r, static_cast<R_xlen_t>(i), Rf_mkCharCE(v[i].c_str(), CE_UTF8));
  }
  // Swapping with an empty vector gives the capacity back, which clear() would keep.
  std::vector<std::string>().swap(v);
  return r;
}

// Each ids[i] indexes `texts` and must be below texts.size(). Example: ids {1, 0, 1} with texts
// {"a", "b"} give "b", "a", "b", and both "b" rows point at one CHARSXP.
SEXP wrap_texts_by_id(large_vector<std::uint32_t>& ids, std::vector<std::string> texts) {
  Rcpp::CharacterVector distinct(static_cast<R_xlen_t>(texts.size()));
  for (std::size_t i = 0; i < texts.size(); ++i) {
    SET_STRING_ELT(distinct, static_cast<R_xlen_t>(i), Rf_mkCharCE(texts[i].c_str(), CE_UTF8));
  }
  // The distinct texts are freed before the row-sized vector is allocated, so the two are not held
  // at once.
  std::vector<std::string>().swap(texts);
  Rcpp::CharacterVector r(static_cast<R_xlen_t>(ids.size()));
  for (std::size_t i = 0; i < ids.size(); ++i) {
    SET_STRING_ELT(r, static_cast<R_xlen_t>(i), STRING_ELT(distinct, ids[i]));
  }
  large_vector<std::uint32_t>().swap(ids);
  return r;
}

SEXP wrap_path_names(str_touchpoint_rows& rows) {
  return wrap_texts_by_id(rows.path_name, std::move(rows.path_names));
}

SEXP wrap_channels(str_touchpoint_rows& rows) {
  return wrap_texts_by_id(rows.channel, rows.channel_names.texts());
}

R_xlen_t put_fitted_model(Rcpp::List& res, std::vector<std::string>& names,
                          std::vector<std::string>& vchannels, std::vector<double>& vindex,
                          str_touchpoint_rows& rows, large_vector<double>& attr_convs,
                          large_vector<double>& attr_value, std::vector<double>& vattr_convs_loc,
                          std::vector<double>* convs_glob, std::vector<double>* value_glob) {
  names.insert(names.end(), {"vchannels", "vindex", "vpath_id", "vpath_name", "vpath_channel",
                             "vpath_chpos", "vpath_attr_convs", "vpath_attr_value",
                             "vattr_convs_loc"});
  R_xlen_t i = 0;
  res[i++] = wrap_release(vchannels);
  res[i++] = wrap_release(vindex);
  res[i++] = wrap_release(rows.path_id);
  res[i++] = wrap_path_names(rows);
  res[i++] = wrap_channels(rows);
  res[i++] = wrap_release(rows.chpos);
  res[i++] = wrap_release(attr_convs);
  res[i++] = wrap_release(attr_value);
  res[i++] = wrap_release(vattr_convs_loc);
  // value_glob is dereferenced whenever convs_glob is given, so the two must be passed together.
  if (convs_glob) {
    res[i++] = wrap_release(*convs_glob);
    res[i++] = wrap_release(*value_glob);
    names.insert(names.end(), {"vattr_convs_glob", "vattr_value_glob"});
  }
  return i;
}

void warn_r(const std::string& text) {
  const Rcpp::Function warning("warning", R_BaseNamespace);
  warning(text, Rcpp::Named("call.") = false);
}
