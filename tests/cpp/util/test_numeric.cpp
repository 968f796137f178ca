/*
 * Exercises the numeric helpers on worked values and edge inputs: log-factorials, log binomials,
 * digit counts, cut points for splitting a total, subset enumeration, elementwise powers, group
 * sums, finite-run lengths, Cholesky factoring with triangular solves, and rand11. Several tests
 * pass undersized operands to show that a function indexes through Armadillo's bounds-checked
 * element access. That access throws std::out_of_range with the shared message below, rather than
 * reading past the end.
 */
#include "util/numeric.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/expect_throw.h"

#include "util/random.h"

namespace {

using Ids = std::vector<std::uint32_t>;
const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();
// Text of the std::out_of_range that checked element access throws. Tests compare against it to
// show that an overrun is caught, not silently read.
const std::string out_of_bounds = "Mat::operator(): index out of bounds";

TEST(LogFactorial, ThreeFormsAgree) {
  EXPECT_EQ(lfactorial(0), 0.0);
  EXPECT_EQ(log_factorial(0), 0.0);
  EXPECT_EQ(log_factorial(1), 0.0);
  for (const std::uint32_t n : {1u, 2u, 5u, 20u, 170u}) {
    // The tolerance grows with the value. For n = 170, where lfactorial is about 706.6, it allows
    // about 7e-7.
    EXPECT_NEAR(log_factorial(n), lfactorial(n), 1e-9 * (1 + lfactorial(n))) << n;
  }
  EXPECT_NEAR(lfactorial(5), std::log(120.0), 1e-12);
  // n + 1 wraps to 0 in 32 bits, where lgamma has its pole.
  EXPECT_EQ(lfactorial(4294967295u), inf);
}

TEST(LogChoose, BinomialCoefficients) {
  EXPECT_NEAR(lchoose(5, 2), std::log(10.0), 1e-12);
  EXPECT_NEAR(lchoose(52, 5), std::log(2598960.0), 1e-9);
  EXPECT_EQ(lchoose(7, 0), 0.0);
  EXPECT_EQ(lchoose(7, 7), 0.0);
  EXPECT_EQ(lchoose(0, 0), 0.0);
  // Choosing more items than there are is a zero count, whose log is minus infinity.
  EXPECT_EQ(lchoose(2, 3), -inf);
  EXPECT_EQ(lchoose(0, 4294967295u), -inf);
}

TEST(NumberDigits, CountsDecimalDigits) {
  struct Case { std::uint32_t a, digits; };
  const Case cases[] = {{0, 0},          {1, 1},           {9, 1},          {10, 2},
                        {99, 2},         {100, 3},         {999999999, 9},  {1000000000, 10},
                        {4294967295u, 10}};
  // Zero counts as having no digits, not one.
  for (const Case& c : cases) EXPECT_EQ(number_digits(c.a), c.digits) << c.a;
}

// bounds(n, total) gives n + 1 cut points. Every piece gets total / n rounded down and the last
// piece takes the rest: for 3 and 10 that gives pieces of 3, 3 and 4. With n = 0 only the start
// point 0 is returned.
TEST(Bounds, LastPieceTakesTheRemainder) {
  struct Case { std::uint32_t n, total; Ids points; };
  const Case cases[] = {
      {0, 7, {0}},
      {1, 7, {0, 7}},
      {3, 10, {0, 3, 6, 10}},
      {4, 3, {0, 0, 0, 0, 3}},
      {2, 0, {0, 0, 0}},
      {2, 4294967295u, {0, 2147483647u, 4294967295u}},
  };
  // The last case shows the end point reaching 2^32 - 1 without overflowing the 32-bit values.
  for (const Case& c : cases) EXPECT_EQ(bounds(c.n, c.total), c.points) << c.n << ' ' << c.total;
}

// Subset t holds s[i] exactly when bit i of t is set, and equal elements are not merged.
TEST(GetAllSubsets, BinaryCountingOrder) {
  EXPECT_EQ(getAllSubsets({}), std::vector<Ids>{Ids{}});
  EXPECT_EQ(getAllSubsets({7, 3}), (std::vector<Ids>{{}, {7}, {3}, {7, 3}}));
  EXPECT_EQ(getAllSubsets({1, 2, 3}),
            (std::vector<Ids>{{}, {1}, {2}, {1, 2}, {3}, {1, 3}, {2, 3}, {1, 2, 3}}));
  EXPECT_EQ(getAllSubsets({4, 4}), (std::vector<Ids>{{}, {4}, {4}, {4, 4}}));

  const Ids s{10, 11, 12, 13};
  const auto all = getAllSubsets(s);
  ASSERT_EQ(all.size(), 16u);
  // 10 is binary 1010, so bits 1 and 3 pick s[1] = 11 and s[3] = 13.
  EXPECT_EQ(all[10], (Ids{11, 13}));
  for (std::size_t t = 0; t < all.size(); ++t) {
    Ids want;
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (t >> i & 1u) want.push_back(s[i]);
    }
    EXPECT_EQ(all[t], want) << t;
  }
}

TEST(PowVec, ElementwiseAndCheckedAgainstAShortExponent) {
  const arma::vec x{2, 9, 0, -8};
  const arma::vec p{3, 0.5, 0, 1, 99};
  // The result has the length of x, so the extra exponent 99 is ignored. 0^0 comes out as 1.
  const arma::vec y = pow_vec(&x, &p);
  ASSERT_EQ(y.n_elem, 4u);
  EXPECT_EQ(y(0), 8.0);
  EXPECT_EQ(y(1), 3.0);
  EXPECT_EQ(y(2), 1.0);
  EXPECT_EQ(y(3), -8.0);

  const arma::vec empty;
  EXPECT_EQ(pow_vec(&empty, &empty).n_elem, 0u);
  const arma::vec short_p{1, 2};
  expect_throw_what<std::out_of_range>([&] { pow_vec(&x, &short_p); }, out_of_bounds);
}

TEST(SumBy, SumsPerGroupId) {
  struct Case { arma::vec x; arma::Col<std::uint32_t> g; arma::vec sums; };
  // The result has max(g) + 1 entries. Only the positions covered by x are summed, so ids past the
  // end of x size the result but add nothing to it.
  const Case cases[] = {
      {{1, 2, 3}, {2, 0, 2}, {2, 0, 4}},
      {{5}, {0}, {5}},
      {{}, {3}, {0, 0, 0, 0}},          // ids beyond x still size the result
      {{1, 2}, {0, 0, 4}, {3, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    const arma::vec s = sum_by(&c.x, &c.g);
    EXPECT_TRUE(arma::approx_equal(s, c.sums, "absdiff", 0.0)) << s.t();
  }
}

TEST(SumBy, RejectsEmptyOrShortGroupIds) {
  const arma::vec x{1, 2, 3};
  const arma::Col<std::uint32_t> none;
  // With no group ids, the maximum taken to size the result throws Armadillo's logic_error,
  // whether or not x has values.
  expect_throw_what<std::logic_error>([&] { sum_by(&x, &none); }, "max(): object has no elements");
  const arma::vec no_values;
  expect_throw_what<std::logic_error>([&] { sum_by(&no_values, &none); },
                                      "max(): object has no elements");
  const arma::Col<std::uint32_t> short_g{0, 1};
  // Fewer group ids than values is rejected with invalid_argument instead.
  EXPECT_THROW(sum_by(&x, &short_g), std::invalid_argument);
}

// Only the chosen column is scanned; column 0 is all NaN to show it is ignored. Both NaN and
// infinities break a run, while the largest finite doubles do not.
TEST(FindConsecutiveFinite, LongestFiniteRunInAColumn) {
  struct Case { arma::vec column; std::uint32_t run; };
  const double big = std::numeric_limits<double>::max();
  const Case cases[] = {
      {{1, nan, 2, 3, inf, 4}, 2},
      {{nan, nan}, 0},
      {{1, 2, 3}, 3},
      {{-inf, big, -big, 0}, 3},
      {{1, nan, 1}, 1},
  };
  for (const Case& c : cases) {
    arma::mat X(c.column.n_elem, 2, arma::fill::value(nan));
    X.col(1) = c.column;
    EXPECT_EQ(find_consecutive_finite(&X, 1), c.run) << c.column.t();
  }
}

TEST(FindConsecutiveFinite, ColumnIsCheckedOnlyWhenThereAreRows) {
  const arma::mat no_rows(0, 2);
  // With no rows the column index is never used, so 99 is accepted.
  EXPECT_EQ(find_consecutive_finite(&no_rows, 99), 0u);
  const arma::mat X(3, 2, arma::fill::ones);
  expect_throw_what<std::out_of_range>([&] { find_consecutive_finite(&X, 2); }, out_of_bounds);
}

TEST(Cholesky, FactorsAndSolvesTheWorkedExamples) {
  const arma::mat one(1, 1, arma::fill::value(4));
  // L is lower triangular with L times its transpose equal to A. For [[4,2],[2,3]]: L(0,0) = 2,
  // L(1,0) = 2/2 = 1, and L(1,1) = sqrt(3 - 1) = sqrt 2.
  EXPECT_EQ(Cholesky(&one)(0, 0), 2.0);

  const arma::mat A{{4, 2}, {2, 3}};
  const arma::mat L = Cholesky(&A);
  const arma::mat want{{2, 0}, {1, std::sqrt(2.0)}};
  EXPECT_TRUE(arma::approx_equal(L, want, "absdiff", 1e-15)) << L;

  const arma::vec b{6, 5};
  // A times (1, 1) is (6, 5), so solve0 must give back (1, 1).
  const arma::vec x = solve0(&A, &b);
  EXPECT_TRUE(arma::approx_equal(x, arma::vec{1, 1}, "absdiff", 1e-14)) << x.t();

  const arma::mat empty;
  EXPECT_EQ(Cholesky(&empty).n_elem, 0u);
}

// Only the lower triangle of A is read, so garbage above the diagonal changes nothing.
TEST(Cholesky, ReadsOnlyTheLowerTriangle) {
  const arma::mat A{{25, 15, -5}, {15, 18, 0}, {-5, 0, 11}};
  arma::mat B = A;
  B(0, 1) = B(0, 2) = B(1, 2) = nan;
  const arma::mat L = Cholesky(&B);
  // By hand: sqrt 25 = 5, 15/5 = 3, -5/5 = -1, sqrt(18 - 9) = 3, (0 + 3)/3 = 1, and sqrt(11 - 1 -
  // 1) = 3.
  const arma::mat want{{5, 0, 0}, {3, 3, 0}, {-1, 1, 3}};
  EXPECT_TRUE(arma::approx_equal(L, want, "absdiff", 1e-14)) << L;
  EXPECT_TRUE(arma::approx_equal(L * L.t(), A, "absdiff", 1e-12));

  // b is built from a known x so the solve can be checked as a round trip.
  const arma::vec b = A * arma::vec{1, -2, 0.5};
  EXPECT_TRUE(arma::approx_equal(solve0(&A, &b), arma::vec{1, -2, 0.5}, "absdiff", 1e-12));
}

// A bad matrix gives no exception: the square root of -1 leaves NaN, and dividing by a zero pivot
// leaves a non-finite entry below it.
TEST(Cholesky, NumericTroubleIsNotReported) {
  const arma::mat negative(1, 1, arma::fill::value(-1));
  EXPECT_TRUE(std::isnan(Cholesky(&negative)(0, 0)));
  const arma::mat zero_pivot{{0, 0}, {1, 1}};
  const arma::mat L = Cholesky(&zero_pivot);
  EXPECT_FALSE(std::isfinite(L(1, 0)));
}

TEST(Substitutions, SolveTriangularSystems) {
  const arma::mat L{{2, 0, 0}, {1, 3, 0}, {-1, 2, 4}};
  const arma::vec x{1, -1, 2};
  // b comes from the stated x, so each solve must recover x exactly up to rounding.
  arma::vec b = arma::trimatl(L) * x;
  EXPECT_TRUE(arma::approx_equal(forward_sub(&L, &b), x, "absdiff", 1e-14));

  const arma::mat U = L.t();
  b = U * x;
  EXPECT_TRUE(arma::approx_equal(back_sub(&U, &b), x, "absdiff", 1e-14));

  // The other triangle is never read.
  arma::mat full = L;
  // The NaN sits above the diagonal of the lower factor. It would spread into the answer if it
  // were read.
  full(0, 2) = nan;
  b = L * x;
  EXPECT_TRUE(arma::approx_equal(forward_sub(&full, &b), x, "absdiff", 1e-14));
  full = U;
  full(2, 0) = nan;
  b = U * x;
  EXPECT_TRUE(arma::approx_equal(back_sub(&full, &b), x, "absdiff", 1e-14));
}

TEST(Substitutions, OutOfBoundsAccessThrows) {
  const arma::mat L{{1, 0}, {1, 1}};
  const arma::vec short_b{1};
  const arma::mat wide(1, 2, arma::fill::ones);
  const arma::vec b{1, 1};
  const arma::mat tall(3, 2, arma::fill::ones);
  // Each call hands over an operand too small for the other one: a 1-element b, a 1x2 matrix for a
  // 2-vector, or a 3x2 matrix for Cholesky.
  const std::function<void()> calls[] = {
      [&] { forward_sub(&L, &short_b); },
      [&] { back_sub(&L, &short_b); },
      [&] { forward_sub(&wide, &b); },
      [&] { back_sub(&wide, &b); },
      [&] { Cholesky(&tall); },
      [&] { solve0(&L, &short_b); },
  };
  for (const auto& call : calls) expect_throw_what<std::out_of_range>(call, out_of_bounds);
}

TEST(Rand11, DrawsWithinRangeAndLeavesTheSharedEngine) {
  // The shared engine is copied first so the end can show that rand11 never advanced it.
  const mt19937_32 shared_before = gb::engine;
  // The extremes start at opposite ends so the first draw replaces both.
  int lowest = 32767;
  int highest = 0;
  for (int i = 0; i < 200; ++i) {
    const int r = rand11();
    ASSERT_GE(r, 0);
    ASSERT_LE(r, 32767);
    lowest = std::min(lowest, r);
    highest = std::max(highest, r);
  }
  // 200 fresh seeds all landing in one half has chance 2^-199.
  EXPECT_LT(lowest, 16384);
  EXPECT_GE(highest, 16384);
  EXPECT_TRUE(gb::engine == shared_before);
}

}  // namespace
