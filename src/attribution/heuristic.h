// First-, last- and linear-touch attribution: one row per touchpoint of each path.
#ifndef QUORVEX_ATTRIBUTION_HEURISTIC_H
#define QUORVEX_ATTRIBUTION_HEURISTIC_H

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

/// The ten result vectors, one entry per emitted row. `path_name` is filled only when
/// path names are emitted, the three value vectors only when the table has values.
/// All stay empty when the rows go to a file.
struct str_heuristic_output {
  std::vector<double> path_id;
  std::vector<std::string> path_name;
  std::vector<std::string> channel;
  std::vector<double> chpos;
  std::vector<double> convs_first;
  std::vector<double> value_first;
  std::vector<double> convs_last;
  std::vector<double> value_last;
  std::vector<double> convs_linear;
  std::vector<double> value_linear;
};

/// Reads the path table (the file `file` when from_file != 0, else `paths`, `convs` and
/// `values`; an empty `values` means no value column) and attributes every path.
/// With a non-empty `out_file` the rows go to that file and `out` stays empty.
/// Flags count as set only when equal to 1. Throws the path-table reader's exceptions,
/// std::runtime_error naming `out_file` when it cannot be opened or written, and
/// check_output_is_not_input's.
void heuristic_models_cpp(int from_file, const std::string& file, const std::string& col_path,
                          const std::string& col_conv, const std::string& col_value,
                          const std::vector<std::string>* paths,
                          const std::vector<std::uint32_t>* convs,
                          const std::vector<double>* values, const std::string& col_sep,
                          const std::string& path_sep, int emit_zero_paths, int emit_path_name,
                          const std::string& out_file, int verbose, str_heuristic_output* out);

/// Emits the rows of one path: to `out` when write_file is 0, else as lines to `file`,
/// fields joined by the first character of `col_sep`.
void heuristic_models_line_cpp(std::uint32_t path_id, const std::string& path, std::uint32_t conv,
                               double value, const std::string& path_sep, int has_value,
                               int emit_zero_paths, int emit_path_name,
                               str_heuristic_output* out, std::ostream* file, int write_file,
                               const std::string& col_sep);

#endif
