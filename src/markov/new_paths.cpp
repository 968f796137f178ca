#include "markov/new_paths.h"

#include <stdexcept>

#include "paths/split.h"

void check_fitted_model(const str_fitted_model& model) {
  if (model.index.empty()) {
    throw std::invalid_argument(
        "the fitted index has no elements: it needs one weight per channel and a trailing "
        "global value");
  }
  const std::size_t n = model.index.size() - 1;
  if (model.channels.size() < n) {
    throw std::invalid_argument("the fitted model has " + std::to_string(model.channels.size()) +
                                " channel names for " + std::to_string(n) +
                                " channel weights: it needs a name for every weight");
  }
}

void new_paths_attribution_cpp(const str_new_paths_input& in, const path_table_vectors& table,
                               const str_fitted_model& model, str_new_paths_output* out) {
  check_fitted_model(model);
  const std::uint32_t n = static_cast<std::uint32_t>(model.index.size() - 1);

  // Touchpoints are looked up after squeeze_blanks, so the names are keyed the same way:
  // a Markov fit keeps inner runs of blanks in its channel names. A name listed twice
  // takes its later position.
  channel_map channels;
  for (std::uint32_t i = 0; i < n; ++i) channels[squeeze_blanks(model.channels[i])] = i;
  const double default_weight = model.index[n];

  out->rows = str_path_attribution();
  out->vattr_convs_loc.assign(n, 0.0);
  if (in.from_file != 0) {
    attribution_from_file(in.file, in.col_path, in.col_conv, in.col_value, in.col_sep,
                          in.path_sep, in.emit_zero_paths, in.emit_path_name, in.out_file,
                          &channels, &model.index, default_weight, &out->rows,
                          &out->vattr_convs_loc);
  } else {
    attribution_from_vec(table.paths, table.convs, table.values, &channels, in.path_sep,
                         in.emit_zero_paths, in.emit_path_name, in.out_file, in.col_sep,
                         &model.index, default_weight, &out->rows, &out->vattr_convs_loc);
  }
}
