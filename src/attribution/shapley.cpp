/*
 * Shapley attribution over coalitions (channel sets). The coalitions are read from a file or from
 * the in-memory table; each is given a measure, either its index (index types with a null column)
 * or its conversions and value. The measures are then shared out to the channels by the equal
 * split or the exact method. Afterwards, index types fill the per-path rows, while index type none
 * may write channel totals to out_file. The exact method here differs from the equal split only in
 * the channel limit, the id check and in spreading the empty coalition's measure over all n
 * channels.
 */
#include "attribution/shapley.h"

#include <cmath>
#include <iterator>
#include <stdexcept>

#include "attribution/coalition.h"
#include "markov/channel_totals.h"
#include "paths/touchpoint_texts.h"
#include "util/numeric.h"
#include "util/output_fields.h"
#include "util/output_file.h"

// Every check runs before any coalition is read, so a bad argument or output file fails without
// work done.
void check_shapley_input(const str_shapley_input& in) {
  check_index_type(in.index_type, in.index_type_given);
  check_output_is_not_input(in.from_file, in.file, in.out_file);
  check_output_separator(in.col_sep, in.out_file);
  check_output_file(in.out_file);
}

void check_exact_channels(std::uint32_t n) {
  // The limit holds for both the table's channels and the n given to share_exact.
  if (n > shapley_max_exact_channels) {
    throw std::invalid_argument(
        "the exact Shapley method handles at most " + std::to_string(shapley_max_exact_channels) +
        " channels and the table has " + std::to_string(n) +
        "; use the equal split (equal_split = 1) instead");
  }
}

namespace {

// Each coalition's measure / its size to each of its channels; with `empty_to_all` the
// empty coalition's measure / n to every channel, else nothing. Every channel keeps its own
// sum and scale (see shapley_measure).
void share_by_coalition(const coalition_keys& keys, std::uint32_t n, bool empty_to_all,
                        const std::vector<shapley_measure>& measures) {
  // Each channel's sum is kept as a mantissa with its own power-of-two exponent through
  // add_scaled, and is turned into a plain number only once, after all coalitions.
  std::vector<double> sum;
  std::vector<int> exponent;
  for (const shapley_measure& m : measures) {
    // The scratch vectors are reset for every measure and sized to that measure's per-channel
    // output.
    sum.assign(m.per_channel->size(), 0.0);
    exponent.assign(m.per_channel->size(), 0);
    for (std::size_t k = 0; k < keys.size(); ++k) {
      const coalition_keys::span ids = keys.ids(k);
      const double x = (*m.per_key)[k];
      // Without exponents every coalition's measure is taken at scale 2^0.
      const int e = m.exponents ? (*m.exponents)[k] : 0;
      if (ids.size() == 0) {
        // The equal split drops the empty coalition's measure entirely.
        if (!empty_to_all) continue;
        // With n = 4 channels and an empty-coalition measure of 2, every channel gets 0.5.
        const double share = x / static_cast<double>(n);
        for (std::uint32_t c = 0; c < n; ++c) add_scaled(&sum.at(c), &exponent[c], share, e);
      } else {
        const double share = x / static_cast<double>(ids.size());
        // sum.at throws std::out_of_range for an id beyond the per-channel output rather than
        // writing past it.
        for (std::uint32_t id : ids) add_scaled(&sum.at(id), &exponent[id], share, e);
      }
    }
    for (std::size_t c = 0; c < sum.size(); ++c) {
      (*m.per_channel)[c] += std::ldexp(sum[c], exponent[c]);
    }
  }
}

}  // namespace

void share_equal_split(const coalition_keys& keys, const std::vector<shapley_measure>& measures) {
  // n is passed as 0 because the empty coalition is skipped and n is never read on this path.
  share_by_coalition(keys, 0, false, measures);
}

void share_exact(const coalition_keys& keys, std::uint32_t n,
                 const std::vector<shapley_measure>& measures) {
  check_exact_channels(n);
  // Every id is checked against n before any sharing, so a bad coalition is refused by its text
  // and no output is partly filled.
  for (std::size_t k = 0; k < keys.size(); ++k) {
    for (std::uint32_t id : keys.ids(k)) {
      if (id >= n) {
        throw std::invalid_argument("coalition '" + keys.text(k) + "' names channel " +
                                    std::to_string(id) + " of " + std::to_string(n));
      }
    }
  }
  share_by_coalition(keys, n, true, measures);
}

namespace {

str_coalitions read_coalitions(const str_shapley_input& in, const path_table_vectors& table) {
  str_coalitions co;
  // Null counts are read only when an index type will use them.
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
  std::vector<int> values_exponent;  // each value times 2^this
};

coalition_measures measure_coalitions(const str_shapley_input& in, const str_coalitions& co,
                                      bool with_index) {
  const std::size_t K = co.keys.size();
  coalition_measures m{std::vector<double>(K, 0.0), std::vector<double>(K, 0.0),
                       std::vector<double>(K, 0.0), std::vector<int>(K, 0)};
  std::vector<char> has_nulls(K), counted(K);
  for (std::size_t k = 0; k < K; ++k) {
    const double c = co.convs[k];
    const double u = co.nulls.empty() ? 0.0 : co.nulls[k];
    has_nulls[k] = u > 0;
    // A coalition with neither conversions nor nulls is skipped, so all of its measures stay 0.
    counted[k] = c + u > 0;
    if (!counted[k]) continue;
    if (with_index) {
      // For the odds, only coalitions with nulls get an index here; the others stay 0 for
      // take_best_odds, which receives both flag vectors.
      if (in.index_type != index_odds || has_nulls[k]) m.index[k] = index_formula(in.index_type, c, u);
    } else {
      m.convs[k] = c;
      // Values are carried only when a value column is named and the reader produced values.
      if (!in.col_value.empty() && !co.values.empty()) {
        m.values[k] = co.values[k];
        m.values_exponent[k] = co.values_exponent[k];
      }
    }
  }
  if (with_index && in.index_type == index_odds) take_best_odds(&m.index, has_nulls, counted);
  return m;
}

// Shares each measure out to the channels by the chosen method.
void share_out(const str_shapley_input& in, const coalition_keys& keys, coalition_measures& m,
               bool with_index, std::uint32_t n, str_shapley_output* out) {
  // vindex gets n entries even without an index, because calibration_pass writes into it and
  // finish_rows appends the global index.
  out->vindex.assign(n, 0.0);
  std::vector<shapley_measure> measures;
  if (with_index) {
    measures.push_back({&m.index, &out->vindex});
  } else {
    out->vattr_convs_glob.assign(n, 0.0);
    measures.push_back({&m.convs, &out->vattr_convs_glob});
    // Value is shared out only with index type none and a named value column.
    if (in.index_type == index_none && !in.col_value.empty()) {
      out->vattr_value_glob.assign(n, 0.0);
      measures.push_back({&m.values, &out->vattr_value_glob, &m.values_exponent});
    }
  }
  if (in.equal_split) {
    share_equal_split(keys, measures);
  } else {
    share_exact(keys, n, measures);
  }
}

// Odds divide by nulls: with none in the whole table no coalition has odds to share out.
void check_odds_have_nulls(const str_shapley_input& in, const str_coalitions& co) {
  // Only the table-wide null total is checked; single coalitions without nulls are handled in
  // measure_coalitions.
  if (in.index_type == index_odds && co.total_nulls == 0) {
    throw std::invalid_argument(
        "index type 2 (the odds, conversions / nulls) needs nulls, and the nulls column '" +
        in.col_null + "' adds up to 0: the odds are not defined; use index type 1, 3 or 4, "
        "or a table whose nulls column counts the journeys that did not convert");
  }
}

// Index types 1 to 4: the per-path rows by the shared-out index, or by calibration
// weights without nulls, and the trailing global index.
void finish_rows(const str_shapley_input& in, const path_table_vectors& table,
                 const str_coalitions& co, bool with_index, str_shapley_output* out) {
  // The calibration branch leaves the global index at 1.0 as the trailing entry.
  double global_index = 1.0;
  if (with_index) {
    global_index = index_formula(in.index_type, co.total_convs, co.total_nulls);
    attribute_path_table(in, table, co.channels, out->vindex, global_index, &out->rows,
                         &out->vattr_convs_loc);
  } else {
    calibration_pass(in, table, co.channels, out->vattr_convs_glob, &out->vindex, &out->rows,
                     &out->vattr_convs_loc);
  }
  // After this, vindex holds n + 1 entries, the last being the global index.
  out->vindex.push_back(global_index);
}

}  // namespace

void shapley_cpp(const str_shapley_input& in, const path_table_vectors& table,
                 str_shapley_output* out) {
  check_shapley_input(in);
  // An index type without a null column takes the conversions path and later the calibration pass.
  const bool with_index = in.index_type != index_none && !in.col_null.empty();
  if (in.index_type != index_none) check_touchpoint_texts(in, in, table);

  str_coalitions co = read_coalitions(in, table);
  if (in.index_type == index_none && !in.out_file.empty()) {
    check_output_channels(co.channel_names, in.col_sep, in.out_file);
  }
  if (with_index) check_odds_have_nulls(in, co);
  // n is taken before the channel names are moved out below; after the move co.channel_names must
  // not be read.
  const auto n = static_cast<std::uint32_t>(co.channel_names.size());
  if (!in.equal_split) check_exact_channels(n);
  // The names are appended to whatever vchannels already holds, not replacing it.
  out->vchannels.insert(out->vchannels.end(), std::make_move_iterator(co.channel_names.begin()),
                        std::make_move_iterator(co.channel_names.end()));

  coalition_measures m = measure_coalitions(in, co, with_index);
  share_out(in, co.keys, m, with_index, n, out);
  if (in.index_type != index_none) {
    finish_rows(in, table, co, with_index, out);
  } else if (!in.out_file.empty()) {
    // The value totals are written only when a value column was named; the same condition decided
    // in share_out whether they were computed.
    write_channel_totals(in.out_file, in.col_sep, out->vchannels, out->vattr_convs_glob,
                         in.col_value.empty() ? nullptr : &out->vattr_value_glob);
  }
}
