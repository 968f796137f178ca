#include "markov/new_paths.h"

#include <stdexcept>

#include "paths/split.h"
#include "paths/touchpoint_texts.h"
#include "util/output_fields.h"
#include "util/output_file.h"

void check_fitted_model(const str_fitted_model& model) {
  if (model.index.empty()) {
    throw std::invalid_argument(
        "the fitted index has no elements: it needs one weight per channel and a trailing "
        "global value");
  }
  // A fit of index type 0 has one value per channel and no default: its last channel's
  // value would be taken for the default and that channel would drop out of the results.
  if (model.index.size() == model.channels.size()) {
    throw std::invalid_argument(
        "the fitted model has " + std::to_string(model.channels.size()) + " channel names and " +
        std::to_string(model.index.size()) +
        " index elements: the index needs one weight per channel followed by the default "
        "weight of channels the model does not list, as fits of index types 1 to 4 carry "
        "(a fit of type 0 has no default)");
  }
  const std::size_t n = model.index.size() - 1;
  if (model.channels.size() < n) {
    throw std::invalid_argument("the fitted model has " + std::to_string(model.channels.size()) +
                                " channel names for " + std::to_string(n) +
                                " channel weights: it needs a name for every weight");
  }
}

void new_paths_attribution_cpp(const str_table_settings& in, const path_table_vectors& table,
                               const str_fitted_model& model, str_new_paths_output* out) {
  check_fitted_model(model);
  check_output_is_not_input(in.from_file, in.file, in.out_file);
  check_output_separator(in.col_sep, in.out_file);
  check_output_file(in.out_file);
  check_touchpoint_texts(in, in, table);
  const std::uint32_t n = static_cast<std::uint32_t>(model.index.size() - 1);
  // The fit's own per-path rows were keyed the same way.
  const channel_map channels = squeezed_channel_map(model.channels, n);
  const double default_weight = model.index[n];

  // The trailing global value is the default weight, not a channel's.
  const std::vector<double> weights(model.index.begin(), model.index.begin() + n);
  attribute_path_table(in, table, channels, weights, default_weight, &out->rows,
                       &out->vattr_convs_loc);
}
