#include "attribution/combine_mta_mmm.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

#include "paths/channel_ids.h"
#include "util/console.h"
#include "util/convert.h"
#include "util/numeric.h"
#include "util/stop.h"
#include "util/text_format.h"

namespace {

std::string quoted(const std::string& s) { return "'" + s + "'"; }

// Parallel vectors of unequal length would be read past their end.
void check_lengths(const str_mta_rows& mta, const str_channel_values& mmm,
                   const str_channel_values& weights) {
  const std::size_t n = mta.path.size();
  if (mta.channel.size() != n || mta.attribution.size() != n) {
    throw std::invalid_argument(
        "mta elements 'path', 'channel' and 'attribution' differ in length: " +
        std::to_string(n) + ", " + std::to_string(mta.channel.size()) + " and " +
        std::to_string(mta.attribution.size()));
  }
  const auto check_pair = [](const str_channel_values& v, const std::string& list,
                             const std::string& value_name) {
    if (v.channel.size() != v.value.size()) {
      throw std::invalid_argument(list + " elements 'channel' and " + quoted(value_name) +
                                  " differ in length: " + std::to_string(v.channel.size()) +
                                  " and " + std::to_string(v.value.size()));
    }
  };
  check_pair(mmm, "mmm", "attribution");
  check_pair(weights, "weights", "mta_weight");
}

// The values of `given` in channel-index order. Its names must all be MTA channels, and
// cover them: a stray name would be numbered 0 by the lookup and misalign the blend
// without a word; a repeated one would leave the blend's vectors of unequal length.
arma::vec by_channel(const str_channel_values& given, channel_map* dict,
                     const std::vector<std::string>& names, const std::string& what,
                     const std::string& list, const std::string& missing) {
  std::vector<char> covered(names.size(), 0);
  const std::string* repeated = nullptr;
  for (std::size_t i = 0; i < given.channel.size(); ++i) {
    if (i % stop_poll_paths == 0) throw_if_stopped();
    const std::string& c = given.channel[i];
    const auto it = dict->find(c);
    if (it == dict->end()) {
      throw std::invalid_argument(what + " channel " + quoted(c) +
                                  " is not among the mta channels");
    }
    if (covered[it->second] && repeated == nullptr) repeated = &c;
    covered[it->second] = 1;
  }
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (!covered[k]) throw std::invalid_argument("mta channel " + quoted(names[k]) + " " + missing);
  }
  if (repeated != nullptr) {
    throw std::invalid_argument(list + " names channel " + quoted(*repeated) +
                                " twice: give each channel once");
  }
  const arma::Col<std::uint32_t> index = conv_vec_string_uli(&given.channel, dict);
  const arma::vec values(given.value);
  return values.elem(arma::sort_index(index));
}

// A path is a run of equal ids, so an id met again after another path's rows would start a
// second path of its own total, and no share could move between the two: a table sorted
// by channel, or merged, would come back nearly as given.
void check_path_runs(const std::vector<std::uint32_t>& path) {
  // Runs in increasing id order, as the fits give them, need no table of runs.
  bool increasing = true;
  for (std::size_t i = 1; i < path.size() && increasing; ++i) {
    if (i % stop_poll_paths == 0) throw_if_stopped();
    increasing = path[i] >= path[i - 1];
  }
  if (increasing) return;
  struct run {
    std::uint32_t id;
    std::size_t first, last;
  };
  std::vector<run> runs;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (i % stop_poll_paths == 0) throw_if_stopped();
    if (i == 0 || path[i] != path[i - 1]) {
      runs.push_back({path[i], i, i});
    } else {
      runs.back().last = i;
    }
  }
  throw_if_stopped();
  std::stable_sort(runs.begin(), runs.end(),
                   [](const run& a, const run& b) { return a.id < b.id; });
  throw_if_stopped();
  // Of all ids met again, the one met again first in row order.
  const run* earlier = nullptr;
  const run* later = nullptr;
  for (std::size_t k = 1; k < runs.size(); ++k) {
    if (runs[k].id == runs[k - 1].id && (later == nullptr || runs[k].first < later->first)) {
      earlier = &runs[k - 1];
      later = &runs[k];
    }
  }
  if (later == nullptr) return;
  throw std::invalid_argument(
      "mta element 'path' has id " + std::to_string(later->id) + " on rows " +
      std::to_string(earlier->last + 1) + " and " + std::to_string(later->first + 1) +
      " with other paths' rows between them: the rows of a path must be consecutive, or "
      "each run would keep its own total; order the rows by path first, keeping their order "
      "within a path (mta[order(mta$path), ])");
}

// The engine cannot tell R's NA from another NaN.
std::string value_text(double x) { return std::isnan(x) ? "NA or NaN" : number_text(x); }

// Rows are rescaled by positive factors and then scaled back to their path's total: a share
// below 0 can drive a path's sum to 0 or below, and the path then loses its total.
void check_rows(const std::vector<double>& attribution) {
  for (std::size_t i = 0; i < attribution.size(); ++i) {
    if (i % stop_poll_paths == 0) throw_if_stopped();
    const double x = attribution[i];
    // NaN or Inf would leave no finite ratio, and the refusal could not name the row.
    if (std::isnan(x) || x == std::numeric_limits<double>::infinity()) {
      throw std::invalid_argument("mta element 'attribution' row " + std::to_string(i + 1) +
                                  " is " + value_text(x) + ", not a finite number of 0 or more");
    }
    if (attribution[i] < 0) {
      throw std::invalid_argument(
          "mta element 'attribution' row " + std::to_string(i + 1) + " is " +
          number_text(attribution[i]) +
          ", below 0: rows are rescaled by positive factors, which cannot keep the total of a "
          "path with a share below 0 (index type 3 gives such rows: fit with another index "
          "type; set a share that rounding left just below 0 to 0)");
    }
  }
}

// A negative or non-finite MMM total, or a weight outside 0..1, makes targets that are no
// blend of two shares: a negative one turns rows negative and breaks the path totals.
void check_channel_values(const str_channel_values& given, const std::string& where,
                          bool (*valid)(double), const std::string& rule) {
  for (std::size_t i = 0; i < given.value.size(); ++i) {
    if (!valid(given.value[i])) {
      throw std::invalid_argument(where + " of channel " + quoted(given.channel[i]) + " is " +
                                  value_text(given.value[i]) + ", " + rule);
    }
  }
}

bool valid_total(double x) { return x >= 0 && std::isfinite(x); }
bool valid_weight(double x) { return x >= 0 && x <= 1; }

// The e for which x · 2^-e has its largest element (0 or more, finite) in [0.5, 1); 0 when
// all are 0. A power of 2 changes no digit, so shares of the
// scaled numbers are those of the numbers as given, and their sums can neither overflow
// (two MMM totals of 1e308 add up to Inf) nor lose digits as subnormals do.
int exponent_of_largest(const arma::vec& x) {
  const double largest = x.is_empty() ? 0.0 : x.max();
  if (!(largest > 0) || !std::isfinite(largest)) return 0;
  int e = 0;
  std::frexp(largest, &e);
  return e;
}

arma::vec scaled_by(const arma::vec& x, int exponent) {
  arma::vec y = x;
  if (exponent != 0) {
    for (double& v : y) v = std::ldexp(v, exponent);
  }
  return y;
}

// The rows keep their own scale unless their total could overflow, and are then scaled
// down no further than needed: small rows beside huge ones would otherwise fall to 0.
int row_exponent(const arma::vec& rows) {
  const double largest = rows.is_empty() ? 0.0 : rows.max();
  // The convergence measure adds up to 200 times the total.
  const double room = std::numeric_limits<double>::max() / (1024.0 * double(rows.n_elem));
  if (!(largest > room)) return 0;
  int e_room = 0;
  std::frexp(room, &e_room);
  return exponent_of_largest(rows) - e_room + 1;
}

// Rows were scaled down; back at their own scale a row past the largest double is refused.
void scale_back(int exponent, arma::vec* v) {
  if (exponent == 0) return;
  *v = scaled_by(*v, exponent);
  for (arma::uword i = 0; i < v->n_elem; ++i) {
    if (std::isinf((*v)[i])) {
      throw std::invalid_argument(
          "mta row " + std::to_string(i + 1) +
          " reconciles to more than the largest double (about 1.8e+308): divide the "
          "attributions by a common factor first");
    }
  }
}

// The rows scaled down by 2^exponent as row_exponent says.
struct scaled_rows : str_path_attr {
  int exponent = 0;
};

scaled_rows path_attr_of(const str_mta_rows& mta) {
  scaled_rows rows;
  rows.group = path_groups(mta.path);
  rows.channel = arma::Col<std::uint32_t>(mta.channel);
  rows.attribution = arma::vec(mta.attribution);
  rows.exponent = row_exponent(rows.attribution);
  if (rows.exponent != 0) rows.attribution = scaled_by(rows.attribution, -rows.exponent);
  const arma::vec totals = sum_by(&rows.attribution, &rows.group);
  rows.path_total.set_size(rows.group.n_elem);
  for (arma::uword i = 0; i < rows.group.n_elem; ++i) rows.path_total(i) = totals(rows.group(i));
  return rows;
}

std::string short_number(double x) {
  if (!std::isfinite(x)) return number_text(x);
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, 6);
  return std::string(buf, res.ptr);
}

// A measure as the progress lines show it: floored to two decimals. Numbers here are
// written without the C runtime's locale, which this entry leaves as it is.
std::string measure_text(double d) {
  if (!std::isfinite(d)) return number_text(d);
  // Below 0.01 two decimals would read as 0.00, as if the targets were met.
  if (d < 0.01) return short_number(d);
  char buf[400];
  const auto res =
      std::to_chars(buf, buf + sizeof buf, std::floor(100 * d) / 100, std::chars_format::fixed, 2);
  return std::string(buf, res.ptr);
}

// Why the steps ended short of tol, the measure they reached and the channel farthest from
// its target, at the rows' own scale.
std::string shortfall_text(const std::vector<std::string>& names, const arma::vec& t,
                           const arma::vec& c, int exponent, double d, std::uint32_t step,
                           const str_combine_steps& steps) {
  std::string why;
  std::string advice;
  if (!std::isfinite(d)) {
    why = "the measure is not a finite number";
  } else if (steps.max_steps < step) {
    why = "max_steps " + std::to_string(steps.max_steps) + " allows no further step";
    advice = "; a larger max_steps may come closer";
  } else {
    why = "the measure fell by less than 0.001 or rose";
    advice =
        ". Every path keeps its own total, so a path with a single channel cannot move and "
        "some targets may be out of reach";
  }
  arma::uword far = 0;
  double far_gap = -1;
  for (arma::uword k = 0; k < t.n_elem; ++k) {
    const double gap = std::fabs(t[k] - c[k]);
    if (std::isnan(gap) ? !std::isnan(far_gap) : gap > far_gap) {
      far = k;
      far_gap = gap;
    }
    if (std::isnan(far_gap)) break;
  }
  return "the reconciliation stopped after step " + std::to_string(step) +
         " at convergence " + measure_text(d) + "%, not below tol " + short_number(steps.tol) +
         "% (" + why + "): channel " + quoted(names[far]) + " totals " +
         short_number(std::ldexp(c[far], exponent)) + " against a target of " +
         short_number(std::ldexp(t[far], exponent)) + advice;
}

// One step: every row scaled by its channel's ratio, then every path group scaled back to
// its initial total (a group summing to 0 or less, or to NaN, drops to 0).
void rescale(const str_path_attr& rows, const arma::vec& r, arma::vec* v) {
  const arma::uword n = v->n_elem;
  double* x = v->memptr();
  const std::uint32_t* channel = rows.channel.memptr();
  const std::uint32_t* group = rows.group.memptr();
  const double* total = rows.path_total.memptr();
  for (arma::uword i = 0; i < n; ++i) x[i] *= r[channel[i]];
  for (arma::uword begin = 0; begin < n;) {
    arma::uword end = begin;
    double s = 0;
    for (; end < n && group[end] == group[begin]; ++end) s += x[end];
    for (arma::uword i = begin; i < end; ++i) x[i] = s > 0 ? x[i] / s * total[i] : 0.0;
    begin = end;
  }
}

}  // namespace

arma::Col<std::uint32_t> path_groups(const std::vector<std::uint32_t>& path) {
  arma::Col<std::uint32_t> group(path.size());
  std::uint32_t g = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (i > 0 && path[i] != path[i - 1]) ++g;
    group(i) = g;
  }
  return group;
}

arma::vec fix_ratios(arma::vec x) {
  const arma::vec finite = x.elem(arma::find_finite(x));
  if (finite.is_empty()) {
    throw std::invalid_argument(
        "no channel has a finite ratio of its target to its total: the attributions or the "
        "mmm totals add up to 0");
  }
  const double hi = 2 * arma::max(finite);
  const double lo = 0.5 * arma::min(finite);
  x.elem(arma::find_nonfinite(x)).fill(hi);
  for (double& v : x) {
    if (v == 0) v = lo;
  }
  return x;
}

str_combine_result combine_mta_mmm_rows(const str_mta_rows& mta, const str_channel_values& mmm,
                                        const str_channel_values& weights,
                                        const str_combine_steps& steps) {
  check_lengths(mta, mmm, weights);
  if (mta.path.empty()) throw std::invalid_argument("mta has no rows: there is nothing to reconcile");
  check_path_runs(mta.path);
  channel_map dict = unique_mp(&mta.channel_names);
  const arma::vec mmm_total =
      by_channel(mmm, &dict, mta.channel_names, "mmm", "mmm", "has no mmm total");
  const arma::vec w =
      by_channel(weights, &dict, mta.channel_names, "weight", "weights", "has no weight");
  check_rows(mta.attribution);
  check_channel_values(mmm, "mmm element 'attribution'", valid_total,
                       "not a finite number of 0 or more");
  check_channel_values(weights, "weights element 'mta_weight'", valid_weight,
                       "not a number from 0 to 1 (the MTA side's share of the channel's blend)");

  const scaled_rows rows = path_attr_of(mta);

  const arma::vec M = sum_by(&rows.attribution, &rows.channel);
  const double T = arma::accu(M);
  const arma::vec mta_share = M / T;
  const arma::vec mmm_scaled = scaled_by(mmm_total, -exponent_of_largest(mmm_total));
  const arma::vec mmm_share = mmm_scaled / arma::accu(mmm_scaled);
  const arma::vec b = (1 - w) % mmm_share + w % mta_share;
  const arma::vec t = b / arma::accu(b) * T;
  arma::vec r = fix_ratios(t / M);

  str_combine_result out;
  arma::vec& v = out.attribution;
  v = rows.attribution;
  std::uint32_t step = 0;
  double prev = std::numeric_limits<double>::infinity();
  for (;;) {
    throw_if_stopped();
    rescale(rows, r, &v);
    const arma::vec c = sum_by(&v, &rows.channel);
    const double d = 100 * arma::accu(arma::abs(t - c)) / arma::accu(arma::abs(t));
    if (steps.verbose) {
      printA("Step: " + std::to_string(step) + " | " + "Convergence: " + f_print_perc(d / 100) +
             "%");
    }
    const bool ends = !std::isfinite(d) || steps.tol > d || steps.max_steps < step ||
                      prev - d < 0.001;
    // Targets met exactly are reached whatever tol is.
    if (ends && !(steps.tol > d) && d != 0) {
      out.warning = shortfall_text(mta.channel_names, t, c, rows.exponent, d, step, steps);
    }
    // NaN would pass neither the tolerance nor the improvement rule, and a 32-bit step
    // never passes max_steps 4294967295: stop here, with the rows as they stand.
    if (!std::isfinite(d)) break;
    r = fix_ratios(t / c);
    if (ends) break;
    ++step;
    prev = d;
  }
  scale_back(rows.exponent, &v);
  return out;
}

str_out_attr_combine_mta_mmm combine_mta_mmm(
    std::vector<std::uint32_t> path, std::vector<std::string> channel,
    std::vector<double> attribution, std::vector<std::string> mmm_channel,
    std::vector<double> mmm_attribution, std::vector<std::string> weight_channel,
    std::vector<double> mta_weight, std::uint32_t max_steps, double tol, bool verbose) {
  str_mta_rows mta;
  channel_map dict = unique_mp(&channel);
  mta.channel_names.resize(dict.size());
  for (const auto& [name, id] : dict) mta.channel_names[id] = name;
  const arma::Col<std::uint32_t> ids = conv_vec_string_uli(&channel, &dict);
  mta.channel.assign(ids.begin(), ids.end());
  mta.path = std::move(path);
  mta.attribution = std::move(attribution);
  const arma::vec v =
      combine_mta_mmm_rows(mta, {std::move(mmm_channel), std::move(mmm_attribution)},
                           {std::move(weight_channel), std::move(mta_weight)},
                           {max_steps, tol, verbose})
          .attribution;

  str_out_attr_combine_mta_mmm out;
  out.path = conv_from_vec_double(&mta.path);
  out.channel = std::move(channel);
  out.attribution = arma::conv_to<std::vector<double>>::from(v);
  return out;
}
