/*
 * Shares each path's conversions, and its value when there is a value column, among the path's
 * touchpoints by the weights of their channels. The shares are either written as one line per
 * touchpoint to a file or appended as rows to a str_path_attribution. attribute_path_table resets
 * the rows and the per-channel local totals, then reads the table from a file or from vectors.
 * Either reader passes each row to attribution_line and reuses one token vector across all rows.
 * attribution_line splits and normalises the path, has share_path weigh it through share_channels,
 * which groups repeated channels, and sends the shares to the file or the rows.
 */
#include "markov/attribution.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>

#include "paths/path_table.h"
#include "paths/split.h"
#include "util/text_format.h"

namespace {

// Unlisted channels are keyed above every 32-bit id, so they never meet a listed one.
constexpr std::uint64_t unlisted_key = std::uint64_t(1) << 32;

// For each touchpoint: its channel's weight, its channel's number of occurrences, and
// whether it is that channel's first occurrence. Listed channels are told apart by id
// (two names with one id are one channel), unlisted ones by text.
struct channel_shares {
  std::vector<double> weight;
  std::vector<std::uint32_t> repeats;
  std::vector<char> first;
};

// Keys each touchpoint by its channel, then sorts positions by key so that equal channels form
// runs. Example: tokens a, x, a, y, x, where a is listed with id 0 and x and y are unlisted, give
// keys {0, 2^32+1, 0, 2^32+3, 2^32+1}, repeats {2, 2, 2, 1, 2}, and first set at positions 0, 1
// and 3.
void share_channels(const std::vector<std::string>& tokens, const channel_map& channels,
                    const std::vector<double>& weights, double default_weight,
                    std::vector<std::uint64_t>& key, channel_shares& s) {
  const std::size_t n = tokens.size();
  key.assign(n, 0);
  s.weight.assign(n, default_weight);
  std::vector<std::uint32_t> order;
  for (std::size_t i = 0; i < n; ++i) {
    const auto it = channels.find(tokens[i]);
    if (it == channels.end()) {
      order.push_back(static_cast<std::uint32_t>(i));
      continue;
    }
    // A listed id past the end of `weights` throws std::out_of_range instead of reading past the
    // vector.
    if (it->second >= weights.size()) {
      throw std::out_of_range("channel id " + std::to_string(it->second) +
                              " has no weight");
    }
    key[i] = it->second;
    s.weight[i] = weights[it->second];
  }
  // Unlisted texts: key = first position holding the same text.
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    // Ties go to the lower position, so each run of equal texts starts at that text's first
    // position.
    const int c = tokens[a].compare(tokens[b]);
    return c < 0 || (c == 0 && a < b);
  });
  for (std::size_t j = 0; j < order.size();) {
    std::size_t end = j + 1;
    while (end < order.size() && tokens[order[end]] == tokens[order[j]]) ++end;
    // Every occurrence gets unlisted_key plus that first position, so equal unlisted texts share
    // one key and can never equal a listed id.
    for (std::size_t k = j; k < end; ++k) key[order[k]] = unlisted_key + order[j];
    j = end;
  }

  order.resize(n);
  std::iota(order.begin(), order.end(), 0u);
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    // Ties go to the lower position, so order[j] at the start of each run is the channel's
    // earliest occurrence.
    return key[a] < key[b] || (key[a] == key[b] && a < b);
  });
  s.repeats.assign(n, 0);
  s.first.assign(n, 0);
  // Each run of equal keys is one channel. Every member gets the run length as its repeats, and
  // only the run's first position is marked.
  for (std::size_t j = 0; j < n;) {
    std::size_t end = j + 1;
    while (end < n && key[order[end]] == key[order[j]]) ++end;
    for (std::size_t k = j; k < end; ++k) s.repeats[order[k]] = static_cast<std::uint32_t>(end - j);
    s.first[order[j]] = 1;
    j = end;
  }
}

// The lists are static, so the returned reference outlives the call.
const std::vector<std::string>& measure_names(bool has_value) {
  static const std::vector<std::string> convs{"total_conversions"};
  static const std::vector<std::string> both{"total_conversions", "total_conversion_value"};
  return has_value ? both : convs;
}


// The path's conversions and value shared among its touchpoints by the weights of their
// channels; the listed channels' shares are added to their local totals.
void share_path(const std::vector<std::string>& tokens, std::uint32_t conv, double value,
                const channel_map& channels, const std::vector<double>& weights,
                double default_weight, std::vector<double>& convs, std::vector<double>& values,
                std::vector<double>* vattr_convs_loc) {
  const std::size_t n = tokens.size();
  std::vector<std::uint64_t> key;
  channel_shares s;
  share_channels(tokens, channels, weights, default_weight, key, s);
  // Each distinct channel's weight is added once, however often the channel occurs in the path.
  double total = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    if (s.first[i]) total += s.weight[i];
  }
  const double c = conv;
  for (std::size_t i = 0; i < n; ++i) {
    // A channel's occurrences share its part equally. Example: tokens a, x, a, with a listed at
    // weight 2 and x unlisted at default weight 1, and conv 6: total = 3, each a gets 6*2/3/2 = 2
    // and x gets 6*1/3/1 = 2, so the path's 6 conversions add up again.
    convs[i] = c * s.weight[i] / total / s.repeats[i];
    if (!values.empty()) values[i] = value * s.weight[i] / total / s.repeats[i];
    // Only listed channels have a local total, indexed by their id. at() throws std::out_of_range
    // for an id past the end of vattr_convs_loc.
    if (key[i] < unlisted_key) vattr_convs_loc->at(key[i]) += convs[i];
  }
}

// A path without conversions writes its shares as a plain 0.
void write_path_rows(std::ostream* file, char sep, std::uint32_t path_id,
                     const std::string* path_name, const std::vector<std::string>& tokens,
                     bool zero, bool with_value, const std::vector<double>& convs,
                     const std::vector<double>& values) {
  std::string line;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    line.clear();
    append_touchpoint_fields(line, sep, path_id, path_name, tokens[i], i);
    line += sep;
    if (zero) {
      line += '0';
      if (with_value) (line += sep) += '0';
    } else {
      append_fixed(line, convs[i]);
      if (with_value) { line += sep; append_fixed(line, values[i]); }
    }
    line += '\n';
    // One write per touchpoint row. `line` is reused across rows, so its buffer is allocated again
    // only when it has to grow.
    file->write(line.data(), static_cast<std::streamsize>(line.size()));
  }
}

}  // namespace

void attribution_line(std::uint32_t path_id, const std::string& path, std::uint32_t conv,
                      double value, const channel_map* channels, bool has_value,
                      const std::string& path_sep, bool emit_zero_paths, bool emit_path_name,
                      const std::vector<double>* weights, double default_weight,
                      str_path_attribution* out, std::ostream* file, bool write_file,
                      const std::string& col_sep, std::vector<double>* vattr_convs_loc,
                      std::vector<std::string>* scratch) {
  // A path without conversions is dropped before splitting unless zero paths are to be emitted.
  if (conv == 0 && !emit_zero_paths) return;
  std::vector<std::string> local;
  // The readers pass one scratch vector for all rows, so the token strings' storage is reused.
  // Without one, a local vector is used.
  std::vector<std::string>& tokens = scratch ? *scratch : local;
  split_into(path, sep_char(path_sep), tokens);
  const std::size_t n = tokens.size();
  // An empty split emits no rows and adds nothing to the totals.
  if (n == 0) return;
  // Tokens go through squeeze_blanks_in_place before the channel lookup, so the keys looked up and
  // the names written are the same text.
  for (std::string& t : tokens) squeeze_blanks_in_place(t);

  // `values` stays empty without a value column, which is how share_path knows not to fill it.
  std::vector<double> convs(n, 0.0), values(has_value ? n : 0, 0.0);
  // For a zero-conversion path share_path is not called, so `channels` and `weights` are not
  // dereferenced and every share stays 0.
  if (conv != 0) {
    share_path(tokens, conv, value, *channels, *weights, default_weight, convs, values,
               vattr_convs_loc);
  }
  const std::string* name = emit_path_name ? &path : nullptr;
  if (write_file) {
    write_path_rows(file, sep_char(col_sep), path_id, name, tokens, conv == 0, has_value, convs,
                    values);
    return;
  }
  // attr_convs and attr_value each get one entry per touchpoint, in row order, so they stay
  // aligned with the rows.
  out->begin_path(name);
  for (std::size_t i = 0; i < n; ++i) {
    out->add(path_id, tokens[i], i);
    out->attr_convs.push_back(convs[i]);
    if (has_value) out->attr_value.push_back(values[i]);
  }
}

namespace {

// The rows of a table held in vectors (owned or viewed); nulls are not read.
void attribute_vectors(const path_table_vectors& table, const channel_map* channels,
                       const std::string& path_sep, bool emit_zero_paths, bool emit_path_name,
                       const std::string& out_file, const std::string& col_sep,
                       const std::vector<double>* weights, double default_weight,
                       str_path_attribution* out, std::vector<double>* vattr_convs_loc) {
  // An empty values vector counts as no value column, just as a null one does.
  const bool has_value = table.values && !table.values->empty();
  touchpoint_sink sink({out_file, emit_zero_paths, emit_path_name}, col_sep,
                       measure_names(has_value));
  std::vector<std::string> tokens;
  // Clearing nulls in the copy leaves the caller's table as it was.
  path_table_vectors rows = table;
  rows.nulls = nullptr;
  read_path_table_vec(rows, [&](const path_row& row) {
    attribution_line(row.id, row.path, row.conv, row.value, channels, has_value, path_sep,
                     emit_zero_paths, emit_path_name, weights, default_weight, out,
                     sink.stream(), sink.to_file(), col_sep, vattr_convs_loc, &tokens);
  });
  sink.finish();
}

}  // namespace

void attribution_from_vec(const std::vector<std::string>* paths,
                          const std::vector<std::uint32_t>* convs,
                          const std::vector<double>* values, const channel_map* channels,
                          const std::string& path_sep, bool emit_zero_paths, bool emit_path_name,
                          const std::string& out_file, const std::string& col_sep,
                          const std::vector<double>* weights, double default_weight,
                          str_path_attribution* out, std::vector<double>* vattr_convs_loc) {
  attribute_vectors({paths, convs, values, nullptr}, channels, path_sep, emit_zero_paths,
                    emit_path_name, out_file, col_sep, weights, default_weight, out,
                    vattr_convs_loc);
}

void attribution_from_file(const std::string& file, const std::string& col_path,
                           const std::string& col_conv, const std::string& col_value,
                           const std::string& col_sep, const std::string& path_sep,
                           bool emit_zero_paths, bool emit_path_name, const std::string& out_file,
                           const channel_map* channels, const std::vector<double>* weights,
                           double default_weight, str_path_attribution* out,
                           std::vector<double>* vattr_convs_loc) {
  // A value column is present exactly when its name is non-empty.
  const bool has_value = !col_value.empty();
  touchpoint_sink sink({out_file, emit_zero_paths, emit_path_name}, col_sep,
                       measure_names(has_value));
  const path_table_columns cols{col_path, col_conv, col_value, "", false};
  std::vector<std::string> tokens;
  read_path_table_file(file, cols, sep_char(col_sep), [&](const path_row& row) {
    attribution_line(row.id, row.path, row.conv, row.value, channels, has_value, path_sep,
                     emit_zero_paths, emit_path_name, weights, default_weight, out,
                     sink.stream(), sink.to_file(), col_sep, vattr_convs_loc, &tokens);
  });
  sink.finish();
}

void attribute_path_table(const str_table_settings& settings, const path_table_vectors& table,
                          const channel_map& channels, const std::vector<double>& weights,
                          double default_weight, str_path_attribution* rows,
                          std::vector<double>* vattr_convs_loc) {
  const str_table_settings& s = settings;
  *rows = str_path_attribution();
  // The local totals are zeroed and sized to one slot per weight, so every listed id that passed
  // the weight check in share_channels has a slot.
  vattr_convs_loc->assign(weights.size(), 0.0);
  // Any non-zero from_file reads the file; otherwise the vectors in `table` are read.
  if (s.from_file != 0) {
    attribution_from_file(s.file, s.col_path, s.col_conv, s.col_value, s.col_sep, s.path_sep,
                          s.emit_zero_paths, s.emit_path_name, s.out_file, &channels, &weights,
                          default_weight, rows, vattr_convs_loc);
  } else {
    attribute_vectors(table, &channels, s.path_sep, s.emit_zero_paths, s.emit_path_name,
                      s.out_file, s.col_sep, &weights, default_weight, rows, vattr_convs_loc);
  }
}
