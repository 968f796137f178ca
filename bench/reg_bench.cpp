// Wall time of one regression fit on 500 complete rows and 6 regressors, by least
// absolute error (the minimiser's 200,400 loss evaluations) and by least squares.
// Build and run from the repository root:
//   cmake --build build --target reg_bench && build/reg_bench
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <random>

#include "regression/records.h"
#include "regression/reg.h"
#include "util/arma.h"
#include "util/stop.h"

// The core leaves the stop hook to its host; nothing stops a benchmark.
bool stop_requested() { return false; }

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Target = a fixed combination of the regressors plus heavy-tailed noise.
arma::mat make_data(arma::uword rows, arma::uword regressors) {
  std::mt19937 rng(20240521);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::student_t_distribution<double> noise(2.0);
  arma::mat data(rows, regressors + 1);
  for (arma::uword i = 0; i < rows; ++i) {
    double y = 0.0;
    for (arma::uword j = 1; j <= regressors; ++j) {
      data(i, j) = normal(rng);
      y += (0.5 * double(j)) * data(i, j);
    }
    data(i, 0) = y + noise(rng);
  }
  return data;
}

}  // namespace

int main() {
  arma::mat data = make_data(500, 6);
  str_input input = data_preparation(&data, {});
  for (const char* loss : {"MAE", "LS"}) {
    const int runs = loss[0] == 'M' ? 3 : 1000;
    std::srand(1);
    double best = 1e300;
    str_output_reg fit;
    for (int r = 0; r < runs; ++r) {
      const auto t0 = std::chrono::steady_clock::now();
      fit = reg(&input, loss_of_text(loss));
      best = std::min(best, seconds_since(t0));
    }
    std::printf("reg %-3s 500 x 6: %9.3f ms (best of %d runs), beta[0] = %.6f\n", loss,
                best * 1e3, runs, fit.beta[0]);
  }
}
