// The search over regressor sets: from a start model it scores every single flip, then
// keeps moving by one flip from the visited model of highest posterior weight that still has
// unvisited neighbours, favouring candidates likely to be in (to add) or out (to remove). A
// binary trie over the candidates remembers the visited models. Deterministic: no random
// draws. No entry point calls add_to_tree.
//
// A model is a 0/1 column over the p candidates; node 0 is the target and node j + 1
// candidate j. Results of FBF_RS and FBF_heart, a 4 x 1 field:
//   0  inclusion probability of each candidate (p x 1)
//   1  the visited models, column m = model number m (p x count)
//   2  posterior probability of each visited model (n_models x 1, zeros after count)
//   3  log fractional Bayes factor of each visited model against the start model (count x 1)
#ifndef QUORVEX_REGRESSION_MODEL_SEARCH_H
#define QUORVEX_REGRESSION_MODEL_SEARCH_H

#include <cstdint>

#include "util/arma.h"

/// Sets the search up from a correlation matrix (target first) over n observations: p =
/// columns - 1 candidates, models of at most n - 2h - 2 candidates, at most n_tot_mod of
/// them, start model G_base reversed. x is not read. neighbours_only stops after the single
/// flips of the start model. Throws std::invalid_argument for a matrix without columns.
arma::field<arma::Mat<double>> FBF_RS(const arma::Mat<double>* cor, double n,
                                      const arma::Col<double>* G_base, double h, double C,
                                      double n_tot_mod, double x, bool neighbours_only);

/// The search itself: YtY the cross-product matrix, G the start model, idx = 0 .. p - 1,
/// edges row j = (j + 1, 0), C the smoothing constant of the move weights. Fewer models than
/// candidates fails with "Mat::col(): index out of bounds", no candidate with
/// "Col::subvec(): indices out of bounds or incorrectly used". Memory for the trie and the
/// visited list beyond what the process can use is a std::length_error. Polls the stop hook
/// once per step.
arma::field<arma::Mat<double>> FBF_heart(double n, const arma::Mat<double>* YtY,
                                         const arma::Col<double>* G, double p,
                                         const arma::Col<double>* idx,
                                         const arma::Mat<double>* edges, double n_models, double C,
                                         double max_size, double h, bool neighbours_only);

/// Records model G as number id in the trie (rows of 2 entries, NaN = absent; at level j
/// column 1 - G[j] leads on; the level-last_var entry holds the model number), handing out
/// rows after last_row. The first model (id 0) takes rows 0 .. last_var. Returns a copy of
/// the updated tree and the new last_row as a 1 x 1 matrix.
arma::field<arma::Mat<double>> add_to_tree(const arma::Col<double>* G, double last_var,
                                           std::uint32_t id, arma::Mat<double>* tree,
                                           double last_row);

/// The candidates j (ascending) whose flip of G gives a model not in the tree; at or above
/// max_size candidates only those that remove one. None: the single value NaN. idx1 = 1 .. p.
arma::Col<double> mov_tree(const arma::Mat<double>* tree, const arma::Col<double>* G,
                           std::uint32_t last_var, const arma::Col<double>* idx1,
                           std::uint32_t max_size);

/// exp(lpost - total) normalised to sum 1, or all 0 when none of them is positive.
arma::Col<double> posterior_probabilities(const arma::Col<double>& lpost, double total);

#endif
