#include "util/arma.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/console_capture.h"

// Both builds must agree on Armadillo's index width and link the same solver.
TEST(ArmaConfig, UsesWideIndicesAndSolves) {
  EXPECT_EQ(sizeof(arma::uword), 8u);
  arma::mat a = {{2.0, 0.0}, {0.0, 4.0}};
  arma::vec b = {2.0, 8.0};
  arma::vec x = arma::solve(a, b);
  EXPECT_DOUBLE_EQ(x(0), 1.0);
  EXPECT_DOUBLE_EQ(x(1), 2.0);
}

// A library loaded into R must not write to standard error: Armadillo's warnings come out
// through printA, line by line, as Armadillo words them.
TEST(ArmaConfig, WarningsGoThroughPrintA) {
  take_console_lines();
  const arma::vec v = {1.0, 2.0};
  const arma::uvec none = arma::find(v == NAN);
  EXPECT_EQ(none.n_elem, 0u);
  EXPECT_EQ(take_console_lines(),
            (std::vector<std::string>{
                "", "warning: find(): NaN is not equal to anything; suggest to use find_nonfinite() instead"}));
}
