/*
 * Chooses a Markov order by held-out prediction. Every path is added to suffix_counts, which keeps
 * per-order, per-state conversion and null counts along with their train parts for each replicate.
 * For each replicate and order, the states' train conversion rates score the test items on a
 * threshold curve, and the curve's area is recorded. The median area per order across replicates
 * then goes to best_order, which picks the order at which the next one stops improving enough.
 * Input checks run before any path is read, the outcome check after reading, and pointless curves
 * are collected and reported together.
 */
#include "markov/choose_order.h"

#include <cmath>
#include <limits>
#include <stdexcept>

#include "paths/split.h"
#include "util/arma.h"
#include "util/console.h"
#include "util/memory.h"
#include "util/random.h"
#include "util/stop.h"
#include "util/text_format.h"
#include "util/threshold_curve.h"

void check_choose_order_input(const str_choose_order_input& in) {
  auto fail = [](const std::string& msg) { throw std::invalid_argument(msg); };
  if (in.col_null.empty()) {
    fail("argument 'col_null' is \"\": the order choice needs the nulls column (journeys "
         "that ended without a conversion)");
  }
  // At 0 or below nothing is tested and at 1 or above nothing trains: either way every
  // area would be the same whatever the paths.
  if (!(in.test_share > 0 && in.test_share < 1)) {
    const std::string shown =
        std::isnan(in.test_share) ? "NA or NaN" : number_text(in.test_share);
    fail("argument 'test_share' must be above 0 and below 1, not " + shown);
  }
  if (in.max_order == 0) fail("max_order must be at least 1");
  if (in.auc_type != auc_roc && in.auc_type != auc_prerec) {
    fail("the AUC code must be 0 (auc-roc) or 1 (auc-prerec), not " + std::to_string(int(in.auc_type)));
  }
  // check_size gets byte estimates built with saturating_mul, so a huge max_order or n_replicates
  // arrives as a large number rather than a wrapped small one.
  check_size("max_order " + std::to_string(in.max_order) + " (state tables)",
             saturating_mul(in.max_order, sizeof(suffix_order_counts) + 256));  // + first blocks
  check_size("n_replicates " + std::to_string(in.n_replicates) + " with max_order " +
                 std::to_string(in.max_order) + " (areas)",
             saturating_mul(saturating_mul(in.n_replicates, in.max_order), sizeof(double)));
  check_size("n_thresholds " + std::to_string(in.n_thresholds) + " (counts per threshold)",
             saturating_mul(std::uint64_t(in.n_thresholds) + 1, 2 * sizeof(std::uint64_t)));
}

double order_area(const suffix_counts& counts, std::uint32_t j, std::uint32_t i,
                  std::uint32_t n_thresholds, auc_curve auc_type, pointless_curves* pointless) {
  const suffix_order_counts& order = counts.order(j);
  const std::size_t n_rep = counts.n_replicates();
  const double replicate_rate = counts.train_rate(i);
  threshold_curve curve(n_thresholds);
  for (std::size_t s = 0; s < order.states.size(); ++s) {
    // Train counts are kept per replicate. A state's test part is its total minus its train part,
    // and `total` holds nulls then conversions for each state.
    const std::uint64_t tn = order.train_nulls(s, i, n_rep);
    const std::uint64_t tc = order.train_convs(s, i, n_rep);
    const std::uint64_t vn = order.total[2 * s] - tn;
    const std::uint64_t vc = order.total[2 * s + 1] - tc;
    // A state with nothing in this replicate's training gets the replicate's train rate instead of
    // 0/0.
    const double rate = tn == 0 && tc == 0 ? replicate_rate : double(tc) / double(tn + tc);
    curve.add(rate, vc, vn);
  }
  const std::string replicate =
      "replicate " + std::to_string(i + std::uint64_t(1)) + " of " + std::to_string(n_rep);
  const auto items = [](std::uint64_t n, const char* kind) {
    return std::to_string(n) + " " + kind + (n == 1 ? "" : "s");
  };
  // Every order holds each test item once, so this speaks for the whole replicate.
  if (curve.positives() == 0 || curve.negatives() == 0) {
    throw std::invalid_argument(replicate + ": its test part holds " +
                                items(curve.positives(), "conversion") + " and " +
                                items(curve.negatives(), "null") +
                                "; a curve needs both kinds: use a larger test_share or more "
                                "journeys");
  }
  // Without both kinds in training every state's rate is 0, 1 or the replicate's own:
  // nothing was learnt, and the curve would only look like a score.
  const std::uint64_t train_convs = counts.train_conversions(i);
  const std::uint64_t train_nulls = counts.train_nulls(i);
  if (train_convs == 0 || train_nulls == 0) {
    throw std::invalid_argument(replicate + ": its train part holds " +
                                items(train_convs, "conversion") + " and " +
                                items(train_nulls, "null") +
                                "; the rates need both kinds: use a smaller test_share or more "
                                "journeys");
  }
  if (note_if_pointless(curve, n_thresholds,
                        replicate + ", order " + std::to_string(j + std::uint64_t(1)),
                        "test item", pointless)) {
    // A pointless curve gives NaN here and is noted. choose_order_cpp throws once every area has
    // been tried.
    return std::numeric_limits<double>::quiet_NaN();
  }
  const curve_kind kind = auc_type == auc_roc ? curve_kind::roc : curve_kind::precision_recall;
  return curve.area(kind, trapezoid_sum::in_parts);
}

// scores[k] is the area of order k + 1, and the first order that its successor fails to beat by
// more than the tolerance wins. Example: scores {0.70, 0.75, 0.76} with tolerance 0.05: 0.735 <
// 0.75 goes on, then 0.7875 > 0.76 returns 2. If every step improves, or there are fewer than two
// scores, the result is -max_order.
double best_order(const std::vector<double>& scores, double tolerance, std::uint32_t max_order) {
  const double margin = 1 + tolerance;
  for (std::size_t k = 1; k < scores.size(); ++k) {
    if (scores[k - 1] * margin > scores[k]) return double(k);
  }
  return -double(max_order);
}

namespace {

const std::string progress_text = "Transition matrices, number of paths elaborated: ";
constexpr std::uint32_t progress_every = 1000000;

// Without converting or without non-converting journeys every area is the same whatever
// the order, so a score would only look like an answer.
void check_both_outcomes(const str_choose_order_input& in, bool any_row, bool any_conv,
                         bool any_null) {
  const bool file = in.from_file;
  const std::string table = file ? "the path table file '" + in.file + "'" : "the path table";
  const std::string of_table = file ? " of " + table : "";
  const std::string need = ": the curve needs both converting and non-converting journeys";
  auto fail = [&](const std::string& what) { throw std::invalid_argument(what + need); };
  if (!any_row) fail(table + " has no rows");
  if (!any_conv) fail("column '" + in.col_conv + "'" + of_table + " adds up to 0");
  if (!any_null) fail("column '" + in.col_null + "'" + of_table + " adds up to 0");
}

}  // namespace

void choose_order_cpp(const str_choose_order_input& in, const path_table_vectors& table,
                      str_choose_order_output* out) {
  check_choose_order_input(in);
  if (in.verbose) printA("**choose order**");
  // The engine is seeded before the counts are made or any path is added, so whatever is drawn
  // from gb::engine afterwards follows from in.seed.
  seed_engine(gb::engine, in.seed);
  suffix_counts counts(in.max_order, in.n_replicates, in.test_share);

  const char path_sep = sep_char(in.path_sep);
  // Only the rate line reads them, as doubles; no row count can take a double past its range.
  double total_convs = 0, total_nulls = 0;
  bool any_row = false;
  const auto on_row = [&](const path_row& row) {
    any_row = true;
    counts.add_path(row.path, path_sep, row.conv, row.nulls);
    total_convs += row.conv;
    total_nulls += row.nulls;
    if (in.verbose && row.id > 0 && row.id % progress_every == 0) {
      printA(progress_text + thousandSeparator(row.id));
    }
  };
  // No value column is read; nulls come from col_null.
  const path_table_columns cols{in.col_path, in.col_conv, "", in.col_null};
  const std::uint32_t rows = in.from_file
                                 ? read_path_table_file(in.file, cols, sep_char(in.col_sep), on_row)
                                 : read_path_table_vec(table, on_row);
  // This is checked after the whole table is read, since only the sums tell whether both outcomes
  // occur.
  check_both_outcomes(in, any_row, total_convs > 0, total_nulls > 0);
  if (in.verbose) {
    printA(progress_text + thousandSeparator(rows));
    // Both totals are above 0 here, so the rate is never 0/0.
    printA("Conversion rate: " + percent_text(total_convs / (total_convs + total_nulls)) + "%");
  }

  // One row per replicate and one column per order, both 0-based.
  arma::mat areas(in.n_replicates, in.max_order, arma::fill::zeros);
  pointless_curves pointless;
  for (std::uint32_t i = 0; i < in.n_replicates; ++i) {
    for (std::uint32_t j = 0; j < in.max_order; ++j) {
      // Checked before each area, so an interrupt is honoured between curves.
      throw_if_stopped();
      areas(i, j) = order_area(counts, j, i, in.n_thresholds, in.auc_type, &pointless);
    }
  }
  // Reported once, after all areas, as the first noted curve's text plus how many others were
  // pointless.
  if (pointless.count() > 0) {
    const std::uint64_t others = pointless.count() - 1;
    throw std::invalid_argument(pointless.text(
        "test item", in.n_thresholds,
        std::to_string(others) + (others == 1 ? " other curve" : " other curves")));
  }

  out->order.resize(in.max_order);
  for (std::uint32_t j = 0; j < in.max_order; ++j) out->order[j] = j + 1.0;
  out->auc.clear();
  // With no replicates, auc stays empty and best_order returns -max_order.
  if (in.n_replicates > 0) {
    const arma::vec half = {0.5};
    // A quantile along dimension 0 gives, for each order, the median area over the replicates.
    out->auc = arma::conv_to<std::vector<double>>::from(arma::quantile(areas, half, 0));
  }
  out->best_order.assign(1, best_order(out->auc, in.tolerance, in.max_order));
}
