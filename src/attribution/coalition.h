// Coalitions of a path table: each path reduced to the set of its distinct channels, with
// the conversions, values and nulls of all paths of one set summed. Touchpoint order and
// repeats do not count.
#ifndef QUORVEX_ATTRIBUTION_COALITION_H
#define QUORVEX_ATTRIBUTION_COALITION_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "attribution/coalition_keys.h"
#include "paths/channel_map.h"
#include "paths/intern.h"
#include "paths/path_table.h"
#include "paths/touchpoints.h"

/// Channels and coalitions of a table; the caller starts with an empty one.
///
/// Channel ids are handed out in order of first appearance over the paths; the new
/// channels of one path are numbered in ascending (byte-wise) order of their names.
/// The key of a coalition is the ids of its channels in ascending order of channel name
/// (no ids for a path without touchpoints).
struct str_coalitions {
  channel_map channels;                    // cleaned channel name -> id
  std::vector<std::string> channel_names;  // name of id k at k; size = channel count
  coalition_keys keys;                     // each key once, in order of first appearance
  large_vector<double> convs;              // summed conversions, one per key
  large_vector<double> values;             // summed values per key; empty unless summed
  // Per key, its value is values[k] · 2^values_exponent[k]: a sum can pass the largest
  // double. Each key keeps its own scale, so small sums beside huge ones keep their digits.
  large_vector<int> values_exponent;
  large_vector<double> nulls;              // summed nulls per key; empty unless summed
  double total_convs = 0;                  // C and N: summed only with the use-nulls flag
  double total_nulls = 0;
  // Lookups that spare comparing names: name -> id, id -> the place of its name in byte
  // order among all channels and back (renumbered when a channel is added).
  intern_table channel_index;
  std::vector<std::uint32_t> name_rank;
  std::vector<std::uint32_t> by_rank;
};

/// Storage reused from one path to the next.
struct coalition_scratch {
  touchpoint_reader touchpoints;
  std::vector<std::string_view> new_names;
  std::vector<std::uint32_t> ids;
};

/// Adds one path. Its touchpoints are split on the first character of `path_sep` and
/// cleaned by squeeze_blanks; an empty token is the channel with the empty name. A path
/// with 0 conversions still creates its channels and its key. Values are summed when
/// has_value; nulls, C and N when use_nulls.
void coalition_line(std::string_view path, std::uint32_t conv, std::uint32_t nulls,
                    double value, const std::string& path_sep, bool has_value, bool use_nulls,
                    str_coalitions* out, coalition_scratch* scratch = nullptr);

/// Adds every row of a table held in vectors after setting C and N to 0. Values are summed
/// when the values vector is not empty; an empty or absent nulls vector reads as 0 nulls.
/// Throws std::invalid_argument when a column in use is shorter than the paths.
void coalition_from_vec(const path_table_vectors& table, const std::string& path_sep,
                        bool use_nulls, str_coalitions* out);

/// Adds every row of the path-table file `file` after setting C and N to 0; header
/// names are matched in the order col_path, col_conv, col_value, col_null. Values are
/// summed when col_value is not "", nulls read when col_null is not "". Throws the path-
/// table reader's exceptions (a file that cannot be read, a missing column, a bad count
/// or value, a line without a field in use); rows before the failing line stay summed.
void coalition_from_file(const std::string& file, const std::string& col_path,
                         const std::string& col_conv, const std::string& col_value,
                         const std::string& col_null, const std::string& col_sep,
                         const std::string& path_sep, bool use_nulls, str_coalitions* out);

#endif
