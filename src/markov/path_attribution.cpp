/*
 * Shares each path's conversions and value among its touchpoints by the weights of their channels.
 * attribute_path_table resets the outputs and hands the table, held in a file or in vectors, to a
 * reader that passes each row to attribution_line. One attribution_scratch is shared by all rows
 * of a call. attribution_line splits the path, turns its texts into ids, looks up which ones are
 * listed channels, and calls share_path. It then writes the rows to the sink's file or appends
 * them to str_path_attribution. Listed channels add their shares to vattr_convs_loc, which is
 * sized to the weights.
 */
#include "markov/path_attribution.h"

#include <cmath>
#include <limits>
#include <stdexcept>

#include "paths/path_table.h"
#include "paths/split.h"
#include "util/numeric.h"
#include "util/text_format.h"

namespace {

const std::vector<std::string>& measure_names(bool has_value) {
  static const std::vector<std::string> convs{"total_conversions"};
  static const std::vector<std::string> both{"total_conversions", "total_conversion_value"};
  return has_value ? both : convs;
}


// The path's conversions and value shared among its touchpoints by the weights of their
// channels; the listed channels' shares are added to their local totals. Listed channels
// are told apart by id (two names with one id are one channel), unlisted ones by text.
void share_path(const std::vector<std::uint32_t>& text_ids, std::uint32_t conv, double value,
                const std::vector<double>& weights, double default_weight,
                attribution_scratch& s, std::vector<double>* vattr_convs_loc) {
  // first marks the first touch of each channel in the path, and distinct counts those first
  // touches.
  const std::size_t n = text_ids.size();
  s.weight.resize(n);
  s.first.resize(n);
  double largest = 0.0;
  std::size_t distinct = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t t = text_ids[i];
    const std::uint32_t id = s.listed[t];
    std::uint32_t first;
    if (id == intern_table::none) {
      s.weight[i] = default_weight;
      first = s.text_repeats[t]++;
    } else {
      // A channel map that gives an id past the end of the weights throws instead of reading out
      // of range.
      if (id >= weights.size()) {
        throw std::out_of_range("channel id " + std::to_string(id) + " has no weight");
      }
      s.weight[i] = weights[id];
      first = s.listed_repeats[id]++;
    }
    s.first[i] = first == 0;
    if (first == 0) ++distinct;
    if (std::fabs(s.weight[i]) > largest) largest = std::fabs(s.weight[i]);
  }
  // Weights near the largest double would overflow in their sum (and c · w): they are
  // scaled so that the largest lies in [0.5, 1). A power of 2 changes no digit, so equal
  // weights still give equal parts and weights that cancel still add up to 0.
  if (largest > 0 && std::isfinite(largest)) {
    int e = 0;
    // frexp writes largest as m·2^e with m in [0.5, 1); for example, 6 gives 0.75 and e = 3, so
    // every weight is divided by 8. When e is 0 the weights are already in range.
    std::frexp(largest, &e);
    if (e != 0) {
      for (double& w : s.weight) w = std::ldexp(w, -e);
    }
  }
  double total = 0.0, magnitude = 0.0;
  // A repeated channel adds its weight once. Each of its touches then gets c·w/total/repeats, so
  // together they receive c·w/total. For example, with A>B>A, weights A = 1 and B = 3, and 4
  // conversions: total is 4, each A touch gets 0.5, and B gets 3.
  for (std::size_t i = 0; i < n; ++i) {
    if (!s.first[i]) continue;
    total += s.weight[i];
    magnitude += std::fabs(s.weight[i]);
  }
  // Weights that add up to 0 (all 0, or signed ones that cancel, up to the rounding of
  // their sum) give no proportion: the distinct channels then weigh the same, as in
  // linear touch, instead of sharing out 0 / 0 or huge shares of opposite signs.
  const bool no_proportion =
      std::isfinite(magnitude) &&
      std::fabs(total) <= double(distinct) * std::numeric_limits<double>::epsilon() * magnitude;
  // For example, weights 2 and -2 add to 0: both become 1 and the total becomes 2, so each channel
  // gets half. The fallback is not taken when the magnitude is infinite.
  if (no_proportion) {
    for (double& w : s.weight) w = 1.0;
    total = double(distinct);
  }
  const double c = conv;
  const bool with_value = !s.values.empty();
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t t = text_ids[i];
    const std::uint32_t id = s.listed[t];
    const double repeats = id == intern_table::none ? s.text_repeats[t] : s.listed_repeats[id];
    s.convs[i] = c * s.weight[i] / total / repeats;
    // The value is split by the same weight and total as the conversions, and divided by the same
    // repeat count.
    if (with_value) s.values[i] = scaled_share(value, 0, s.weight[i], total) / repeats;
    // Only listed channels have a slot for a local total; unlisted texts keep their shares only in
    // the rows.
    if (id != intern_table::none) vattr_convs_loc->at(id) += s.convs[i];
  }
  // Only the counters this path touched are reset, so the scratch is ready for the next path
  // without clearing whole vectors.
  for (const std::uint32_t t : text_ids) {
    const std::uint32_t id = s.listed[t];
    if (id == intern_table::none) s.text_repeats[t] = 0; else s.listed_repeats[id] = 0;
  }
}

// A path without conversions writes its shares as a plain 0.
void write_path_rows(std::ostream* file, char sep, std::uint32_t path_id,
                     const std::string_view* path_name,
                     const std::vector<std::string_view>& tokens,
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
    file->write(line.data(), static_cast<std::streamsize>(line.size()));
  }
}

}  // namespace

void attribution_line(std::uint32_t path_id, std::string_view path, std::uint32_t conv,
                      double value, const channel_map* channels, bool has_value,
                      const std::string& path_sep, bool emit_zero_paths, bool emit_path_name,
                      const std::vector<double>* weights, double default_weight,
                      str_path_attribution* out, std::ostream* file, bool write_file,
                      const std::string& col_sep, std::vector<double>* vattr_convs_loc,
                      attribution_scratch* scratch) {
  // A path without conversions is skipped entirely unless zero paths are emitted: it writes no
  // rows and adds to no total.
  if (conv == 0 && !emit_zero_paths) return;
  attribution_scratch local;
  // A caller without a scratch gets a fresh one, which repeats the channel lookup for every text
  // on each call.
  attribution_scratch& s = scratch ? *scratch : local;
  const std::vector<std::string_view>& tokens = s.touchpoints.read(path, sep_char(path_sep));
  const std::size_t n = tokens.size();
  // An empty path gives no rows.
  if (n == 0) return;

  // When writing a file, texts are interned in the scratch's own table and out->channel_names
  // stays untouched. s.listed is indexed by the ids of whichever table is chosen here.
  intern_table& texts = write_file ? s.file_channels : out->channel_names;
  s.text_ids.clear();
  for (const std::string_view t : tokens) s.text_ids.push_back(texts.id(t));
  // Each text is looked up among the listed channels once per call.
  for (std::uint32_t t = static_cast<std::uint32_t>(s.listed.size()); t < texts.size(); ++t) {
    const auto it = channels->find(texts.text(t));
    s.listed.push_back(it == channels->end() ? intern_table::none : it->second);
  }
  s.text_repeats.resize(texts.size(), 0);
  // Every id that has a weight gets a counter, starting at 0.
  if (s.listed_repeats.size() < weights->size()) s.listed_repeats.resize(weights->size(), 0);

  // The shares are reset to 0, so an emitted path without conversions shows zeros.
  s.convs.assign(n, 0.0);
  s.values.assign(has_value ? n : 0, 0.0);
  if (conv != 0) {
    share_path(s.text_ids, conv, value, *weights, default_weight, s, vattr_convs_loc);
  }
  const std::string_view* name = emit_path_name ? &path : nullptr;
  // Rows going to a file are written, if a stream is open, and nothing is kept in out.
  if (write_file) {
    if (file) {
      write_path_rows(file, sep_char(col_sep), path_id, name, tokens, conv == 0, has_value,
                      s.convs, s.values);
    }
    return;
  }
  // Each touchpoint adds its path id, text id and position, with its shares appended in parallel.
  out->begin_path(name);
  for (std::size_t i = 0; i < n; ++i) {
    out->add(path_id, s.text_ids[i], i);
    out->attr_convs.push_back(s.convs[i]);
    if (has_value) out->attr_value.push_back(s.values[i]);
  }
}

namespace {

// The rows of a table held in vectors (owned or viewed); nulls are not read.
void attribute_vectors(const path_table_vectors& table, const channel_map* channels,
                       const std::string& path_sep, const touchpoint_output& how,
                       const std::string& col_sep, const std::vector<double>* weights,
                       double default_weight, str_path_attribution* out,
                       std::vector<double>* vattr_convs_loc) {
  // A value column counts only when it is present and not empty.
  const bool has_value = table.values && !table.values->empty();
  touchpoint_sink sink(how, col_sep, measure_names(has_value));
  attribution_scratch scratch;
  path_table_vectors rows = table;
  // The nulls pointer is cleared on a copy, so the reader skips that column and the caller's table
  // is left unchanged.
  rows.nulls = nullptr;
  read_path_table_vec(rows, [&](const path_row& row) {
    attribution_line(row.id, row.path, row.conv, row.value, channels, has_value, path_sep,
                     how.emit_zero_paths, how.emit_path_name, weights, default_weight, out,
                     sink.stream(), sink.to_file(), col_sep, vattr_convs_loc, &scratch);
  });
  // The sink is finished only after every row has been read.
  sink.finish();
}

void attribute_file(const std::string& file, const std::string& col_path,
                    const std::string& col_conv, const std::string& col_value,
                    const std::string& col_sep, const std::string& path_sep,
                    const touchpoint_output& how, const channel_map* channels,
                    const std::vector<double>* weights, double default_weight,
                    str_path_attribution* out, std::vector<double>* vattr_convs_loc) {
  const bool has_value = !col_value.empty();
  touchpoint_sink sink(how, col_sep, measure_names(has_value));
  const path_table_columns cols{col_path, col_conv, col_value, "", false};
  attribution_scratch scratch;
  read_path_table_file(file, cols, sep_char(col_sep), [&](const path_row& row) {
    attribution_line(row.id, row.path, row.conv, row.value, channels, has_value, path_sep,
                     how.emit_zero_paths, how.emit_path_name, weights, default_weight, out,
                     sink.stream(), sink.to_file(), col_sep, vattr_convs_loc, &scratch);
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
  attribute_vectors({paths, convs, values, nullptr}, channels, path_sep,
                    {out_file, emit_zero_paths, emit_path_name}, col_sep, weights,
                    default_weight, out, vattr_convs_loc);
}

void attribution_from_file(const std::string& file, const std::string& col_path,
                           const std::string& col_conv, const std::string& col_value,
                           const std::string& col_sep, const std::string& path_sep,
                           bool emit_zero_paths, bool emit_path_name, const std::string& out_file,
                           const channel_map* channels, const std::vector<double>* weights,
                           double default_weight, str_path_attribution* out,
                           std::vector<double>* vattr_convs_loc) {
  attribute_file(file, col_path, col_conv, col_value, col_sep, path_sep,
                 {out_file, emit_zero_paths, emit_path_name}, channels, weights, default_weight,
                 out, vattr_convs_loc);
}

void attribute_path_table(const str_table_settings& settings, const path_table_vectors& table,
                          const channel_map& channels, const std::vector<double>& weights,
                          double default_weight, str_path_attribution* rows,
                          std::vector<double>* vattr_convs_loc) {
  // The rows and local totals start empty, so a second call does not add to the first.
  const str_table_settings& s = settings;
  *rows = str_path_attribution();
  vattr_convs_loc->assign(weights.size(), 0.0);
  // A file table is read from s.file and the in-memory table is ignored; otherwise the vectors are
  // read.
  if (s.from_file) {
    attribute_file(s.file, s.col_path, s.col_conv, s.col_value, s.col_sep, s.path_sep, s,
                   &channels, &weights, default_weight, rows, vattr_convs_loc);
  } else {
    attribute_vectors(table, &channels, s.path_sep, s, s.col_sep, &weights, default_weight,
                      rows, vattr_convs_loc);
  }
}
