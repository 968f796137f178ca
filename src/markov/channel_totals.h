// The channel totals file: attributed conversions, and value, per channel.
#ifndef QUORVEX_MARKOV_CHANNEL_TOTALS_H
#define QUORVEX_MARKOV_CHANNEL_TOTALS_H

#include <string>
#include <vector>

/// Writes `file` (replacing it as buffered_output_file does): a header "channel",
/// "total_conversions" and, when `values` is not null, "total_conversion_value"; then one
/// line per channel in id order with its name and its entries of `convs` and `values` in
/// "%f" form. The whole `col_sep` string goes between all fields. Throws
/// std::runtime_error naming the file when it cannot be opened or written.
void write_channel_totals(const std::string& file, const std::string& col_sep,
                          const std::vector<std::string>& channels,
                          const std::vector<double>& convs, const std::vector<double>* values);

#endif
