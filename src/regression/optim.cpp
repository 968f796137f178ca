#include "regression/optim.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <stdexcept>

#include "util/stop.h"

namespace optim {
namespace {

constexpr double eps = 2.220446049250313e-16;
constexpr double inf = std::numeric_limits<double>::infinity();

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
        out(i) = std::isfinite(z) ? lower(i) + eps + std::exp(z) : lower(i) + eps;
        break;
      case bound_upper:
        out(i) = std::isfinite(z) ? upper(i) - eps - std::exp(-z) : upper(i) - eps;
        break;
      case bound_both:
        if (std::isfinite(z)) {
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
    settings->best_value = objective(best, nullptr, data);
    settings->iterations_done = iter;
    settings->final_change = change;
  }
}

namespace internal {

void de_impl(arma::Col<double>& x, objective_t objective, void* data,
             algo_settings_t* settings) {
  algo_settings_t s = settings != nullptr ? *settings : algo_settings_t();
  const arma::uword n = x.n_elem;
  const std::uint64_t population = s.population;
  // A proposal needs three members other than its own; the member draw takes an int.
  if (population > 0 && population < 4) {
    throw std::invalid_argument("de_impl(): population must be at least 4");
  }
  if (population > std::uint64_t(std::numeric_limits<int>::max()) + 1) {
    throw std::invalid_argument("de_impl(): population must be at most 2147483648");
  }
  const int last_member = static_cast<int>(population - 1);
  const int last_coord = static_cast<int>(n) - 1;  // -1 for no variable: randi refuses it

  const arma::vec lo = s.init_lower.n_elem == n ? s.init_lower : arma::vec(x - 0.5);
  const arma::vec hi = s.init_upper.n_elem == n ? s.init_upper : arma::vec(x + 0.5);
  const arma::Col<unsigned long long> codes =
      determine_bounds_type(s.use_bounds, n, s.lower, s.upper);
  const auto box_objective = [&](const arma::vec& y) {
    return s.use_bounds ? objective(inv_transform(y, codes, s.lower, s.upper), nullptr, data)
                        : objective(y, nullptr, data);
  };

  arma::mat X(population, n);
  arma::vec f(population);
  for (arma::uword i = 0; i < population; ++i) {
    const arma::vec u = arma::randu<arma::vec>(n);
    const arma::vec candidate = lo + (hi - lo) % u;
    f(i) = finite_or_inf(objective(candidate, nullptr, data));
    X.row(i) = s.use_bounds ? transform(candidate, codes, s.lower, s.upper).t()
                            : candidate.t();
  }

  arma::uword at = 0;
  double best = f.min(at);
  arma::vec best_x = X.row(at).t();
  double check = best;
  const double tol = s.rel_change_tol;
  double change = 2.0 * tol;
  std::uint64_t iter = 0;
  // Zero when generations + 1 overflows: then no generation runs.
  const std::uint64_t last_iter = s.generations + 1;

  const auto draw_member = [last_member] { return draw_index(last_member); };
  arma::vec y(n);
  if (change > tol && last_iter != 0) {
    for (;;) {
      throw_if_stopped();
      ++iter;
      const arma::mat P = X;
      for (arma::uword i = 0; i < population; ++i) {
        arma::uword c1, c2, c3;
        do c1 = draw_member(); while (c1 == i);
        do c2 = draw_member(); while (c2 == i || c2 == c1);
        do c3 = draw_member(); while (c3 == i || c3 == c1 || c3 == c2);
        const arma::uword jr = draw_index(last_coord);
        const arma::vec u = arma::randu<arma::vec>(n);
        for (arma::uword k = 0; k < n; ++k) {
          if (s.crossover_prob > u(k) || k == jr) {
            const double base = s.mutation_rule == 1 ? P(c3, k) : best_x(k);
            y(k) = (P(c1, k) - P(c2, k)) * s.scale_factor + base;
          } else {
            y(k) = P(i, k);
          }
        }
        const double fy = finite_or_inf(box_objective(y));
        if (fy <= f(i)) {
          X.row(i) = y.t();
          f(i) = fy;
        }
      }

      const double lowest = f.min(at);
      if (lowest < best) {
        best = lowest;
        best_x = X.row(at).t();
      }
      if (s.check_interval != 0 && iter % s.check_interval == 0) {
        change = std::abs(best - check) / (std::abs(best) + 1e-8);
        check = std::min(best, check);
      }

      if (s.trace_level >= 1) {
        std::cout << "\n  - Iteration:        " << iter << "\n"
                  << "    rel_objfn_change: " << change << "\n";
      }
      if (s.trace_level >= 2) {
        std::cout << "\n    Current lowest objective function value achieved: " << best << "\n"
                  << "    Stored lowest objective function value achieved:  " << check << "\n"
                  << "    Current best values:\n"
                  << best_x << "\n";
      }
      if (s.trace_level >= 3) {
        std::cout << "\n    X:\n" << X << "\n";
      }

      // A NaN change (every value infinite) does not count as converged.
      if (change <= tol || iter == last_iter) break;
    }
  }

  if (s.keep_population) {  // only a settings record can ask for it
    if (s.use_bounds) {
      for (arma::uword i = 0; i < population; ++i) {
        X.row(i) = inv_transform(X.row(i).t(), codes, s.lower, s.upper).t();
      }
    }
    settings->final_population = X;
  }
  if (s.use_bounds) best_x = inv_transform(best_x, codes, s.lower, s.upper);

  bool success = false;
  error_reporting(x, best_x, objective, data, success, change, tol, iter, s.generations,
                  s.conv_failure_switch, settings);
}

}  // namespace internal
}  // namespace optim
