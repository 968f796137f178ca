// Shapley-value attribution. The channels are the players and the coalition of each path
// (its distinct channels) produced the path's conversions, value or index value; these
// measures are shared out to the channels, by the exact Shapley value or by an equal split
// of each coalition's measure among its channels. With index types 1 to 4 the shares are
// then the weights of a per-path attribution.
#ifndef QUORVEX_ATTRIBUTION_SHAPLEY_H
#define QUORVEX_ATTRIBUTION_SHAPLEY_H

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "attribution/coalition_keys.h"
#include "markov/index.h"
#include "markov/path_attribution.h"
#include "paths/path_table.h"

/// Most channels the exact method takes; tables with more are refused and need the equal
/// split, which gives the same numbers unless a path has no touchpoint.
constexpr std::uint32_t shapley_max_exact_channels = 24;

/// Settings of one Shapley model call. From str_table_settings: `col_value` "" = no
/// values, `col_null` "" = no nulls (decided by the name also when the table comes as
/// vectors); `out_file` receives the channel totals for index_none, else the per-path
/// rows; the emit flags count as set at 1.
struct str_shapley_input : str_table_settings {
  bool equal_split = false;  // else the exact Shapley value
  std::uint32_t index_type = index_none;
  double index_type_given = std::numeric_limits<double>::quiet_NaN();  // for a refusal
};

/// The eleven results, returned to R in this order. Which are filled:
/// - index_none: `vindex` n zeros, `vattr_convs_glob` and, with values, `vattr_value_glob`;
/// - types 1-4 with nulls: `vindex` the shared-out index per channel and the global
///   index, `rows` and `vattr_convs_loc` from one per-path attribution;
/// - types 1-4 without nulls: `vindex` the calibration weights and 1, `vattr_convs_glob`,
///   `rows` and `vattr_convs_loc` from the calibration's second pass.
struct str_shapley_output {
  std::vector<std::string> vchannels;  // channel names in id order
  std::vector<double> vindex;
  str_path_attribution rows;
  std::vector<double> vattr_convs_loc;
  std::vector<double> vattr_convs_glob;
  std::vector<double> vattr_value_glob;
};

/// Throws std::invalid_argument, before any work, for an index type above 4 and for an
/// output file that is the input file (check_output_is_not_input).
void check_shapley_input(const str_shapley_input& in);

/// Throws std::invalid_argument naming the limit, `n` and the equal split when the
/// exact method cannot take `n` channels.
void check_exact_channels(std::uint32_t n);

/// One measure to share out: `per_key` holds one value per coalition key, in keys order,
/// each times 2^(*exponents)[k] when `exponents` is given (sums past the largest double);
/// each channel's share is added to `per_channel` (one entry per channel id). A channel's
/// sum is scaled down only when it would overflow, so a small share beside huge ones keeps
/// its digits; a share past the largest double comes back infinite.
struct shapley_measure {
  const std::vector<double>* per_key;
  std::vector<double>* per_channel;
  const std::vector<int>* exponents = nullptr;
};

/// Equal split: each coalition's measure divided equally among its channels. The empty
/// coalition (no ids) gives nothing. Throws std::out_of_range for an id beyond per_channel.
void share_equal_split(const coalition_keys& keys, const std::vector<shapley_measure>& measures);

/// Exact Shapley value over channels 0 to n - 1, the worth of a subset being the summed
/// measures of the coalitions it contains. That game is the sum of one game per coalition
/// (its measure to every subset containing it), whose Shapley value gives the measure to
/// the coalition's channels in equal parts, and to all n channels for the empty coalition,
/// which every subset contains. Computed in that form: no sum over the 2^n subsets, whose
/// gains and losses cancel amounts near the table's total and leave its rounding. Throws as
/// check_exact_channels and std::invalid_argument for a key id >= n, before adding anything.
void share_exact(const coalition_keys& keys, std::uint32_t n,
                 const std::vector<shapley_measure>& measures);

/// Runs the model on the file (from_file set) or on `table`. `out` starts empty. Throws
/// the path-table readers' exceptions, those of check_shapley_input and, for the exact
/// method, check_exact_channels; and std::invalid_argument naming the nulls column when
/// index type 2 meets a nulls column that adds up to 0 (no odds are defined).
void shapley_cpp(const str_shapley_input& in, const path_table_vectors& table,
                 str_shapley_output* out);

#endif
