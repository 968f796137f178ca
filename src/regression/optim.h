// Differential-evolution minimiser. A population of candidate vectors evolves generation
// by generation; each member is challenged by a mutated, crossed-over proposal that
// replaces it when it scores no worse. Box bounds are kept by searching in transformed
// coordinates that cannot cross them.
//
// Draws come from Armadillo's randu and randi, which with this project's Armadillo
// configuration take their numbers from the C runtime's std::rand; nothing here seeds it.
#ifndef QUORVEX_REGRESSION_OPTIM_H
#define QUORVEX_REGRESSION_OPTIM_H

#include <cstdint>
#include <functional>
#include <limits>

#include "util/arma.h"

namespace optim {

/// objective(x, gradient, data): the value at x. The minimiser passes no gradient.
using objective_t = std::function<double(const arma::Col<double>&, arma::Col<double>*, void*)>;

/// Bound codes, one per variable.
enum bound_code : unsigned long long {
  bound_none = 1,
  bound_lower = 2,
  bound_upper = 3,
  bound_both = 4,
};

struct algo_settings_t {
  int trace_level = 0;          // 1: a line per generation; 2: with best; 3: with population
  int conv_failure_switch = 0;  // see error_reporting
  double rel_change_tol = 1e-8;
  bool use_bounds = false;
  arma::Col<double> lower;  // a non-finite entry is no bound on that side
  arma::Col<double> upper;
  std::uint64_t population = 200;
  std::uint64_t generations = 1000;  // generations + 1 can run
  int mutation_rule = 1;             // 1: base is a random third member; else the best
  // The relative change is recomputed in generations that are multiples of this; the
  // default never is, so a default run always does generations + 1 of them.
  std::uint64_t check_interval = std::numeric_limits<std::uint64_t>::max();
  double scale_factor = 0.8;
  double crossover_prob = 0.9;
  arma::Col<double> init_lower;  // box of the first population, when of length n
  arma::Col<double> init_upper;
  bool keep_population = false;
  arma::Mat<double> final_population;  // written when keep_population
  // Written back by error_reporting.
  double best_value = 0.0;
  std::uint64_t iterations_done = 0;
  double final_change = 0.0;
};

/// n codes, all bound_none unless use_bounds; then by which of lower(i), upper(i) are
/// finite. Bounds shorter than n throw std::out_of_range when use_bounds.
arma::Col<unsigned long long> determine_bounds_type(bool use_bounds, arma::uword n,
                                                    const arma::Col<double>& lower,
                                                    const arma::Col<double>& upper);

/// From bounded coordinates to search coordinates (logs of the distances to the bounds,
/// each widened by the machine epsilon).
arma::Col<double> transform(const arma::Col<double>& x,
                            const arma::Col<unsigned long long>& codes,
                            const arma::Col<double>& lower, const arma::Col<double>& upper);

/// Back from search coordinates; non-finite values land on (or, for NaN with two bounds,
/// between) the bounds.
arma::Col<double> inv_transform(const arma::Col<double>& x,
                                const arma::Col<unsigned long long>& codes,
                                const arma::Col<double>& lower, const arma::Col<double>& upper);

/// What the run hands back. 0: out = best, success when iter <= iter_max and tol >=
/// change; 1: the same, printing why it failed otherwise; 2: out = best on success only,
/// else prints the best guess and leaves out; any other value prints that it is
/// unrecognised and leaves out. The failure texts go to the process's standard output.
/// With settings, writes back best_value (one more objective call), iterations_done and
/// final_change.
void error_reporting(arma::Col<double>& out, const arma::Col<double>& best,
                     objective_t objective, void* data, bool& success, double change,
                     double tol, std::uint64_t iter, std::uint64_t iter_max,
                     int conv_failure_switch, algo_settings_t* settings);

namespace internal {

/// Minimises objective from the start x, leaving the best vector found in x. settings may
/// be null: the defaults then give exactly 1001 generations, 200,400 objective calls.
/// Non-finite objective values count as +infinity. Polls the stop hook once per generation
/// (throws interrupted_error). A population of 1 to 3 throws std::invalid_argument, as does
/// one beyond the range of the member draw; 0 fails with Armadillo's "Mat::min(): object has
/// no elements", and an empty x with randi's parameter check.
void de_impl(arma::Col<double>& x, objective_t objective, void* data,
             algo_settings_t* settings);

}  // namespace internal
}  // namespace optim

#endif
