// The Markov model: chain, simulation, per-channel attribution or index, per-path rows.
#ifndef QUORVEX_MARKOV_MARKOV_MODEL_H
#define QUORVEX_MARKOV_MARKOV_MODEL_H

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "markov/index.h"
#include "markov/path_attribution.h"
#include "paths/path_table.h"

/// Settings of one Markov model call; the table settings come from str_table_settings,
/// where `out_file` receives the per-path rows, or the channel totals for index_none.
struct str_markov_input : str_table_settings {
  std::uint32_t index_type = index_none;
  double index_type_given = std::numeric_limits<double>::quiet_NaN();  // for a refusal
  std::uint32_t order = 1;
  std::uint32_t nsim = 0, max_step = 0, nthreads = 1, nsub = 1, seed = 0;
  double conv_threshold = 0.05;
  double growth = 1.5;
  bool verbose = false;
  bool transition_only = false;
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
  /// For the R host to raise as a warning: more than 0.1 % of the walks were cut at the
  /// step limit. Empty when there is none.
  std::string warning;
};

/// Throws std::invalid_argument, before any work, for settings the model cannot run with.
void check_markov_input(const str_markov_input& in);

/// The share of walks cut at the step limit, in percent, as its warning shows it: floored to
/// two decimals (f_print_perc), with as many more as it takes to show a share above the
/// 0.1 % limit as above it ("0.1005", not "0.10").
std::string cut_share_text(double unfinished, double started);

/// Runs the model on the file or on `table` (columns taken from a data frame).
void markov_model_cpp(const str_markov_input& in, const path_table_vectors& table,
                      str_markov_output* out);

#endif
