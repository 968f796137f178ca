// The one reader of path tables, from a delimited file or from data-frame columns that
// the bridge has already converted. Models differ only in the columns they read and in
// the order in which header names are matched.
#ifndef QUORVEX_PATHS_PATH_TABLE_H
#define QUORVEX_PATHS_PATH_TABLE_H

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "util/stop.h"

/// Column names a model reads. `value` and `nulls` are optional: "" = not read.
struct path_table_columns {
  std::string path;
  std::string conv;
  std::string value;
  std::string nulls;
  /// Header fields are compared with path, conv, value, nulls in this order, or with
  /// nulls before value when set (the Markov chain builder).
  bool nulls_before_value = false;
};

/// One row of a path table. `id` is the 0-based row index; absent columns read as 0.
struct path_row {
  std::uint32_t id = 0;
  std::string path;  // as given, not cleaned
  std::uint32_t conv = 0;
  double value = 0.0;
  std::uint32_t nulls = 0;
};

/// Columns taken out of a data frame. An empty `values` or `nulls` means the column is
/// absent; otherwise every column is at least as long as `paths`.
struct path_table_vectors {
  const std::vector<std::string>* paths = nullptr;
  const std::vector<std::uint32_t>* convs = nullptr;
  const std::vector<double>* values = nullptr;
  const std::vector<std::uint32_t>* nulls = nullptr;
};

/// Field indices chosen by the header line: the last field equal to a name wins; a name
/// no field equals selects field 0.
struct path_table_layout {
  std::size_t path = 0, conv = 0, value = 0, nulls = 0;
};

path_table_layout match_header(const std::string& header, char col_sep,
                               const path_table_columns& cols);

/// Fills `row` (but its id) from one data line. Fields are parsed with std::stoul
/// (32-bit, "stoul") and std::stod ("stod"), conversions first, then value and nulls in
/// header-matching order. A line without a field for a column in use throws
/// std::invalid_argument naming the file line and the column.
void parse_data_line(const std::string& line, char col_sep, const path_table_columns& cols,
                     const path_table_layout& layout, std::uint64_t file_line, path_row& row);

/// Reads the file `file` row by row and calls on_row(path_row&) for each; the row's path
/// may be rewritten by the callee. A file that cannot be opened is a table without rows.
/// Returns the number of rows read. Polls the stop hook every stop_poll_paths rows.
template <class OnRow>
std::uint32_t read_path_table_file(const std::string& file, const path_table_columns& cols,
                                   char col_sep, OnRow&& on_row) {
  std::ifstream in(file);
  if (!in) return 0;
  std::string line;
  std::getline(in, line);
  const path_table_layout layout = match_header(line, col_sep, cols);
  path_row row;
  std::uint32_t n = 0;
  while (std::getline(in, line)) {
    parse_data_line(line, col_sep, cols, layout, std::uint64_t(n) + 2, row);
    row.id = n;
    on_row(row);
    ++n;
    if (n % stop_poll_paths == 0) throw_if_stopped();
  }
  return n;
}

/// Throws std::invalid_argument when a column in use is shorter than `paths`.
void check_path_table_vectors(const path_table_vectors& v);

/// Walks data-frame columns as rows, calling on_row(path_row&) for each; returns the
/// number of rows. Throws std::invalid_argument when a column is shorter than `paths`.
/// Polls the stop hook every stop_poll_paths rows.
template <class OnRow>
std::uint32_t read_path_table_vec(const path_table_vectors& v, OnRow&& on_row) {
  check_path_table_vectors(v);
  const std::size_t n = v.paths->size();
  const bool has_value = v.values && !v.values->empty();
  const bool has_nulls = v.nulls && !v.nulls->empty();
  path_row row;
  for (std::size_t p = 0; p < n; ++p) {
    row.id = static_cast<std::uint32_t>(p);
    row.path = (*v.paths)[p];
    row.conv = (*v.convs)[p];
    row.value = has_value ? (*v.values)[p] : 0.0;
    row.nulls = has_nulls ? (*v.nulls)[p] : 0;
    on_row(row);
    if ((p + 1) % stop_poll_paths == 0) throw_if_stopped();
  }
  return static_cast<std::uint32_t>(n);
}

#endif
