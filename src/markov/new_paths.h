// Attribution of a new path table with the channel weights of a model fitted before.
#ifndef QUORVEX_MARKOV_NEW_PATHS_H
#define QUORVEX_MARKOV_NEW_PATHS_H

#include <string>
#include <vector>

#include "markov/attribution.h"
#include "paths/path_table.h"

/// Where the new paths come from and where their rows go.
struct str_new_paths_input {
  int from_file = 0;  // not 0: read `file`; 0: the table vectors
  std::string file;
  std::string col_path, col_conv, col_value;  // value: "" = none
  std::string col_sep = ",";
  std::string path_sep = ">";
  int emit_zero_paths = 0;
  int emit_path_name = 0;
  std::string out_file;  // "" = rows come back in the vectors
};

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

/// Throws std::invalid_argument when the index has no trailing global value or when
/// fewer names than weights are given.
void check_fitted_model(const str_fitted_model& model);

/// Shares every new path's conversions and value among its touchpoints by the fitted
/// weights. No fit or simulation takes place.
void new_paths_attribution_cpp(const str_new_paths_input& in, const path_table_vectors& table,
                               const str_fitted_model& model, str_new_paths_output* out);

#endif
