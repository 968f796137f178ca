// Building result lists for R.
#ifndef QUORVEX_BRIDGE_RESULTS_H
#define QUORVEX_BRIDGE_RESULTS_H

#include <Rcpp.h>

#include <vector>

/// Copies `v` into a new R vector and frees `v`, so that a large result is never held
/// twice in full while the list is built.
template <class T>
SEXP wrap_release(std::vector<T>& v) {
  SEXP r = Rcpp::wrap(v);
  std::vector<T>().swap(v);
  return r;
}

#endif
