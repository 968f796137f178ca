// The Markov model: chain, simulation, per-channel attribution or index, per-path rows.
#ifndef QUORVEX_MARKOV_MARKOV_MODEL_H
#define QUORVEX_MARKOV_MARKOV_MODEL_H

#include <cstdint>
#include <string>
#include <vector>

#include "markov/attribution.h"
#include "paths/path_table.h"

/// What the per-channel index measures (the "vindex" result).
enum index_type : std::uint32_t {
  index_none = 0,          // share of converting walks that touched the channel
  index_rate = 1,          // conv / (conv + null)
  index_odds = 2,          // conv / null
  index_shifted_diff = 3,  // (conv - null + 1) / 2
  index_exp_odds = 4,      // 1 - exp(-conv / null)
};

/// Settings of one Markov model call.
struct str_markov_input {
  int from_file = 0;  // 1: read `file`; 0: the table vectors
  std::string file;
  std::string col_path, col_conv, col_value, col_null;  // value, null: "" = absent
  std::string col_sep = ",";
  std::string path_sep = ">";
  std::uint32_t index_type = index_none;
  std::uint32_t order = 1;
  std::uint32_t nsim = 0, max_step = 0, nthreads = 1, nsub = 1, seed = 0;
  double conv_threshold = 0.05;
  double growth = 1.5;
  int verbose = 0;
  int transition_only = 0;
  std::string out_file;  // per-path rows, or channel totals for index_none; "" = none
  int emit_zero_paths = 0;
  int emit_path_name = 0;
};

/// The fourteen results, returned to R in this order.
struct str_markov_output {
  std::vector<std::string> vchannels;
  std::vector<double> vindex;
  str_path_attribution rows;
  std::vector<double> vattr_convs_loc;
  std::vector<double> vattr_convs_glob;
  std::vector<double> vattr_value_glob;
  std::vector<std::string> vchannel_from_mtx;
  std::vector<std::string> vchannel_to_mtx;
  std::vector<double> vtran_prob_mtx;
};

/// Throws std::invalid_argument, before any work, for settings the model cannot run with.
void check_markov_input(const str_markov_input& in);

/// Runs the model on the file or on `table` (columns taken from a data frame).
void markov_model_cpp(const str_markov_input& in, const path_table_vectors& table,
                      str_markov_output* out);

#endif
