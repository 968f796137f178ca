#include "attribution/shapley.h"

#include <algorithm>
#include <bitset>
#include <cmath>
#include <iterator>
#include <limits>
#include <stdexcept>

#include "attribution/coalition.h"
#include "markov/channel_totals.h"
#include "paths/touchpoint_texts.h"
#include "util/numeric.h"
#include "util/output_fields.h"
#include "util/stop.h"

void check_shapley_input(const str_shapley_input& in) {
  check_index_type(in.index_type);
  check_output_is_not_input(in.from_file, in.file, in.out_file);
}

void check_exact_channels(std::uint32_t n) {
  if (n > shapley_max_exact_channels) {
    throw std::invalid_argument(
        "the exact Shapley method handles at most " + std::to_string(shapley_max_exact_channels) +
        " channels and the table has " + std::to_string(n) +
        "; use the equal split (equal_split = 1) instead");
  }
}

void share_equal_split(const coalition_keys& keys, const std::vector<shapley_measure>& measures) {
  for (std::size_t k = 0; k < keys.size(); ++k) {
    const coalition_keys::span ids = keys.ids(k);
    if (ids.size() == 0) continue;
    for (const shapley_measure& m : measures) {
      const double share = (*m.per_key)[k] / static_cast<double>(ids.size());
      for (std::uint32_t id : ids) m.per_channel->at(id) += share;
    }
  }
}

void share_exact(const coalition_keys& keys, std::uint32_t n,
                 const std::vector<shapley_measure>& measures) {
  check_exact_channels(n);
  std::vector<std::uint32_t> masks(keys.size(), 0);
  for (std::size_t k = 0; k < keys.size(); ++k) {
    for (std::uint32_t id : keys.ids(k)) {
      if (id >= n) {
        throw std::invalid_argument("coalition '" + keys.text(k) + "' names channel " +
                                    std::to_string(id) + " of " + std::to_string(n));
      }
      masks[k] |= std::uint32_t(1) << id;
    }
  }

  // Weights depend on the subset size only; the non-member weight of size n is unused.
  std::vector<double> member(n + 1, 0.0), nonmember(n + 1, 0.0);
  const double ln_n = log_factorial(n);
  for (std::uint32_t s = 1; s <= n; ++s) {
    member[s] = std::exp(-std::log(double(n - s + 1)) -
                         (ln_n - log_factorial(n - s + 1) - log_factorial(s - 1)));
    if (s < n) {
      nonmember[s] = std::exp(-std::log(double(n - s)) -
                              (ln_n - log_factorial(n - s) - log_factorial(s)));
    }
  }

  // One measure at a time through a single array keeps the peak at 2^n doubles.
  const std::size_t subsets = std::size_t(1) << n;
  std::vector<double> worth;
  for (const shapley_measure& m : measures) {
    worth.assign(subsets, 0.0);
    std::uint32_t carried = 0;  // channels of a coalition that brings something
    for (std::size_t k = 0; k < keys.size(); ++k) {
      worth[masks[k]] += (*m.per_key)[k];
      // The empty coalition is inside every subset: it brings something to every channel.
      if ((*m.per_key)[k] != 0) carried |= masks[k] != 0 ? masks[k] : ~std::uint32_t(0);
    }
    // Sum over subsets: afterwards worth[S] holds the measures of every coalition within S,
    // in n passes over the array instead of a containment test per subset and coalition.
    for (std::uint32_t bit = 0; bit < n; ++bit) {
      throw_if_stopped();
      const std::size_t half = std::size_t(1) << bit;
      for (std::size_t base = 0; base < subsets; base += 2 * half) {
        double* lo = &worth[base];
        double* hi = lo + half;
        for (std::size_t j = 0; j < half; ++j) hi[j] += lo[j];
      }
    }

    std::vector<double> acc(m.per_channel->begin(), m.per_channel->begin() + n);
    for (std::size_t t = 1; t < subsets; ++t) {
      if ((t & 0xFFFF) == 0) throw_if_stopped();  // 2^24 subsets take about a second
      const std::size_t s = std::bitset<32>(t).count();
      const double gain = worth[t] * member[s];
      const double loss = worth[t] * nonmember[s];
      for (std::uint32_t c = 0; c < n; ++c) {
        acc[c] = (t >> c) & 1 ? acc[c] + gain : acc[c] - loss;
      }
    }
    // A channel whose coalitions bring nothing adds nothing to any worth: its gains and
    // losses cancel exactly, not to the rounding left in acc (infinite worths leave NaN).
    for (std::uint32_t c = 0; c < n; ++c) {
      if (!((carried >> c) & 1) && std::isfinite(acc[c])) acc[c] = (*m.per_channel)[c];
    }
    std::copy(acc.begin(), acc.end(), m.per_channel->begin());
  }
}

namespace {

str_coalitions read_coalitions(const str_shapley_input& in, const path_table_vectors& table) {
  str_coalitions co;
  const bool use_nulls = in.index_type != index_none;
  if (in.from_file) {
    coalition_from_file(in.file, in.col_path, in.col_conv, in.col_value, in.col_null,
                        in.col_sep, in.path_sep, use_nulls, &co);
  } else {
    coalition_from_vec(table, in.path_sep, use_nulls, &co);
  }
  return co;
}

// What each coalition brings to share out: its index (types 1 to 4 with nulls), or its
// conversions and value. Coalitions without journeys bring nothing, whatever their value.
struct coalition_measures {
  std::vector<double> index, convs, values;
};

coalition_measures measure_coalitions(const str_shapley_input& in, const str_coalitions& co,
                                      bool with_index) {
  const std::size_t K = co.keys.size();
  coalition_measures m{std::vector<double>(K, 0.0), std::vector<double>(K, 0.0),
                       std::vector<double>(K, 0.0)};
  std::vector<char> has_nulls(K), counted(K);
  for (std::size_t k = 0; k < K; ++k) {
    const double c = co.convs[k];
    const double u = co.nulls.empty() ? 0.0 : co.nulls[k];
    has_nulls[k] = u > 0;
    counted[k] = c + u > 0;
    if (!counted[k]) continue;
    if (with_index) {
      if (in.index_type != index_odds || has_nulls[k]) m.index[k] = index_formula(in.index_type, c, u);
    } else {
      m.convs[k] = c;
      if (!in.col_value.empty() && !co.values.empty()) m.values[k] = co.values[k];
    }
  }
  if (with_index && in.index_type == index_odds) take_best_odds(&m.index, has_nulls, counted);
  return m;
}

// Shares each measure out to the channels by the chosen method.
void share_out(const str_shapley_input& in, const str_coalitions& co, coalition_measures& m,
               bool with_index, std::uint32_t n, str_shapley_output* out) {
  out->vindex.assign(n, 0.0);
  std::vector<shapley_measure> measures;
  if (with_index) {
    measures.push_back({&m.index, &out->vindex});
  } else {
    out->vattr_convs_glob.assign(n, 0.0);
    measures.push_back({&m.convs, &out->vattr_convs_glob});
    if (in.index_type == index_none && !in.col_value.empty()) {
      out->vattr_value_glob.assign(n, 0.0);
      measures.push_back({&m.values, &out->vattr_value_glob});
    }
  }
  // Values near the largest double would overflow in the worths: share them out scaled
  // down by a power of 2, which is exact, and scale the channels' values back.
  int value_exponent = co.values_exponent;
  if (measures.size() > 1) {
    double magnitude = 0;
    for (const double v : m.values) magnitude += std::fabs(v);
    if (!(magnitude <= std::numeric_limits<double>::max() / 4)) {
      for (double& v : m.values) v = std::ldexp(v, -sum_scale_step);
      value_exponent += sum_scale_step;
    }
  }
  if (in.equal_split) {
    share_equal_split(co.keys, measures);
  } else {
    share_exact(co.keys, n, measures);
  }
  if (measures.size() > 1 && value_exponent != 0) {
    for (double& v : out->vattr_value_glob) v = std::ldexp(v, value_exponent);
  }
}

// Index types 1 to 4: the per-path rows by the shared-out index, or by calibration
// weights without nulls, and the trailing global index.
void finish_rows(const str_shapley_input& in, const path_table_vectors& table,
                 const str_coalitions& co, bool with_index, str_shapley_output* out) {
  double global_index = 1.0;
  if (with_index) {
    global_index = index_formula(in.index_type, co.total_convs, co.total_nulls);
    attribute_path_table(in, table, co.channels, out->vindex, global_index, &out->rows,
                         &out->vattr_convs_loc);
  } else {
    calibration_pass(in, table, co.channels, out->vattr_convs_glob, &out->vindex, &out->rows,
                     &out->vattr_convs_loc);
  }
  out->vindex.push_back(global_index);
}

}  // namespace

void shapley_cpp(const str_shapley_input& in, const path_table_vectors& table,
                 str_shapley_output* out) {
  check_shapley_input(in);
  const bool with_index = in.index_type != index_none && !in.col_null.empty();
  if (in.index_type != index_none) check_touchpoint_texts(in, in, table);

  str_coalitions co = read_coalitions(in, table);
  if (in.index_type == index_none && !in.out_file.empty()) {
    check_output_channels(co.channel_names, in.col_sep, in.out_file);
  }
  const auto n = static_cast<std::uint32_t>(co.channel_names.size());
  if (!in.equal_split) check_exact_channels(n);
  out->vchannels.insert(out->vchannels.end(), std::make_move_iterator(co.channel_names.begin()),
                        std::make_move_iterator(co.channel_names.end()));

  coalition_measures m = measure_coalitions(in, co, with_index);
  share_out(in, co, m, with_index, n, out);
  if (in.index_type != index_none) {
    finish_rows(in, table, co, with_index, out);
  } else if (!in.out_file.empty()) {
    write_channel_totals(in.out_file, in.col_sep, out->vchannels, out->vattr_convs_glob,
                         in.col_value.empty() ? nullptr : &out->vattr_value_glob);
  }
}
