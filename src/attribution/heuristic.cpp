#include "attribution/heuristic.h"

#include <algorithm>
#include <numeric>

#include "paths/path_table.h"
#include "paths/split.h"
#include "util/console.h"
#include "util/text_format.h"

namespace {

constexpr std::uint32_t progress_every = 1000000;

// d = number of distinct channels; repeats[i] = how often touchpoint i's channel occurs.
std::size_t count_repeats(const std::vector<std::string>& tokens,
                          std::vector<std::uint32_t>& repeats) {
  const std::size_t n = tokens.size();
  std::vector<std::uint32_t> order(n);
  std::iota(order.begin(), order.end(), 0u);
  std::sort(order.begin(), order.end(),
            [&](std::uint32_t a, std::uint32_t b) { return tokens[a] < tokens[b]; });
  repeats.assign(n, 0);
  std::size_t distinct = 0;
  for (std::size_t start = 0; start < n;) {
    std::size_t end = start + 1;
    while (end < n && tokens[order[end]] == tokens[order[start]]) ++end;
    for (std::size_t j = start; j < end; ++j) repeats[order[j]] = static_cast<std::uint32_t>(end - start);
    ++distinct;
    start = end;
  }
  return distinct;
}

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
  std::size_t distinct = 0;
  std::vector<std::uint32_t> repeats;
  double linear(double total, std::size_t i) const {
    return total / static_cast<double>(distinct) / static_cast<double>(repeats[i]);
  }
};

// First and last touch write their conversions as counts, a zero share as "0.000000";
// a path without conversions writes every measure as a plain 0.
void write_heuristic_rows(std::ostream* file, char sep, std::uint32_t path_id,
                          const std::string* path_name, const std::vector<std::string>& tokens,
                          std::uint32_t conv, double value, bool with_value,
                          const path_touches& touches) {
  const std::size_t n = tokens.size();
  std::string line;
  for (std::size_t i = 0; i < n; ++i) {
    line.clear();
    append_touchpoint_fields(line, sep, path_id, path_name, tokens[i], i);
    if (conv == 0) {
      for (int k = with_value ? 6 : 3; k > 0; --k) (line += sep) += '0';
    } else {
      const bool first = i == 0, last = i == n - 1;
      line += sep;
      if (first) append_count(line, conv); else line += "0.000000";
      if (with_value) { line += sep; append_fixed(line, first ? value : 0.0); }
      line += sep;
      if (last) append_count(line, conv); else line += "0.000000";
      if (with_value) { line += sep; append_fixed(line, last ? value : 0.0); }
      line += sep;
      append_fixed(line, touches.linear(conv, i));
      if (with_value) { line += sep; append_fixed(line, touches.linear(value, i)); }
    }
    line += '\n';
    file->write(line.data(), static_cast<std::streamsize>(line.size()));
  }
}

void append_heuristic_rows(str_heuristic_output* out, std::uint32_t path_id,
                           const std::string* path_name, std::vector<std::string>& tokens,
                           std::uint32_t conv, double value, bool with_value,
                           const path_touches& touches) {
  const std::size_t n = tokens.size();
  const double c = conv;
  const bool zero = conv == 0;
  out->begin_path(path_name);
  for (std::size_t i = 0; i < n; ++i) {
    const bool first = i == 0, last = i == n - 1;
    out->add(path_id, tokens[i], i);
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

void heuristic_models_line_cpp(std::uint32_t path_id, const std::string& path, std::uint32_t conv,
                               double value, const std::string& path_sep, bool has_value,
                               bool emit_zero_paths, bool emit_path_name,
                               str_heuristic_output* out, std::ostream* file, bool write_file,
                               const std::string& col_sep, std::vector<std::string>* scratch) {
  // Most paths of a table carry no conversion: they are not even split.
  if (conv == 0 && !emit_zero_paths) return;
  std::vector<std::string> local;
  std::vector<std::string>& tokens = scratch ? *scratch : local;
  split_into(path, sep_char(path_sep), tokens);
  if (tokens.empty()) return;
  for (std::string& t : tokens) squeeze_blanks_in_place(t);

  path_touches touches;
  if (conv > 0) touches.distinct = count_repeats(tokens, touches.repeats);
  const std::string* name = emit_path_name ? &path : nullptr;
  if (write_file) {
    write_heuristic_rows(file, sep_char(col_sep), path_id, name, tokens, conv, value, has_value,
                         touches);
  } else {
    append_heuristic_rows(out, path_id, name, tokens, conv, value, has_value, touches);
  }
}

void heuristic_models_cpp(const str_heuristic_input& in, const path_table_vectors& table,
                          str_heuristic_output* out) {
  check_output_is_not_input(in.from_file, in.file, in.out_file);
  if (in.verbose) printA("**heuristic models estimation**");
  const bool has_value =
      in.from_file != 0 ? !in.col_value.empty() : table.values && !table.values->empty();
  touchpoint_sink sink(in, in.col_sep, measure_names(has_value));
  std::vector<std::string> tokens;

  auto on_row = [&](const path_row& row) {
    heuristic_models_line_cpp(row.id, row.path, row.conv, row.value, in.path_sep, has_value,
                              in.emit_zero_paths, in.emit_path_name, out, sink.stream(),
                              sink.to_file(), in.col_sep, &tokens);
    if (in.verbose && row.id != 0 && row.id % progress_every == 0) {
      printA("Attribution, number of paths elaborated: " + thousandSeparator(row.id));
    }
  };
  std::uint32_t rows = 0;
  if (in.from_file != 0) {
    const path_table_columns cols{in.col_path, in.col_conv, in.col_value, "", false};
    rows = read_path_table_file(in.file, cols, sep_char(in.col_sep), on_row);
  } else {
    path_table_vectors no_nulls = table;
    no_nulls.nulls = nullptr;
    rows = read_path_table_vec(no_nulls, on_row);
  }
  sink.finish();
  if (in.verbose) printA("Attribution, number of paths elaborated: " + thousandSeparator(rows));
}
