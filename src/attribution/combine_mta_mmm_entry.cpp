#include <Rcpp.h>

#include <cmath>
#include <stdexcept>

#include "attribution/combine_mta_mmm.h"
#include "bridge/args.h"
#include "bridge/entries.h"
#include "bridge/frame.h"
#include "bridge/results.h"
#include "util/convert.h"

namespace {

// Each id is taken as a whole-number argument is: truncated, low 32 bits.
std::vector<std::uint32_t> take_path_ids(SEXP x) {
  const Rcpp::NumericVector v(x);
  std::vector<std::uint32_t> ids(static_cast<std::size_t>(v.size()));
  const double* p = v.begin();
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (!std::isfinite(p[i])) {
      throw std::invalid_argument("mta element 'path' row " + std::to_string(i + 1) +
                                  " is NA, NaN or infinite");
    }
    ids[i] = u32_from_double(p[i]);
  }
  return ids;
}

std::vector<double> take_numbers(SEXP x) {
  return Rcpp::as<std::vector<double>>(Rcpp::NumericVector(x));
}

str_channel_values take_channel_values(SEXP list, const char* value_name) {
  const Rcpp::List l(list);
  str_channel_values out;
  out.channel = as_texts(l["channel"]);
  out.value = take_numbers(l[value_name]);
  return out;
}

}  // namespace

extern "C" SEXP combine_mta_mmm_R(SEXP mta_, SEXP mmm_, SEXP weights_, SEXP max_steps_,
                                  SEXP tol_, SEXP verbose_) {
  BEGIN_ENTRY
  const Rcpp::List mta(mta_);
  str_mta_rows rows;
  rows.path = take_path_ids(mta["path"]);
  // The names come back unchanged: the input vector itself when it reads as it is.
  const Rcpp::CharacterVector channel_in(mta["channel"]);
  intern_table channels;
  str_text_ids channel = as_text_ids(channel_in, &channels);
  rows.channel = std::move(channel.ids);
  rows.channel_names = channels.texts();
  rows.attribution = take_numbers(mta["attribution"]);
  const str_channel_values mmm = take_channel_values(mmm_, "attribution");
  const str_channel_values weights = take_channel_values(weights_, "mta_weight");
  str_combine_steps steps;
  steps.max_steps = as_u32(max_steps_, "max_steps");
  steps.tol = as_double(tol_);
  steps.verbose = as_u32(verbose_, "verbose") != 0;

  const arma::vec v = combine_mta_mmm_rows(rows, mmm, weights, steps);

  Rcpp::List res(3);
  std::vector<double> path = conv_from_vec_double(&rows.path);
  std::vector<std::uint32_t>().swap(rows.path);
  res[0] = wrap_release(path);
  if (channel.as_is) {
    res[1] = channel_in;
  } else {
    large_vector<std::uint32_t> ids(rows.channel.begin(), rows.channel.end());
    std::vector<std::uint32_t>().swap(rows.channel);
    res[1] = wrap_texts_by_id(ids, channels.texts());
  }
  SEXP attribution = new_numeric(v.n_elem);
  std::copy(v.begin(), v.end(), REAL(attribution));
  res[2] = attribution;
  res.names() = Rcpp::CharacterVector::create("path", "channel", "attribution");
  return res;
  END_ENTRY
}
