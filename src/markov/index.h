// Index types of the per-channel weights, shared by the Markov and Shapley models, and the
// calibration that stands in for them when the path table has no nulls.
#ifndef QUORVEX_MARKOV_INDEX_H
#define QUORVEX_MARKOV_INDEX_H

#include <cstdint>
#include <limits>
#include <vector>

#include "markov/path_attribution.h"
#include "paths/channel_map.h"
#include "paths/path_table.h"

/// What the per-channel index measures (the "vindex" result).
enum index_type : std::uint32_t {
  index_none = 0,          // no index: attributed conversions per channel instead
  index_rate = 1,          // conv / (conv + null)
  index_odds = 2,          // conv / null
  index_shifted_diff = 3,  // (conv - null + 1) / 2
  index_exp_odds = 4,      // 1 - exp(-conv / null)
};

/// Throws std::invalid_argument("index_type must be 0, 1, 2, 3 or 4, not <given>") for any
/// other type; `given` is the value as the call gave it (a fraction dropped makes `type`),
/// NaN to show `type` itself.
void check_index_type(std::uint32_t type, double given = std::numeric_limits<double>::quiet_NaN());

/// The index of type 1 to 4 from a conversion count and a null count (of a channel, a
/// coalition or the whole table). Type 2 is the plain ratio, an infinity or NaN without
/// nulls: what a count without nulls weighs instead is each model's own rule.
double index_formula(std::uint32_t type, double conv, double nulls);

/// Type 2 gives no odds for a count without nulls: such an entry takes the largest index of
/// the entries with nulls (-infinity when there is none). Entry i is one such when
/// counted[i] and not has_nulls[i]; entries not counted are left alone.
void take_best_odds(std::vector<double>* index, const std::vector<char>& has_nulls,
                    const std::vector<char>& counted);

/// Calibration for index types 1 to 4 without nulls: per-path attribution with the
/// channel totals `convs_glob` as weights, then the weights (glob + 10) / (loc + 10) that
/// pull each channel's row sum towards its total, then per-path attribution again with
/// these. `weights` receives them (one per channel); `rows` and `vattr_convs_loc` hold the
/// second pass, and a per-path attribution file holds its rows alone. Unlisted channels
/// weigh 1 in both passes.
void calibration_pass(const str_table_settings& settings, const path_table_vectors& table,
                      const channel_map& channels, const std::vector<double>& convs_glob,
                      std::vector<double>* weights, str_path_attribution* rows,
                      std::vector<double>* vattr_convs_loc);

#endif
