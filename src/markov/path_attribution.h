// Per-path attribution: the conversions and value of each path shared among its
// touchpoints in proportion to per-channel weights. No entry point calls
// attribution_from_vec.
#ifndef QUORVEX_MARKOV_PATH_ATTRIBUTION_H
#define QUORVEX_MARKOV_PATH_ATTRIBUTION_H

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "paths/channel_map.h"
#include "paths/path_table.h"
#include "paths/intern.h"
#include "paths/touchpoint_rows.h"
#include "paths/touchpoints.h"
#include "util/large_vector.h"

/// Result vectors, one entry per emitted row; the functions below only append.
/// `path_name` is filled only when path names are emitted, `attr_value` only when the
/// table has values. All stay untouched when the rows go to a file.
struct str_path_attribution : str_touchpoint_rows {
  large_vector<double> attr_convs;
  large_vector<double> attr_value;
};

/// Storage reused from one path of a table to the next.
struct attribution_scratch {
  touchpoint_reader touchpoints;
  intern_table file_channels;                // the texts met, when rows go to a file
  std::vector<std::uint32_t> listed;         // by text id: its channel id, or none
  std::vector<std::uint32_t> text_ids;       // of each touchpoint
  std::vector<std::uint32_t> text_repeats;   // by text id; 0 between paths
  std::vector<std::uint32_t> listed_repeats; // by channel id; 0 between paths
  std::vector<double> weight, convs, values;  // of each touchpoint
  std::vector<char> first;                    // of each touchpoint: its channel's first
};

/// Attributes one path. A touchpoint whose cleaned text `channels` holds weighs
/// (*weights)[id] and adds its share to (*vattr_convs_loc)[id]; any other text weighs
/// `default_weight` and adds nothing. Each distinct channel of the path is counted once in
/// the normaliser and its share is split evenly among its repeats. When the normaliser is
/// 0 (all weights 0, or signed weights that cancel up to the rounding of their sum) every
/// distinct channel weighs the same. The path's weights are first scaled by a power of 2
/// that brings the largest finite magnitude into [0.5, 1), so weights near the largest
/// double neither overflow nor change the parts. Paths without conversions give zero rows
/// only when emit_zero_paths is set. Rows go to `file` when write_file is set, else to `out`; with
/// write_file set and no `file` only the local totals are added.
/// Throws std::out_of_range when an id lies beyond `weights` or `vattr_convs_loc`.
/// `scratch`, when given, is kept from one path of a table to the next.
void attribution_line(std::uint32_t path_id, std::string_view path, std::uint32_t conv,
                      double value, const channel_map* channels, bool has_value,
                      const std::string& path_sep, bool emit_zero_paths, bool emit_path_name,
                      const std::vector<double>* weights, double default_weight,
                      str_path_attribution* out, std::ostream* file, bool write_file,
                      const std::string& col_sep, std::vector<double>* vattr_convs_loc,
                      attribution_scratch* scratch = nullptr);

/// Attributes every path of a table held in vectors; an empty `values` means no values.
/// With a non-empty `out_file` the rows go to that file (header first), else to `out`.
/// Throws std::invalid_argument when `convs` or a non-empty `values` is shorter than
/// `paths`, and std::runtime_error naming `out_file` when it cannot be opened or written.
void attribution_from_vec(const std::vector<std::string>* paths,
                          const std::vector<std::uint32_t>* convs,
                          const std::vector<double>* values, const channel_map* channels,
                          const std::string& path_sep, bool emit_zero_paths, bool emit_path_name,
                          const std::string& out_file, const std::string& col_sep,
                          const std::vector<double>* weights, double default_weight,
                          str_path_attribution* out, std::vector<double>* vattr_convs_loc);

/// Attributes every path of the path-table file `file`; `col_value` "" means no values.
/// Throws the path-table reader's exceptions (a file that cannot be read, a missing
/// column, a bad count or value, a line without a field in use), keeping the rows and
/// totals of earlier lines, and std::runtime_error naming `out_file` when it cannot be
/// opened or written.
void attribution_from_file(const std::string& file, const std::string& col_path,
                           const std::string& col_conv, const std::string& col_value,
                           const std::string& col_sep, const std::string& path_sep,
                           bool emit_zero_paths, bool emit_path_name, const std::string& out_file,
                           const channel_map* channels, const std::vector<double>* weights,
                           double default_weight, str_path_attribution* out,
                           std::vector<double>* vattr_convs_loc);

/// Where a model reads its path table and how it emits its per-path rows.
struct str_table_settings : path_table_source, touchpoint_output {};

/// Attributes every path of the model's table, the file when settings.from_file is set,
/// else `table`, with attribution_from_file or attribution_from_vec. `rows` starts empty
/// and `vattr_convs_loc` with one zero per entry of `weights`.
void attribute_path_table(const str_table_settings& settings, const path_table_vectors& table,
                          const channel_map& channels, const std::vector<double>& weights,
                          double default_weight, str_path_attribution* rows,
                          std::vector<double>* vattr_convs_loc);

#endif
