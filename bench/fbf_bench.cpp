// Model search over 30 candidate regressors on 500 generated rows, the target built from
// four of them: wall time and models visited, for the bound the multivariate selection
// sets (100 per candidate) and for 100 per row. Build and run from the repository root:
//   cmake --build build --target fbf_bench && build/fbf_bench
#include <chrono>
#include <cstdio>
#include <random>

#include "regression/model_search.h"
#include "util/arma.h"
#include "util/stop.h"

bool stop_requested() { return false; }

namespace {

constexpr arma::uword rows = 500, candidates = 30;

arma::mat correlations() {
  std::mt19937 rng(20240531);
  std::normal_distribution<double> z;
  arma::mat X(rows, candidates + 1);
  for (arma::uword r = 0; r < rows; ++r) {
    for (arma::uword c = 1; c <= candidates; ++c) X(r, c) = z(rng);
    // Some candidates move together, as marketing series do.
    X(r, 2) += 0.6 * X(r, 1);
    X(r, 5) += 0.4 * X(r, 4) - 0.3 * X(r, 3);
    X(r, 0) = 0.5 * X(r, 1) - 0.4 * X(r, 4) + 0.3 * X(r, 7) + 0.2 * X(r, 12) + z(rng);
  }
  return arma::cor(X);
}

void run(const arma::mat& cor, double n_tot_mod) {
  const arma::vec start(candidates, arma::fill::zeros);
  const auto t0 = std::chrono::steady_clock::now();
  const arma::field<arma::mat> r = FBF_RS(&cor, rows, &start, 1, 0.01, n_tot_mod, 1.0, false);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const arma::uvec kept = arma::find(r(0) >= 0.5);
  std::printf("n_tot_mod %8.0f: %6llu models visited in %.3f s (%.1f us per model); kept:",
              n_tot_mod, static_cast<unsigned long long>(r(1).n_cols), s,
              1e6 * s / static_cast<double>(r(1).n_cols));
  for (const arma::uword k : kept) std::printf(" %llu", static_cast<unsigned long long>(k));
  std::printf("\n");
}

}  // namespace

int main() {
  const arma::mat cor = correlations();
  std::printf("model search: %llu rows, %llu candidates, h = 1, C = 0.01\n",
              static_cast<unsigned long long>(rows), static_cast<unsigned long long>(candidates));
  run(cor, 100.0 * candidates);
  run(cor, 100.0 * rows);
  return 0;
}
