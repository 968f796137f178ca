/*
 * First-, last- and linear-touch attribution for every path of a path table, with one output row
 * per touchpoint. heuristic_models_cpp checks the output settings and reads either the file or the
 * vectors, passing each row through a callback to heuristic_models_line_cpp. That function splits
 * the path into touchpoints, maps them to channel ids, counts repeats per channel, and then either
 * writes text lines to the sink's stream or appends to the result vectors. One heuristic_scratch
 * serves every row of a table, and its repeat counts are put back to zero after each path so that
 * the next path starts from zero.
 */
#include "attribution/heuristic.h"

#include "paths/path_table.h"
#include "paths/split.h"
#include "paths/touchpoint_texts.h"
#include "util/console.h"
#include "util/output_fields.h"
#include "util/output_file.h"
#include "util/text_format.h"

namespace {

// In verbose mode a progress line is printed each time the path id reaches a multiple of one
// million.
constexpr std::uint32_t progress_every = 1000000;

// The names come out in the same order the fields are written: first, last, linear, each with its
// value right after it. That makes three names without values and six with them.
std::vector<std::string> measure_names(bool has_value) {
  std::vector<std::string> names;
  for (const char* rule : {"first", "last", "linear"}) {
    names.push_back(std::string(rule) + "_touch_conversions");
    if (has_value) names.push_back(std::string(rule) + "_touch_value");
  }
  return names;
}


// A path's touchpoints with the linear share of each: an equal part per distinct channel,
// split evenly among its repeats.
struct path_touches {
  // The number of different channels on the path, counted only when the path has conversions.
  std::size_t distinct = 0;
  // Both pointers stay null when the path has no conversions; both writers check for conv == 0
  // before they call linear.
  const std::vector<std::uint32_t>* ids = nullptr;
  const std::vector<std::uint32_t>* repeats = nullptr;  // by channel id
  // Example: path A>B>A with total 3 has distinct = 2, A repeated 2 times and B once, so each A
  // gets 3/2/2 = 0.75 and B gets 1.5, which adds back up to 3.
  double linear(double total, std::size_t i) const {
    return total / static_cast<double>(distinct) /
           static_cast<double>((*repeats)[(*ids)[i]]);
  }
};

// First and last touch write their conversions as counts, a zero share as "0.000000";
// a path without conversions writes every measure as a plain 0.
void write_heuristic_rows(std::ostream* file, char sep, std::uint32_t path_id,
                          const std::string_view* path_name,
                          const std::vector<std::string_view>& tokens, std::uint32_t conv,
                          double value, bool with_value, const path_touches& touches) {
  const std::size_t n = tokens.size();
  std::string line;
  for (std::size_t i = 0; i < n; ++i) {
    line.clear();
    append_touchpoint_fields(line, sep, path_id, path_name, tokens[i], i);
    if (conv == 0) {
      // `k` counts the measure fields: 3 without values and 6 with them, each written as a plain
      // "0".
      for (int k = with_value ? 6 : 3; k > 0; --k) (line += sep) += '0';
    } else {
      const bool first = i == 0, last = i == n - 1;
      line += sep;
      // In a one-touch path the single touch is both first and last, so it receives the full count
      // in both columns.
      if (first) append_count(line, conv); else line += "0.000000";
      if (with_value) { line += sep; append_fixed(line, first ? value : 0.0); }
      line += sep;
      if (last) append_count(line, conv); else line += "0.000000";
      if (with_value) { line += sep; append_fixed(line, last ? value : 0.0); }
      line += sep;
      // `conv` becomes a double here, so the linear share can be a fraction, for example 0.750000.
      append_fixed(line, touches.linear(conv, i));
      if (with_value) { line += sep; append_fixed(line, touches.linear(value, i)); }
    }
    line += '\n';
    file->write(line.data(), static_cast<std::streamsize>(line.size()));
  }
}

void append_heuristic_rows(str_heuristic_output* out, std::uint32_t path_id,
                           const std::string_view* path_name,
                           const std::vector<std::uint32_t>& ids, std::uint32_t conv,
                           double value, bool with_value, const path_touches& touches) {
  const std::size_t n = ids.size();
  const double c = conv;
  const bool zero = conv == 0;
  out->begin_path(path_name);
  for (std::size_t i = 0; i < n; ++i) {
    const bool first = i == 0, last = i == n - 1;
    out->add(path_id, ids[i], i);
    // A path with no conversions still gets its rows (when emit_zero_paths is set), but every
    // measure is 0.0 and linear is never called, because its pointers are null.
    out->convs_first.push_back(first && !zero ? c : 0.0);
    out->convs_last.push_back(last && !zero ? c : 0.0);
    out->convs_linear.push_back(zero ? 0.0 : touches.linear(c, i));
    if (with_value) {
      out->value_first.push_back(first && !zero ? value : 0.0);
      out->value_last.push_back(last && !zero ? value : 0.0);
      out->value_linear.push_back(zero ? 0.0 : touches.linear(value, i));
    }
  }
}

}  // namespace

void heuristic_models_line_cpp(std::uint32_t path_id, std::string_view path, std::uint32_t conv,
                               double value, const std::string& path_sep, bool has_value,
                               bool emit_zero_paths, bool emit_path_name,
                               str_heuristic_output* out, std::ostream* file, bool write_file,
                               const std::string& col_sep, heuristic_scratch* scratch) {
  // Most paths of a table carry no conversion: they are not even split.
  if (conv == 0 && !emit_zero_paths) return;
  heuristic_scratch local;
  heuristic_scratch& buf = scratch ? *scratch : local;
  // The tokens view into `path`; a path with no touchpoints emits nothing.
  const std::vector<std::string_view>& tokens = buf.touchpoints.read(path, sep_char(path_sep));
  if (tokens.empty()) return;

  // When rows go to a file, ids come from the scratch's own table, so out->channel_names stays
  // untouched.
  intern_table& channels = write_file ? buf.file_channels : out->channel_names;
  buf.ids.clear();
  for (const std::string_view t : tokens) buf.ids.push_back(channels.id(t));
  path_touches touches;
  if (conv > 0) {
    // Interning may have added new ids, so `repeats` grows to cover them; the added entries start
    // at 0.
    buf.repeats.resize(channels.size(), 0);
    for (const std::uint32_t id : buf.ids) {
      // A channel counts as distinct when its count goes from 0 to 1, that is, on its first touch
      // in the path.
      if (buf.repeats[id]++ == 0) ++touches.distinct;
    }
    touches.ids = &buf.ids;
    touches.repeats = &buf.repeats;
  }
  const std::string_view* name = emit_path_name ? &path : nullptr;
  if (write_file) {
    write_heuristic_rows(file, sep_char(col_sep), path_id, name, tokens, conv, value, has_value,
                         touches);
  } else {
    append_heuristic_rows(out, path_id, name, buf.ids, conv, value, has_value, touches);
  }
  if (conv > 0) {
    // Only the entries this path touched are reset. That costs time in proportion to the path
    // length rather than the number of channels, and leaves every count at 0 for the next path.
    for (const std::uint32_t id : buf.ids) buf.repeats[id] = 0;
  }
}

void heuristic_models_cpp(const str_heuristic_input& in, const path_table_vectors& table,
                          str_heuristic_output* out) {
  // The output settings are checked before any row is read, so a bad output file is refused before
  // any work is done.
  check_output_is_not_input(in.from_file, in.file, in.out_file);
  check_output_separator(in.col_sep, in.out_file);
  check_output_file(in.out_file);
  if (in.verbose) printA("**heuristic models estimation**");
  check_touchpoint_texts(in, in, table);
  const bool has_value =
      in.from_file ? !in.col_value.empty() : table.values && !table.values->empty();
  touchpoint_sink sink(in, in.col_sep, measure_names(has_value));
  heuristic_scratch scratch;

  auto on_row = [&](const path_row& row) {
    heuristic_models_line_cpp(row.id, row.path, row.conv, row.value, in.path_sep, has_value,
                              in.emit_zero_paths, in.emit_path_name, out, sink.stream(),
                              sink.to_file(), in.col_sep, &scratch);
    // Checking row.id != 0 keeps id 0 from passing the modulo test and printing a progress line.
    if (in.verbose && row.id != 0 && row.id % progress_every == 0) {
      printA("Attribution, number of paths elaborated: " + thousandSeparator(row.id));
    }
  };
  std::uint32_t rows = 0;
  if (in.from_file) {
    const path_table_columns cols{in.col_path, in.col_conv, in.col_value, "", false};
    rows = read_path_table_file(in.file, cols, sep_char(in.col_sep), on_row);
  } else {
    // The nulls column is dropped on a copy, so the caller's `table` is left unchanged.
    path_table_vectors no_nulls = table;
    no_nulls.nulls = nullptr;
    rows = read_path_table_vec(no_nulls, on_row);
  }
  sink.finish();
  // The final count is the reader's row count, which also covers paths that were skipped for
  // having no conversions.
  if (in.verbose) printA("Attribution, number of paths elaborated: " + thousandSeparator(rows));
}
