/*
 * Computes the per-channel index values and the calibration used when there are no nulls.
 * index_formula maps a conversion count and a null count to one of four index types.
 * take_best_odds fills in the entries that type 2 cannot score. calibration_pass runs the per-path
 * attribution twice, turning the first pass's per-channel sums into the second pass's weights.
 */
#include "markov/index.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "util/text_format.h"

void check_index_type(std::uint32_t type, double given) {
  // The type is unsigned, so every value up to index_exp_odds passes and only larger ones throw.
  if (type <= index_exp_odds) return;
  throw std::invalid_argument("index_type must be 0, 1, 2, 3 or 4, not " +
                              number_text(std::isnan(given) ? double(type) : given));
}

double index_formula(std::uint32_t type, double conv, double nulls) {
  switch (type) {
    case index_rate:
      return conv / (conv + nulls);
    case index_odds:
      return conv / nulls;
    case index_shifted_diff:
      return (conv - nulls + 1) * 0.5;
    default:
      // Type 4 lands here: conv 2 and nulls 2 give 1 - e^-1, about 0.632.
      return 1 - std::exp(-(conv / nulls));
  }
}

void take_best_odds(std::vector<double>* index, const std::vector<char>& has_nulls,
                    const std::vector<char>& counted) {
  double largest = -std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < index->size(); ++i) {
    if (counted[i] && has_nulls[i]) largest = std::max(largest, (*index)[i]);
  }
  for (std::size_t i = 0; i < index->size(); ++i) {
    if (counted[i] && !has_nulls[i]) (*index)[i] = largest;
  }
}

void calibration_pass(const str_table_settings& settings, const path_table_vectors& table,
                      const channel_map& channels, const std::vector<double>& convs_glob,
                      std::vector<double>* weights, str_path_attribution* rows,
                      std::vector<double>* vattr_convs_loc) {
  *weights = convs_glob;
  // Only the second pass's rows are kept; an output file is written once, by it.
  str_table_settings first = settings;
  first.make_rows = false;
  attribute_path_table(first, table, channels, *weights, 1.0, rows, vattr_convs_loc);
  // The 10 damps the ratio of channels with few conversions.
  for (std::size_t c = 0; c < weights->size(); ++c) {
    (*weights)[c] = (convs_glob[c] + 10) / ((*vattr_convs_loc)[c] + 10);
  }
  // Rows and vattr_convs_loc are overwritten here, so they end up holding the second pass alone.
  attribute_path_table(settings, table, channels, *weights, 1.0, rows, vattr_convs_loc);
}
