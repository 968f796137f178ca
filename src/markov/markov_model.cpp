#include "markov/markov_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>

#include "markov/chain.h"
#include "markov/channel_totals.h"
#include "markov/simulate.h"
#include "paths/split.h"
#include "paths/touchpoint_texts.h"
#include "util/console.h"
#include "util/numeric.h"
#include "util/output_file.h"
#include "util/output_fields.h"
#include "util/text_format.h"

namespace {

// The engine cannot tell R's NA from another NaN.
std::string given_text(double x) { return std::isnan(x) ? "NA or NaN" : number_text(x); }

}  // namespace

std::string cut_share_text(double unfinished, double started) {
  const std::string text = f_print_perc(unfinished / started);
  if (text != "0.10") return text;
  // The counts are whole: multiplied before the division, the digits are exact.
  double scale = 1000.0, floored = 0.0;
  int digits = 3;
  for (; digits < 15; ++digits, scale *= 10) {
    floored = std::floor(unfinished * 100.0 * scale / started);
    if (floored > scale / 10) break;
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", digits, floored / scale);
  return buf;
}

void check_markov_input(const str_markov_input& in) {
  auto fail = [](const std::string& msg) { throw std::invalid_argument(msg); };
  if (in.order == 0) fail("order must be at least 1");
  if (in.order > max_order) {
    fail("order must be at most " + std::to_string(max_order) + ", not " +
         std::to_string(in.order));
  }
  // The transition matrix alone writes no file.
  if (in.transition_only) return;
  check_output_is_not_input(in.from_file, in.file, in.out_file);
  check_index_type(in.index_type, in.index_type_given);
  if (in.nthreads == 0) fail("nthreads must be at least 1");
  if (in.nsub == 0) fail("nsub must be at least 1");
  if (std::uint64_t(in.nthreads) * in.nsub > std::numeric_limits<std::uint32_t>::max()) {
    fail("nthreads * nsub must be below 4294967296, not " + std::to_string(in.nthreads) + " * " +
         std::to_string(in.nsub));
  }
  check_first_batch(in.nsim, in.nthreads, in.nsub);
  if (!(std::isfinite(in.conv_threshold) && in.conv_threshold > 0)) {
    fail("conv_threshold must be a finite number above 0, not " +
         given_text(in.conv_threshold));
  }
  if (!(in.growth > 1)) fail("growth must be above 1, not " + given_text(in.growth));
  check_output_separator(in.col_sep, in.out_file);
  check_output_file(in.out_file);
}

namespace {

str_chain build_chain(const str_markov_input& in, const path_table_vectors& table) {
  str_chain chain;
  if (in.from_file) {
    const path_table_columns cols{in.col_path, in.col_conv, in.col_value, in.col_null};
    build_simulation_matrix_from_file_cpp(in.file, cols, in.col_sep, in.path_sep, in.order,
                                          in.verbose, &chain);
  } else {
    build_simulation_matrix_from_vec_cpp(table, in.path_sep, in.order, in.verbose, &chain);
  }
  return chain;
}

str_sim_counts simulate(const str_markov_input& in, const str_chain& chain) {
  str_sim_settings settings;
  settings.nsim = in.nsim;
  settings.max_step = in.max_step;
  settings.nthreads = in.nthreads;
  settings.nsub = in.nsub;
  settings.seed = in.seed;
  settings.conv_threshold = in.conv_threshold;
  settings.growth = in.growth;
  settings.has_nulls = !in.col_null.empty();
  settings.verbose = in.verbose;
  str_sim_counts sim;
  simulate_chain(chain, settings, &sim);
  return sim;
}

// Walks over all workers: converted C, null N (0 without a nulls column), started, and
// cut short by the step limit.
struct walk_totals {
  double converted = 0, null = 0, started = 0, unfinished = 0;
};

walk_totals summarise(const str_markov_input& in, const str_sim_counts& sim) {
  walk_totals w;
  for (std::size_t t = 0; t < sim.walks_started.size(); ++t) {
    w.converted += sim.walks_converted[t];
    if (!in.col_null.empty()) w.null += sim.walks_null[t];
    w.started += sim.walks_started[t];
    w.unfinished += sim.walks_unfinished[t];
  }
  if (in.verbose) {
    printA("Percentage of simulated paths that successfully end before maximum number of steps (" +
           std::to_string(sim.step_limit) + ") is reached: " +
           f_print_perc(1 - w.unfinished / w.started) + "%");
  }
  return w;
}

// Walks cut at the step limit count for nothing, and those through repeating channels
// are cut most: past 0.1 % the shares are biased, so the user hears of it. Not when no
// walk could leave the start: no limit would help.
std::string cut_walks_warning(const str_markov_input& in, const str_chain& chain,
                              const str_sim_counts& sim, const walk_totals& w) {
  if (!(w.unfinished > 0.001 * w.started) || !chain.store.has_destinations(state_start)) return "";
  const std::string head = cut_share_text(w.unfinished, w.started) +
                           "% of the simulated walks were cut at the step limit " +
                           std::to_string(sim.step_limit) +
                           " before they ended, and channels on long walks lose credit: ";
  if (in.max_step == 0) return head + "the limit cannot be raised further";
  return head + "raise max_step, or set it to 0 to have the limit raised until at most 0.1% "
                "are cut";
}

// The table's conversions and value shared by how many converting walks touched each
// channel, and each channel's share of the converting walks as its index.
void channel_totals(const str_markov_input& in, const str_chain& chain, const str_sim_counts& sim,
                    double converted, str_markov_output* out) {
  const std::size_t K = chain.nchannels();
  // Each converting walk counts once per channel it touched: the sum can pass 2^32.
  double touched = 0;
  for (double v : sim.conv_touches) touched += v;
  out->vattr_convs_glob.resize(K);
  if (!in.col_value.empty()) out->vattr_value_glob.resize(K);
  for (std::size_t c = 0; c < K; ++c) {
    const double conv = sim.conv_touches[c];
    out->vattr_convs_glob[c] = conv * chain.total_conversions / touched;
    if (!in.col_value.empty()) {
      out->vattr_value_glob[c] = scaled_share(chain.total_value, chain.value_exponent, conv, touched);
    }
    out->vindex[c] = conv / converted;
  }
}

// Index of each channel from the walks that touched it, with nulls; returns the global one.
double index_with_nulls(std::uint32_t type, const str_sim_counts& sim, const walk_totals& w,
                        std::vector<double>* index) {
  const std::size_t K = index->size();
  std::vector<char> has_nulls(K), touched(K);
  for (std::size_t c = 0; c < K; ++c) {
    has_nulls[c] = sim.null_touches[c] > 0;
    touched[c] = sim.conv_touches[c] > 0 || has_nulls[c];
    // A channel no walk touched has no measured rate: like one seen only on paths without
    // conversions it weighs 0, and its paths go to their other channels. Type 3 is a
    // difference of counts and keeps its formula.
    (*index)[c] = touched[c] || type == index_shifted_diff
                      ? index_formula(type, sim.conv_touches[c], sim.null_touches[c])
                      : 0.0;
  }
  if (type == index_odds) take_best_odds(index, has_nulls, touched);
  return index_formula(type, w.converted, w.null);
}

// Index types 1 to 4: the index (or, without nulls, the calibration weights) and the
// per-path rows they give.
void index_and_rows(const str_markov_input& in, const path_table_vectors& table,
                    const str_chain& chain, const str_sim_counts& sim, const walk_totals& w,
                    str_markov_output* out) {
  const channel_map channels = squeezed_channel_map(chain.channel_names, chain.nchannels());
  double global_index = 1.0;
  if (in.col_null.empty()) {
    calibration_pass(in, table, channels, out->vattr_convs_glob, &out->vindex, &out->rows,
                     &out->vattr_convs_loc);
  } else {
    global_index = index_with_nulls(in.index_type, sim, w, &out->vindex);
    attribute_path_table(in, table, channels, out->vindex, global_index, &out->rows,
                         &out->vattr_convs_loc);
  }
  out->vindex.push_back(global_index);
}

}  // namespace

void markov_model_cpp(const str_markov_input& in, const path_table_vectors& table,
                      str_markov_output* out) {
  check_markov_input(in);
  if (in.verbose) printA("**markov model estimation**");
  // Texts an output file could not hold are refused before the simulation, not after it.
  const bool totals_file = !in.transition_only && in.index_type == index_none;
  if (!in.transition_only && !totals_file) check_touchpoint_texts(in, in, table);

  str_chain chain = build_chain(in, table);
  if (totals_file && !in.out_file.empty()) {
    check_output_channels(chain.channel_names, in.col_sep, in.out_file);
  }
  out->vchannels = chain.channel_names;
  if (in.transition_only) {
    chain.store.tran_matx(&chain.state_names, &out->vchannel_from_mtx, &out->vchannel_to_mtx,
                          &out->vtran_prob_mtx);
    return;
  }

  const str_sim_counts sim = simulate(in, chain);
  const walk_totals w = summarise(in, sim);
  out->warning = cut_walks_warning(in, chain, sim, w);
  out->vindex.assign(chain.nchannels(), 0.0);
  if (in.index_type == index_none || in.col_null.empty()) {
    channel_totals(in, chain, sim, w.converted, out);
  }
  if (in.index_type != index_none) {
    index_and_rows(in, table, chain, sim, w, out);
  } else if (!in.out_file.empty()) {
    write_channel_totals(in.out_file, in.col_sep, out->vchannels, out->vattr_convs_glob,
                         in.col_value.empty() ? nullptr : &out->vattr_value_glob);
  }
}
