// Reconciliation of path-level (MTA) attribution with marketing-mix (MMM) channel totals.
// Each channel gets a target between its MMM share and its MTA share, weighted per
// channel; the path rows are then rescaled step by step, in the manner of iterative
// proportional fitting, so that the channel totals move to the targets while every path
// keeps its initial total. The entry point calls combine_mta_mmm_rows; no entry point
// calls combine_mta_mmm.
#ifndef QUORVEX_ATTRIBUTION_COMBINE_MTA_MMM_H
#define QUORVEX_ATTRIBUTION_COMBINE_MTA_MMM_H

#include <cstdint>
#include <string>
#include <vector>

#include "util/arma.h"

/// The working record, one entry per MTA row.
struct str_path_attr {
  arma::Col<std::uint32_t> group;    // runs of equal path ids, numbered from 0
  arma::Col<std::uint32_t> channel;  // channel index in the dictionary
  arma::vec attribution;             // MTA attribution
  arma::vec path_total;              // initial total of the row's path group
};

/// The result, in input row order.
struct str_out_attr_combine_mta_mmm {
  std::vector<double> path;          // the input path ids
  std::vector<std::string> channel;  // the MTA channel names, unchanged
  std::vector<double> attribution;   // the reconciled attribution
};

/// MTA rows with their channels already numbered: `channel` holds ids into
/// `channel_names`, the distinct names in order of first appearance. A path is a run of
/// equal consecutive ids in `path`.
struct str_mta_rows {
  std::vector<std::uint32_t> path;
  std::vector<std::uint32_t> channel;
  std::vector<std::string> channel_names;
  std::vector<double> attribution;
};

/// Per-channel values given by name: MMM totals (finite, 0 or more), or MTA weights (the
/// weight of the MTA share, 0 to 1; 1 - weight goes to the MMM share).
struct str_channel_values {
  std::vector<std::string> channel;
  std::vector<double> value;
};

/// How the step loop ends: after step max_steps + 1 at the latest, once the convergence
/// measure (in percent) is below tol, once it falls by less than 0.001 or rises, or once
/// it is not finite. With verbose each step prints its measure.
struct str_combine_steps {
  std::uint32_t max_steps = 0;
  double tol = 0;
  bool verbose = false;
};

/// Path group of each row: 0 for the first run of equal ids, one more at every change, so
/// an id that comes back later would start a group of its own (the reconciliation refuses
/// such rows).
arma::Col<std::uint32_t> path_groups(const std::vector<std::uint32_t>& path);

/// Ratios made usable as factors: non-finite elements become twice the largest finite
/// one, then zeros become half the smallest finite one (both taken from x as given).
/// Throws std::invalid_argument when no element is finite.
arma::vec fix_ratios(arma::vec x);

/// The reconciled rows, and why the steps ended short of tol when they did: the measure
/// reached and the channel farthest from its target. Empty when the measure fell below tol
/// or to 0.
struct str_combine_result {
  arma::vec attribution;
  std::string warning;
};

/// The reconciled attribution of each row of `mta`, in row order. Throws
/// std::invalid_argument when the parallel vectors of `mta`, `mmm` or `weights` differ in
/// length, when an id of `mta.path` comes back after another path's rows, when an MMM or
/// weight channel is not an MTA channel, or when an MTA channel has no MMM total or no
/// weight, when `mmm` or `weights` names a channel twice, when `mta`
/// has no rows, when an attribution is below 0, an MMM total below 0 or not finite, or a
/// weight outside 0..1 (NaN included), and when no ratio is finite. Polls the stop hook
/// once per step.
str_combine_result combine_mta_mmm_rows(const str_mta_rows& mta, const str_channel_values& mmm,
                                        const str_channel_values& weights,
                                        const str_combine_steps& steps);

/// The same for channels given as names, numbered by first appearance; a shortfall is not
/// reported.
str_out_attr_combine_mta_mmm combine_mta_mmm(
    std::vector<std::uint32_t> path, std::vector<std::string> channel,
    std::vector<double> attribution, std::vector<std::string> mmm_channel,
    std::vector<double> mmm_attribution, std::vector<std::string> weight_channel,
    std::vector<double> mta_weight, std::uint32_t max_steps, double tol, bool verbose);

#endif
