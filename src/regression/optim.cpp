/*
 * de_impl drives the search: it copies the settings, codes each variable's bounds, draws and
 * scores a first population in the start box, then runs generations until the relative change
 * falls to the tolerance or the generation cap is reached. Members stay in search coordinates
 * throughout. search_objective takes each member back through inv_transform before the objective
 * sees it, and only the best vector and any handed-back population are converted at the end. Each
 * generation challenges the members against a snapshot of the population. track_best then updates
 * the best and, in check generations, the relative change, and error_reporting finally writes x,
 * the success flag and the settings record.
 */
#include "regression/optim.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <stdexcept>

#include "util/stop.h"

namespace optim {
namespace {

// The double machine epsilon widens each distance to a bound, so a point exactly on the bound maps
// to a finite value, log(eps) ≈ -36.04, rather than -infinity.
constexpr double eps = 2.220446049250313e-16;
constexpr double inf = std::numeric_limits<double>::infinity();

// NaN also becomes +infinity, so a member that scored NaN can still be replaced: NaN <= v is false
// for every v, while inf <= inf holds.
double finite_or_inf(double v) { return std::isfinite(v) ? v : inf; }

// One integer in 0 .. last, the number Armadillo's scalar randi draws; its scalar form
// trips a false -Wfree-nonheap-object warning of GCC.
arma::uword draw_index(int last) {
  arma::uvec drawn(1);
  drawn = arma::randi<arma::uvec>(1, arma::distr_param(0, last));
  return drawn[0];
}

}  // namespace

arma::Col<unsigned long long> determine_bounds_type(bool use_bounds, arma::uword n,
                                                    const arma::Col<double>& lower,
                                                    const arma::Col<double>& upper) {
  arma::Col<unsigned long long> codes(n);
  codes.fill(bound_none);
  if (!use_bounds) return codes;
  for (arma::uword i = 0; i < n; ++i) {
    const bool lo = std::isfinite(lower(i));
    const bool hi = std::isfinite(upper(i));
    // For example, lower -inf and upper 5 give bound_upper, and lower 0 and upper 1 give
    // bound_both.
    codes(i) = lo && hi ? bound_both : lo ? bound_lower : hi ? bound_upper : bound_none;
  }
  return codes;
}

arma::Col<double> transform(const arma::Col<double>& x,
                            const arma::Col<unsigned long long>& codes,
                            const arma::Col<double>& lower, const arma::Col<double>& upper) {
  arma::Col<double> out(x.n_elem);
  for (arma::uword i = 0; i < x.n_elem; ++i) {
    switch (codes(i)) {
      case bound_lower:
        out(i) = std::log(x(i) - lower(i) + eps);
        break;
      case bound_upper:
        out(i) = -std::log(upper(i) - x(i) + eps);
        break;
      case bound_both:
        // This is the log-odds of x's place in the box: lower 0, upper 2 and x = 1 give log(1 +
        // eps) - log(1 + eps) = 0.
        out(i) = std::log(x(i) - lower(i) + eps) - std::log(upper(i) - x(i) + eps);
        break;
      default:
        out(i) = x(i);
    }
  }
  return out;
}

arma::Col<double> inv_transform(const arma::Col<double>& x,
                                const arma::Col<unsigned long long>& codes,
                                const arma::Col<double>& lower, const arma::Col<double>& upper) {
  arma::Col<double> out(x.n_elem);
  for (arma::uword i = 0; i < x.n_elem; ++i) {
    const double z = x(i);
    switch (codes(i)) {
      case bound_lower:
        // Any non-finite z, whether +infinity, -infinity or NaN, gives lower + eps.
        out(i) = std::isfinite(z) ? lower(i) + eps + std::exp(z) : lower(i) + eps;
        break;
      case bound_upper:
        out(i) = std::isfinite(z) ? upper(i) - eps - std::exp(-z) : upper(i) - eps;
        break;
      case bound_both:
        if (std::isfinite(z)) {
          // With lower 0, upper 2 and z = 0 this is (-eps + 2 + eps) / 2 = 1, the midpoint of the
          // box.
          const double v = (lower(i) - eps + (upper(i) + eps) * std::exp(z)) / (1.0 + std::exp(z));
          // exp(z) overflows for large z: the value is then at the upper bound.
          out(i) = std::isfinite(v) ? v : upper(i) - eps;
        } else if (std::isnan(z)) {
          out(i) = (lower(i) + upper(i)) / 2.0;
        } else {
          out(i) = z < 0 ? lower(i) + eps : upper(i) - eps;
        }
        break;
      default:
        out(i) = z;
    }
  }
  return out;
}

void error_reporting(arma::Col<double>& out, const arma::Col<double>& best,
                     objective_t objective, void* data, bool& success, double change,
                     double tol, std::uint64_t iter, std::uint64_t iter_max,
                     int conv_failure_switch, algo_settings_t* settings) {
  success = false;
  // A NaN change fails tol >= change, so it never counts as converged.
  const bool converged = iter <= iter_max && tol >= change;
  const auto print_iterations = [&] {
    std::cout << "iterations: " << iter << ". error: " << change << std::endl;
  };
  switch (conv_failure_switch) {
    case 0:
      out = best;
      success = converged;
      break;
    case 1:
      out = best;
      success = converged;
      if (!converged) {
        if (iter < iter_max && change > tol) {
          std::printf("optim failure: iter_max not reached but algorithm stopped.\n");
        } else {
          std::printf("optim failure: iter_max reached before convergence could be achieved.\n");
        }
        std::printf("optim failure: returned best guess.\n");
        print_iterations();
      }
      break;
    case 2:
      if (converged) {
        out = best;
        success = true;
      } else {
        std::printf("optim failure: iter_max reached before convergence could be achieved.\n");
        std::printf("optim failure: best guess:\n");
        std::cout << best << std::endl;
        print_iterations();
      }
      break;
    default:
      std::printf("optim failure: unrecognized conv_failure_switch value.\n");
  }
  if (settings != nullptr) {
    // best is in bounded coordinates here, since de_impl converts it before the call, so
    // best_value is the objective at the returned point; it is computed whatever the switch left
    // in out.
    settings->best_value = objective(best, nullptr, data);
    settings->iterations_done = iter;
    settings->final_change = change;
  }
}

namespace {

// A proposal needs three members other than its own; the member draw takes an int.
void check_population(std::uint64_t population) {
  // A population of zero passes this check and fails later, inside de_impl.
  if (population > 0 && population < 4) {
    throw std::invalid_argument("de_impl(): population must be at least 4");
  }
  // The largest allowed population, 2^31, makes last_member INT_MAX, the highest index the int
  // draw can name.
  if (population > std::uint64_t(std::numeric_limits<int>::max()) + 1) {
    throw std::invalid_argument("de_impl(): population must be at most 2147483648");
  }
}

// The objective at a point of search coordinates, taken back into the box first.
struct search_objective {
  // The fields are references only, so this object must not outlive the objective, the settings
  // copy and the codes it was built over, as in de_impl.
  const objective_t& objective;
  void* data;
  const algo_settings_t& s;
  const arma::Col<unsigned long long>& codes;

  double operator()(const arma::vec& y) const {
    return s.use_bounds ? objective(inv_transform(y, codes, s.lower, s.upper), nullptr, data)
                        : objective(y, nullptr, data);
  }
};

// Members drawn uniformly in the start box and scored there, kept in search coordinates.
void draw_first_population(const search_objective& score, const arma::vec& lo,
                           const arma::vec& hi, arma::mat& X, arma::vec& f) {
  const algo_settings_t& s = score.s;
  for (arma::uword i = 0; i < X.n_rows; ++i) {
    const arma::vec u = arma::randu<arma::vec>(X.n_cols);
    const arma::vec candidate = lo + (hi - lo) % u;
    // The candidate is scored as drawn, in bounded coordinates, and only then stored transformed;
    // later generations score through operator() instead.
    f(i) = finite_or_inf(score.objective(candidate, nullptr, score.data));
    X.row(i) = s.use_bounds ? transform(candidate, score.codes, s.lower, s.upper).t()
                            : candidate.t();
  }
}

// The best member so far, and how far it moved at the last check.
struct search_progress {
  double best;
  arma::vec best_x;
  double check;
  double change;
  std::uint64_t iter = 0;
};

search_progress start_progress(const arma::mat& X, const arma::vec& f, double tol) {
  arma::uword at = 0;
  const double best = f.min(at);
  // check starts at the first best, and change starts at 2 tol, so the loop's entry test change >
  // tol passes for any positive tol.
  return {best, X.row(at).t(), best, 2.0 * tol};
}

// Member i's challenger: three other members drawn from the population P as the
// generation found it, their difference added to a base, crossed over with member i.
void propose(const arma::mat& P, arma::uword i, const arma::vec& best_x,
             const algo_settings_t& s, int last_member, int last_coord, arma::vec& y) {
  arma::uword c1, c2, c3;
  // These are rejection draws: c1, c2 and c3 differ from i and from each other, which needs at
  // least four members, as check_population requires before any draw.
  do c1 = draw_index(last_member); while (c1 == i);
  do c2 = draw_index(last_member); while (c2 == i || c2 == c1);
  do c3 = draw_index(last_member); while (c3 == i || c3 == c1 || c3 == c2);
  // Coordinate jr always takes the mutated value, even when crossover_prob is 0.
  const arma::uword jr = draw_index(last_coord);
  const arma::vec u = arma::randu<arma::vec>(y.n_elem);
  for (arma::uword k = 0; k < y.n_elem; ++k) {
    if (s.crossover_prob > u(k) || k == jr) {
      const double base = s.mutation_rule == 1 ? P(c3, k) : best_x(k);
      // With scale_factor 0.8, P(c1,k) = 3, P(c2,k) = 1 and base 2, y(k) = 2 * 0.8 + 2 = 3.6.
      y(k) = (P(c1, k) - P(c2, k)) * s.scale_factor + base;
    } else {
      y(k) = P(i, k);
    }
  }
}

// Every member challenged in turn; a challenger that scores no worse takes its place.
void run_generation(const search_objective& score, int last_member, int last_coord,
                    const arma::vec& best_x, arma::mat& X, arma::vec& f, arma::vec& y) {
  // The snapshot fixes the generation's start: donors drawn for later members see none of this
  // generation's replacements, and best_x stays the previous generation's best.
  const arma::mat P = X;
  for (arma::uword i = 0; i < X.n_rows; ++i) {
    propose(P, i, best_x, score.s, last_member, last_coord, y);
    const double fy = finite_or_inf(score(y));
    // A tie replaces the member, which lets a population stuck on equal or infinite values keep
    // moving.
    if (fy <= f(i)) {
      X.row(i) = y.t();
      f(i) = fy;
    }
  }
}

void track_best(const arma::mat& X, const arma::vec& f, std::uint64_t check_interval,
                search_progress& p) {
  arma::uword at = 0;
  const double lowest = f.min(at);
  // Only a strictly lower value replaces the best, so best_x keeps the first point that reached a
  // value.
  if (lowest < p.best) {
    p.best = lowest;
    p.best_x = X.row(at).t();
  }
  // The zero test keeps a check_interval of 0 from dividing by zero. p.iter counts from 1, so with
  // an interval of 10 the first check comes after generation 10.
  if (check_interval != 0 && p.iter % check_interval == 0) {
    // The change is relative to the best at the last check, and the 1e-8 keeps a zero best from
    // dividing by zero: a best of 0.5 against a check of 1.0 gives 0.5 / (0.5 + 1e-8) ≈ 1.
    p.change = std::abs(p.best - p.check) / (std::abs(p.best) + 1e-8);
    p.check = std::min(p.best, p.check);
  }
}

void trace_generation(int trace_level, const search_progress& p, const arma::mat& X) {
  if (trace_level >= 1) {
    std::cout << "\n  - Iteration:        " << p.iter << "\n"
              << "    rel_objfn_change: " << p.change << "\n";
  }
  if (trace_level >= 2) {
    std::cout << "\n    Current lowest objective function value achieved: " << p.best << "\n"
              << "    Stored lowest objective function value achieved:  " << p.check << "\n"
              << "    Current best values:\n"
              << p.best_x << "\n";
  }
  if (trace_level >= 3) {
    std::cout << "\n    X:\n" << X << "\n";
  }
}

// Only a settings record can ask for the population.
void hand_back_population(const algo_settings_t& s, const arma::Col<unsigned long long>& codes,
                          arma::mat& X, algo_settings_t* settings) {
  if (!s.keep_population) return;
  if (s.use_bounds) {
    for (arma::uword i = 0; i < X.n_rows; ++i) {
      // X is converted in place, so this must come after the last generation; de_impl reads only
      // best_x afterwards.
      X.row(i) = inv_transform(X.row(i).t(), codes, s.lower, s.upper).t();
    }
  }
  settings->final_population = X;
}

}  // namespace

namespace internal {

void de_impl(arma::Col<double>& x, objective_t objective, void* data,
             algo_settings_t* settings) {
  // The run reads this copy, so the settings stay fixed while it runs; only hand_back_population
  // and error_reporting write back to *settings.
  algo_settings_t s = settings != nullptr ? *settings : algo_settings_t();
  const arma::uword n = x.n_elem;
  const std::uint64_t population = s.population;
  check_population(population);
  const int last_member = static_cast<int>(population - 1);
  const int last_coord = static_cast<int>(n) - 1;  // -1 for no variable: randi refuses it

  // Without a start box of length n, each variable starts within 0.5 of x: x = 3 gives draws in
  // [2.5, 3.5].
  const arma::vec lo = s.init_lower.n_elem == n ? s.init_lower : arma::vec(x - 0.5);
  const arma::vec hi = s.init_upper.n_elem == n ? s.init_upper : arma::vec(x + 0.5);
  const arma::Col<unsigned long long> codes =
      determine_bounds_type(s.use_bounds, n, s.lower, s.upper);
  const search_objective score{objective, data, s, codes};

  arma::mat X(population, n);
  arma::vec f(population);
  draw_first_population(score, lo, hi, X, f);

  const double tol = s.rel_change_tol;
  search_progress p = start_progress(X, f, tol);
  // Zero when generations + 1 overflows: then no generation runs.
  const std::uint64_t last_iter = s.generations + 1;
  arma::vec y(n);
  if (p.change > tol && last_iter != 0) {
    for (;;) {
      // The stop hook is polled before each generation, so an interrupt leaves x and *settings
      // untouched.
      throw_if_stopped();
      // The count is incremented first, so track_best's check test and the trace see the number of
      // the generation just run.
      ++p.iter;
      run_generation(score, last_member, last_coord, p.best_x, X, f, y);
      track_best(X, f, s.check_interval, p);
      trace_generation(s.trace_level, p, X);
      // A NaN change (every value infinite) does not count as converged.
      if (p.change <= tol || p.iter == last_iter) break;
    }
  }

  hand_back_population(s, codes, X, settings);
  // best_x is converted only now, so that both x and best_value get the bounded point.
  if (s.use_bounds) p.best_x = inv_transform(p.best_x, codes, s.lower, s.upper);

  bool success = false;
  // A run that reaches the cap has iter = generations + 1, which is above this iter_max, so
  // error_reporting treats it as unconverged.
  error_reporting(x, p.best_x, objective, data, success, p.change, tol, p.iter, s.generations,
                  s.conv_failure_switch, settings);
}

}  // namespace internal
}  // namespace optim
