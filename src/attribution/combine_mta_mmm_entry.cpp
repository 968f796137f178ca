/*
 * An R entry point for the MTA/MMM reconciliation. It reads the `mta`, `mmm` and `weights` lists
 * and the step settings, runs combine_mta_mmm_rows on them, and returns a list with the elements
 * path, channel and attribution. Path ids are checked one by one to be whole numbers that fit 32
 * bits. Channel names are numbered through an intern table in order of first appearance. The
 * working vectors are released as soon as their R copies exist, and a warning about a shortfall
 * from tol is raised only once the result list is complete.
 */
#include <Rcpp.h>

#include <cmath>
#include <stdexcept>

#include "attribution/combine_mta_mmm.h"
#include "bridge/args.h"
#include "bridge/entries.h"
#include "bridge/frame.h"
#include "bridge/results.h"
#include "util/convert.h"
#include "util/numeric.h"
#include "util/stop.h"

namespace {

constexpr const char* path_where = "mta element 'path'";

// `i` is the 0-based index, so the message counts rows from 1: index 0 is reported as "row 1".
[[noreturn]] void bad_path_id(std::size_t i, const std::string& shown) {
  throw std::invalid_argument(std::string(path_where) + " row " + std::to_string(i + 1) + " is " +
                              shown + ", not a whole number from 0 to 4294967295");
}

// Ids are read like counts: an id that would wrap or lose its fraction would merge paths
// the user kept apart.
std::vector<std::uint32_t> take_path_ids(SEXP x) {
  need_numbers(x, path_where);
  std::vector<std::uint32_t> ids;
  // NA_INTEGER is the most negative int, so the `p[i] < 0` test catches it as well, and the
  // message then shows "NA" instead of that number.
  if (TYPEOF(x) == INTSXP) {
    ids.resize(static_cast<std::size_t>(Rf_xlength(x)));
    const int* p = INTEGER(x);
    for (std::size_t i = 0; i < ids.size(); ++i) {
      // The stop hook is polled on row 0 and then every stop_poll_paths rows, so even a short
      // vector is checked once.
      if (i % stop_poll_paths == 0) throw_if_stopped();
      if (p[i] < 0) bad_path_id(i, p[i] == NA_INTEGER ? "NA" : std::to_string(p[i]));
      ids[i] = static_cast<std::uint32_t>(p[i]);
    }
    return ids;
  }
  const Rcpp::NumericVector v(x);
  ids.resize(static_cast<std::size_t>(v.size()));
  const double* p = v.begin();
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i % stop_poll_paths == 0) throw_if_stopped();
    // The test is written in negated form so that NaN, which fails every comparison, is refused
    // too. The bound is 2^32, so 4294967295 passes and 4294967296 does not, and 2.5 fails the
    // trunc comparison.
    if (!(p[i] >= 0 && p[i] < 4294967296.0 && p[i] == std::trunc(p[i]))) {
      bad_path_id(i, shown_number(p[i]));
    }
    ids[i] = static_cast<std::uint32_t>(p[i]);
  }
  return ids;
}

std::vector<double> take_numbers(SEXP x, const std::string& where) {
  need_numbers(x, where);
  // After need_numbers has accepted `x`, Rcpp's NumericVector turns an integer vector into
  // doubles, so both R number types end up in one form.
  return Rcpp::as<std::vector<double>>(Rcpp::NumericVector(x));
}

str_channel_values take_channel_values(SEXP list, const char* list_name, const char* value_name) {
  const Rcpp::List l(list);
  str_channel_values out;
  // Each refusal names its list, for example "mmm element 'channel'" or "weights element
  // 'mta_weight'".
  out.channel = as_texts(named_element(l, "channel", list_name), std::string(list_name) + " element 'channel'");
  out.value = take_numbers(named_element(l, value_name, list_name), std::string(list_name) + " element '" + value_name + "'");
  return out;
}

// As a seed or flag is read (its whole part modulo 2^32), but a refusal shows the value,
// as the refusals of the other arguments here do.
bool take_verbose(SEXP x) {
  const double d = as_double(x, "verbose");
  if (!std::isfinite(d)) {
    throw std::invalid_argument("argument 'verbose' must be a finite number, not " +
                                shown_number(d));
  }
  // With the whole part taken modulo 2^32, both 0.7 and 4294967296 read as false.
  return u32_from_double(d) != 0;
}

}  // namespace

extern "C" SEXP combine_mta_mmm_R(SEXP mta_, SEXP mmm_, SEXP weights_, SEXP max_steps_,
                                  SEXP tol_, SEXP verbose_) {
  BEGIN_ENTRY
  const Rcpp::List mta(mta_);
  str_mta_rows rows;
  rows.path = take_path_ids(named_element(mta, "path", "mta"));
  // The names come back unchanged: the input vector itself when it reads as it is.
  const SEXP channel_given = named_element(mta, "channel", "mta");
  need_texts(channel_given, "mta element 'channel'");
  const Rcpp::CharacterVector channel_in(channel_given);
  intern_table channels;
  // Ids are given in first-appearance order and the names are collected in `channels`; `as_is`
  // records whether the input vector can be returned just as it came.
  str_text_ids channel = as_text_ids(channel_in, "mta element 'channel'", &channels);
  rows.channel = std::move(channel.ids);
  rows.channel_names = channels.texts();
  rows.attribution = take_numbers(named_element(mta, "attribution", "mta"), "mta element 'attribution'");
  const str_channel_values mmm = take_channel_values(mmm_, "mmm", "attribution");
  const str_channel_values weights = take_channel_values(weights_, "weights", "mta_weight");
  str_combine_steps steps;
  steps.max_steps = as_size(max_steps_, "max_steps");
  steps.tol = as_number(tol_, "tol");
  steps.verbose = take_verbose(verbose_);

  const str_combine_result out = combine_mta_mmm_rows(rows, mmm, weights, steps);
  const arma::vec& v = out.attribution;

  Rcpp::List res(3);
  std::vector<double> path = conv_from_vec_double(&rows.path);
  // Swapping with an empty vector frees the ids once they have been copied as doubles, which
  // lowers peak memory while the other result vectors are built.
  std::vector<std::uint32_t>().swap(rows.path);
  res[0] = wrap_release(path);
  if (channel.as_is) {
    // The caller's own character vector is returned, so none of the names has to be rebuilt.
    res[1] = channel_in;
  } else {
    large_vector<std::uint32_t> ids(rows.channel.begin(), rows.channel.end());
    // rows.channel is freed once its ids have been copied into `ids`, for the same memory reason
    // as rows.path.
    std::vector<std::uint32_t>().swap(rows.channel);
    res[1] = wrap_texts_by_id(ids, channels.texts());
  }
  // The attribution is copied straight into a fresh numeric vector of v.n_elem elements, one per
  // input row.
  SEXP attribution = new_numeric(v.n_elem);
  std::copy(v.begin(), v.end(), REAL(attribution));
  res[2] = attribution;
  res.names() = Rcpp::CharacterVector::create("path", "channel", "attribution");
  // The warning is raised only after every element of `res` is in place, just before the return.
  if (!out.warning.empty()) warn_r(out.warning);
  return res;
  END_ENTRY
}
