// First-, last- and linear-touch attribution: one row per touchpoint of each path.
#ifndef QUORVEX_ATTRIBUTION_HEURISTIC_H
#define QUORVEX_ATTRIBUTION_HEURISTIC_H

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "paths/path_table.h"
#include "paths/intern.h"
#include "paths/touchpoint_rows.h"
#include "paths/touchpoints.h"
#include "util/large_vector.h"

/// Settings of one call: where the table is read (no nulls column) and how rows are emitted.
struct str_heuristic_input : path_table_source, touchpoint_output {
  bool verbose = false;
};

/// The ten result vectors, one entry per emitted row. `path_name` is filled only when
/// path names are emitted, the three value vectors only when the table has values.
/// All stay empty when the rows go to a file.
struct str_heuristic_output : str_touchpoint_rows {
  large_vector<double> convs_first;
  large_vector<double> value_first;
  large_vector<double> convs_last;
  large_vector<double> value_last;
  large_vector<double> convs_linear;
  large_vector<double> value_linear;
};

/// Storage reused from one path to the next.
struct heuristic_scratch {
  touchpoint_reader touchpoints;
  std::vector<std::uint32_t> ids;      // channel id of each touchpoint
  std::vector<std::uint32_t> repeats;  // touchpoints per channel id
  intern_table file_channels;          // ids of the channels when rows go to a file
};

/// Reads the path table (the file when in.from_file is set, else `table`, whose values
/// vector may be null or empty for no values) and attributes every path. With an output
/// file the rows go to it and `out` stays empty. Throws the path-table reader's exceptions,
/// std::runtime_error naming the output file when it cannot be opened or written, and
/// check_output_is_not_input's.
void heuristic_models_cpp(const str_heuristic_input& in, const path_table_vectors& table,
                          str_heuristic_output* out);

/// Emits the rows of one path: to `out` when write_file is unset, else as lines to `file`,
/// fields joined by the first character of `col_sep`. `scratch`, when given, is kept from
/// one path of a table to the next.
void heuristic_models_line_cpp(std::uint32_t path_id, std::string_view path, std::uint32_t conv,
                               double value, const std::string& path_sep, bool has_value,
                               bool emit_zero_paths, bool emit_path_name,
                               str_heuristic_output* out, std::ostream* file, bool write_file,
                               const std::string& col_sep, heuristic_scratch* scratch = nullptr);

#endif
