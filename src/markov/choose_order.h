// Choice of the Markov order: the path table is split at random into train and test parts
// n_replicates times; each order k scores how well the train conversion rates of the
// paths' last-k-channel states separate the test conversions from the test nulls (area
// under the ROC or the precision-recall curve), and the best order is the first after
// which the next order no longer improves the median score by a relative margin.
#ifndef QUORVEX_MARKOV_CHOOSE_ORDER_H
#define QUORVEX_MARKOV_CHOOSE_ORDER_H

#include <cstdint>
#include <string>
#include <vector>

#include "markov/suffix_counts.h"
#include "paths/path_table.h"
#include "util/threshold_curve.h"

/// The curve whose area scores an order.
enum auc_curve : int {
  auc_roc = 0,     // "auc-roc"
  auc_prerec = 1,  // "auc-prerec"
};

/// From path_table_source: from_file reads `file`, else the vectors; col_null is required.
struct str_choose_order_input : path_table_source {
  std::uint32_t max_order = 1;
  std::uint32_t n_thresholds = 10;
  std::uint32_t n_replicates = 1;
  double test_share = 0.5;
  std::uint32_t seed = 0;
  double tolerance = 0;
  auc_curve auc_type = auc_roc;
  bool verbose = false;  // prints progress lines
};

struct str_choose_order_output {
  std::vector<double> order;       // 1 .. max_order
  std::vector<double> auc;         // median area per order; empty without replicates
  std::vector<double> best_order;  // one value: an order, or -max_order
};

/// Throws std::invalid_argument for an empty col_null, a
/// test_share that is NaN or not strictly between 0 and 1, max_order 0 and an AUC code
/// other than auc_roc and auc_prerec, and std::length_error naming the setting when the
/// areas or the threshold counts would not fit in memory.
void check_choose_order_input(const str_choose_order_input& in);

/// The area under the curve of order j + 1 in replicate i over thresholds 1/N .. 1: a state
/// predicts conversion when its train rate (the replicate's rate for a state without train
/// items) exceeds the threshold; the trapezoids are summed in parts. 0 when N is 0. Throws
/// std::invalid_argument naming the replicate when its test part or its train part lacks
/// conversions or nulls. When N > 0 and no test item's rate is above 1 / N, the curve is
/// noted in `pointless` (the area is then NaN), or without it refused naming the replicate
/// and the order.
double order_area(const suffix_counts& counts, std::uint32_t j, std::uint32_t i,
                  std::uint32_t n_thresholds, auc_curve auc_type,
                  pointless_curves* pointless = nullptr);

/// The smallest k with scores[k-1] * (1 + tolerance) > scores[k], or -max_order when there
/// is none or fewer than two scores.
double best_order(const std::vector<double>& scores, double tolerance, std::uint32_t max_order);

/// Runs the order choice; `out` is replaced. Seeds gb::engine with in.seed. Throws the
/// path-table reader's exceptions and check_choose_order_input's, and, once the table is
/// read, std::invalid_argument when it has no rows or its conversions or its nulls are all
/// 0, and order_area's; once every curve is made, std::invalid_argument when some have no
/// point between their ends, with the N that gives each one. Polls the stop hook.
void choose_order_cpp(const str_choose_order_input& in, const path_table_vectors& table,
                      str_choose_order_output* out);

#endif
