// Attribution of a new path table with the channel weights of a model fitted before.
#ifndef QUORVEX_MARKOV_NEW_PATHS_H
#define QUORVEX_MARKOV_NEW_PATHS_H

#include <string>
#include <vector>

#include "markov/path_attribution.h"
#include "paths/path_table.h"

/// A fitted model as a Markov or Shapley fit returns it: channel names, and one weight per
/// channel followed by the global value that weighs every channel the model does not list.
struct str_fitted_model {
  std::vector<std::string> channels;
  std::vector<double> index;
};

struct str_new_paths_output {
  str_path_attribution rows;
  std::vector<double> vattr_convs_loc;  // one total per fitted channel
};

/// Throws std::invalid_argument when the index has no trailing global value, when it has as
/// many elements as there are names (no default weight), or when fewer names than weights
/// are given.
void check_fitted_model(const str_fitted_model& model);

/// Shares every new path's conversions and value among its touchpoints by the fitted
/// weights. No fit or simulation takes place; no nulls column is read.
void new_paths_attribution_cpp(const str_table_settings& in, const path_table_vectors& table,
                               const str_fitted_model& model, str_new_paths_output* out);

#endif
