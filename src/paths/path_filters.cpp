/*
 * Drops path-table rows that have no conversions or whose path names a single channel, and counts
 * how many converting paths touch each channel. Rows come from the shared path-table reader,
 * either a file or data-frame columns, through a callback. The filter sends each row to
 * filter_outputs::offer, which appends to parallel output vectors. Counting walks each path's
 * distinct channels into a map. The separator character is appended to a path before it is tested,
 * and kept paths are stored with it.
 */
#include "paths/path_filters.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <stdexcept>
#include <string_view>

#include "paths/encoder.h"
#include "paths/path_table.h"
#include "paths/split.h"

namespace {

// False as soon as two consecutive touchpoints differ; matching neighbours are enough to prove all
// are equal. For example, "a>a>" is mono and "a>b>a>" is not.
bool is_mono(std::string_view path, char sep) {
  bool mono = true;
  std::string_view previous;
  trim_token(path, sep, [&](std::string_view t) {
    if (!previous.empty() && t != previous) mono = false;
    previous = t;
  });
  return mono;
}

// Output vectors stay parallel: each kept row adds one entry to paths and convs, and to values and
// nulls only when with_values and with_nulls are set.
struct filter_outputs {
  std::vector<std::string>* paths;
  std::vector<std::uint32_t>* convs;
  std::vector<double>* values;
  std::vector<std::uint32_t>* nulls;
  bool with_values, with_nulls;
  char sep;

  void offer(const path_row& row) {
    // Rows with zero conversions are dropped before any string is built.
    if (row.conv == 0) return;
    std::string path(row.path);
    // The path is tested and stored with its trailing separator, so "a>b" is kept as "a>b>".
    path += sep;
    if (is_mono(path, sep)) return;
    paths->push_back(std::move(path));
    convs->push_back(row.conv);
    if (with_values) values->push_back(row.value);
    if (with_nulls) nulls->push_back(row.nulls);
  }
};

// Each channel of the path once, in order of first occurrence.
template <class OnChannel>
void distinct_channels(std::string_view path, char sep, std::vector<std::string_view>& seen,
                       OnChannel&& on_channel) {
  // The views in seen point into path, so seen is cleared for each path and holds nothing valid
  // after the call.
  seen.clear();
  trim_token(path, sep, [&](std::string_view t) {
    // A linear search, so "a>b>a>" reports a and b once each.
    if (std::find(seen.begin(), seen.end(), t) != seen.end()) return;
    seen.push_back(t);
    on_channel(t);
  });
}

// Returns a reference to the count, inserting 0 for a new channel; std::map insertions do not
// invalidate it.
std::uint32_t& count_of(std::map<std::string, std::uint32_t>& counts, std::string_view t) {
  auto it = counts.lower_bound(std::string(t));
  if (it == counts.end() || it->first != t) it = counts.emplace_hint(it, std::string(t), 0u);
  return it->second;
}

}  // namespace

void is_mono_path_cpp(std::string* path, std::string* path_sep, bool* mono) {
  const char sep = sep_char(*path_sep);
  *path += sep;
  *mono = is_mono(*path, sep);
}

void subset_non_mono_non_null_paths_from_file_cpp(
    std::string file, std::string col_path, std::string col_conv, std::string col_value,
    std::string col_null, std::string col_sep, std::string path_sep,
    std::vector<std::string>* out_paths, std::vector<std::uint32_t>* out_convs,
    std::vector<double>* out_values, std::vector<std::uint32_t>* out_nulls) {
  const path_table_columns cols{col_path, col_conv, col_value, col_null};
  // Optional outputs follow the column names: an empty name leaves that output vector untouched.
  filter_outputs out{out_paths, out_convs,         out_values,          out_nulls,
                     !col_value.empty(), !col_null.empty(), sep_char(path_sep)};
  read_path_table_file(file, cols, sep_char(col_sep), [&](const path_row& row) { out.offer(row); });
}

void subset_non_mono_non_null_paths_from_vec_cpp(
    std::vector<std::string>* paths, std::vector<std::uint32_t>* convs,
    std::vector<double>* values, std::vector<std::uint32_t>* nulls, std::string /*col_sep*/,
    std::string path_sep, std::vector<std::string>* out_paths,
    std::vector<std::uint32_t>* out_convs, std::vector<double>* out_values,
    std::vector<std::uint32_t>* out_nulls) {
  const path_table_vectors in{paths, convs, values, nulls};
  // Here the optional outputs follow the input vectors; an empty values or nulls vector is an
  // absent column.
  filter_outputs out{out_paths, out_convs,        out_values,         out_nulls,
                     !values->empty(), !nulls->empty(), sep_char(path_sep)};
  read_path_table_vec(in, [&](const path_row& row) { out.offer(row); });
}

void subset_non_mono_non_null_paths_cpp(
    int from_file, std::string file, std::string col_path, std::string col_conv,
    std::string col_value, std::string col_null, std::string col_sep, std::string path_sep,
    std::vector<std::string>* paths, std::vector<std::uint32_t>* convs,
    std::vector<double>* values, std::vector<std::uint32_t>* nulls,
    std::vector<std::string>* out_paths, std::vector<std::uint32_t>* out_convs,
    std::vector<double>* out_values, std::vector<std::uint32_t>* out_nulls) {
  if (from_file != 0) {
    subset_non_mono_non_null_paths_from_file_cpp(file, col_path, col_conv, col_value, col_null,
                                                  col_sep, path_sep, out_paths, out_convs,
                                                  out_values, out_nulls);
  } else {
    subset_non_mono_non_null_paths_from_vec_cpp(paths, convs, values, nulls, col_sep, path_sep,
                                                out_paths, out_convs, out_values, out_nulls);
  }
}

void count_presence_channel_from_file_cpp(std::uint32_t /*unused*/, std::string file,
                                          std::string col_path, std::string col_conv,
                                          std::string path_sep, std::string col_sep,
                                          std::map<std::string, std::uint32_t>* counts) {
  // Only the path and conversion columns must appear in the header.
  const path_table_columns cols{col_path, col_conv, "", ""};
  const char csep = sep_char(col_sep), psep = sep_char(path_sep);
  path_table_file table(file, cols, csep);
  const path_table_layout& layout = table.layout();
  std::string line;
  std::vector<std::string_view> fields, seen;
  while (table.next(line)) {
    const std::uint64_t file_line = table.line_number();
    split_line_fields(line, csep, fields);
    const std::string_view path = path_table_field(fields, layout.path, col_path, file, file_line);
    const double c = parse_value(path_table_field(fields, layout.conv, col_conv, file, file_line),
                                 file, file_line, col_conv);
    // Zero and negative conversions are skipped.
    if (!(c > 0)) continue;  // parse_value takes no NaN or Inf
    distinct_channels(path, psep, seen, [&](std::string_view t) {
      // The sum is truncated at each step, so fractions do not carry from row to row. For example,
      // n=3 and c=2.7 gives 5, and n=4294967295 and c=1.5 gives trunc(4294967296.5), which fmod
      // brings to 0.
      std::uint32_t& n = count_of(*counts, t);
      // The real sum cut to an integer, wrapping at 2^32 like the counts it joins.
      n = static_cast<std::uint32_t>(std::fmod(std::trunc(n + c), 4294967296.0));
    });
  }
}

void count_presence_channel_from_vec_cpp(std::vector<std::string>* paths,
                                         std::vector<std::uint32_t>* convs,
                                         std::string path_sep,
                                         std::map<std::string, std::uint32_t>* counts) {
  // With null values and nulls pointers the reader reads them as 0; convs must be non-null and at
  // least as long as paths, or check_path_table_vectors throws.
  const path_table_vectors in{paths, convs, nullptr, nullptr};
  const char sep = sep_char(path_sep);
  std::vector<std::string_view> seen;
  read_path_table_vec(in, [&](const path_row& row) {
    // Integer conversions add as uint32_t, so they wrap at 2^32 like the file variant.
    if (row.conv == 0) return;
    distinct_channels(row.path, sep, seen,
                      [&](std::string_view t) { count_of(*counts, t) += row.conv; });
  });
}
