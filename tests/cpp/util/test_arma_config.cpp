#include "util/arma.h"

#include <gtest/gtest.h>

// Both builds must agree on Armadillo's index width and link the same solver.
TEST(ArmaConfig, UsesWideIndicesAndSolves) {
  EXPECT_EQ(sizeof(arma::uword), 8u);
  arma::mat a = {{2.0, 0.0}, {0.0, 4.0}};
  arma::vec b = {2.0, 8.0};
  arma::vec x = arma::solve(a, b);
  EXPECT_DOUBLE_EQ(x(0), 1.0);
  EXPECT_DOUBLE_EQ(x(1), 2.0);
}
