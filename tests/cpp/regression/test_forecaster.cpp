/*
 * Tests sarimax_pred in its two modes: point forecasts, which give the path and its L and L_adj
 * scores, and simulations, which take a point path M, quantile levels and a simulation count and
 * give a pred matrix. The pred matrix holds the target, M, then one column per level. Simulated
 * runs always follow the same order: a point forecast first, then a simulation fed that forecast's
 * path. replay recomputes the bootstrap apart from sarimax_pred, with its own generator.
 * expect_same compares results exactly, with NaN matching NaN. The spec is a six-slot field built
 * by make_spec.
 */
#include "regression/forecaster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>

#include "support/expect_throw.h"
#include "support/stop_switch.h"
#include "util/stop.h"

namespace {

// NaN marks a missing value in the data and a row without forecast in the results; inf is expected
// where a quantile level lies beyond the simulated values.
const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

// Slot 2 holds the regressor coefficients in column order, then one per lag, then the intercept.
// For example, in {0.5, 0.25, 1} with lags {1, 3} and no columns, 1 is the intercept. Slot 5 is
// always a single 0 here.
model_spec make_spec(arma::vec cols, arma::vec lags, arma::vec coef, arma::vec resid_lags = {},
                     arma::vec resid_coef = {}) {
  // A 1x6 field. The "spec of four elements" case shows that a field cut to four slots makes
  // sarimax_pred read out of bounds.
  model_spec spec(1, 6);
  spec(0) = cols;
  spec(1) = lags;
  spec(2) = coef;
  spec(3) = resid_lags;
  spec(4) = resid_coef;
  spec(5) = arma::vec{0};
  return spec;
}

// Equal sizes and elements, NaN matching NaN.
void expect_same(const arma::mat& got, const arma::mat& want) {
  ASSERT_EQ(got.n_rows, want.n_rows);
  ASSERT_EQ(got.n_cols, want.n_cols);
  // Walks the elements by linear index. EXPECT_EQ is exact, so every test that uses this helper
  // relies on sarimax_pred repeating the same floating-point steps.
  for (arma::uword i = 0; i < got.n_elem; ++i) {
    if (std::isnan(want[i])) {
      EXPECT_TRUE(std::isnan(got[i])) << "element " << i << ": " << got[i];
    } else {
      EXPECT_EQ(got[i], want[i]) << "element " << i;
    }
  }
}

// Mode false with an empty M, no levels and nsim 0 asks for point forecasts only. The data is
// taken by value, so each call hands sarimax_pred its own matrix through the pointer.
str_out_sarimax point_forecasts(arma::mat data, const model_spec& spec, bool intercept = true,
                                bool models_given = false) {
  return sarimax_pred(&data, false, arma::mat(), arma::vec(), 0, models_given, intercept, spec);
}

TEST(SarimaxPred, LagsAndResidualLagsStartAfterTheLargestLag) {
  // Lags {1, 3} and residual lag {2}: rows 0 to 3 get nothing, row 4 finds no error at row 2
  // yet, the missing row 5 passes on the residual part of its forecast, 0 (no error before
  // it to carry), and counts as its forecast 4.5 where a lag reads it.
  const arma::vec y = {1, 2, 4, 3, 5, nan, 6, 8, 7, 9};
  const model_spec spec = make_spec({}, {1, 3}, {0.5, 0.25, 1}, {2}, {0.5});
  // r(t) = 1 + 0.5 v(t-1) + 0.25 v(t-3); e(t) = y(t) - r(t); F(t) = r(t) + 0.5 e(t-2).
  const arma::vec want = {nan, nan, nan, nan,
                          1 + 0.5 * 3 + 0.25 * 2,                        // r 3, e 2
                          1 + 0.5 * 5 + 0.25 * 4,                        // r 4.5, e 0
                          (1 + 0.5 * 4.5 + 0.25 * 3) + 0.5 * 2,          // r 4, e 2
                          (1 + 0.5 * 6 + 0.25 * 5) + 0.5 * 0,            // r 5.25, e 2.75
                          (1 + 0.5 * 8 + 0.25 * 4.5) + 0.5 * 2,          // r 6.125
                          (1 + 0.5 * 7 + 0.25 * 6) + 0.5 * 2.75};
  const str_out_sarimax out = point_forecasts(arma::mat(y), spec);
  expect_same(out.path, want);
  EXPECT_TRUE(out.pred.is_empty());
  const auto perf = performances(y, want, 3);  // one term per lag and residual lag
  EXPECT_DOUBLE_EQ(out.L, perf.at("L"));
  EXPECT_DOUBLE_EQ(out.L_adj, perf.at("L_adj"));

  // The same model simulated 20 times at levels 0.1, 0.5 and 0.9. Column 3 is the 0.5 quantile,
  // the first level column after the target and M.
  arma::mat data(y);
  const str_out_sarimax sim =
      sarimax_pred(&data, true, out.path, {0.1, 0.5, 0.9}, 20, false, true, spec);
  // Only rows 0 to 3 are NaN, the rows before the largest lag of 3 has a value, as in the point
  // path.
  for (arma::uword t = 0; t < 10; ++t) EXPECT_EQ(std::isnan(sim.pred(t, 3)), t < 4) << t;
}

TEST(SarimaxPred, WithoutLagsEveryRowIsItsRegressorPartAndIntercept) {
  // Row 1 misses only its target, yet it is forecast, because without lags the target is never
  // read. For example, 10 * 1 + 1 * 4 + 0.5 = 14.5.
  arma::mat data = {{1, 2, 3}, {nan, 4, 1}, {5, -1, 2}, {2, 0, 0}};
  struct Case {
    const char* what;
    model_spec spec;
    bool intercept;
    arma::vec want;
  };
  const Case cases[] = {
      {"coefficients in the order of the columns, then the intercept",
       make_spec({2, 1}, {}, {10, 1, 0.5}), true, {32.5, 14.5, 19.5, 0.5}},
      {"no intercept", make_spec({2, 1}, {}, {10, 1}), false, {32, 14, 19, 0}},
      {"no regressor coefficient: the columns are not read", make_spec({7}, {}, {0.5}), true,
       {0.5, 0.5, 0.5, 0.5}},
      {"nothing at all", make_spec({}, {}, {}), true, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expect_same(point_forecasts(data, c.spec, c.intercept, true).path, c.want);
  }
}

TEST(SarimaxPred, AGapIsFilledForwardFromTheLastObservedValue) {
  const arma::mat data = arma::vec{2, 4, nan, nan, nan, 6, 3};
  const str_out_sarimax out = point_forecasts(data, make_spec({}, {1}, {0.5, 1}));
  // Each missing row's forecast stands in for its value at the next row's lag, so f3 reads f2. Row
  // 5 is observed, but its lag still reads f4, and row 6 reads the observed 6.
  const double f2 = 1 + 0.5 * 4;
  const double f3 = 1 + 0.5 * f2;
  const double f4 = 1 + 0.5 * f3;
  expect_same(out.path, arma::vec{nan, nan, f2, f3, f4, 1 + 0.5 * f4, 1 + 0.5 * 6});
}

TEST(SarimaxPred, AMissingRegressorBlocksItsRowAndTheGapAfterIt) {
  const arma::mat data = {{1, 1}, {2, 1}, {nan, 1}, {nan, nan}, {5, 1}, {6, nan}, {7, 1}};
  // Row 4 reads the forecast of row 3, which has none; row 6 reads the observed row 5.
  const str_out_sarimax out = point_forecasts(data, make_spec({1}, {1}, {2, 0.5}), false);
  // Row 2 misses its target but not its regressor, so it gets 2 * 1 + 0.5 * 2. Rows 3 and 5 miss
  // their regressor and get nothing.
  expect_same(out.path, arma::vec{nan, nan, 2 + 0.5 * 2, nan, nan, nan, 2 + 0.5 * 6});
}

TEST(SarimaxPred, ALagOfZeroNeverHasAValue) {
  const arma::mat data = arma::vec{1, 2, 3, 4, 5};
  for (const model_spec& spec : {make_spec({}, {0}, {1}), make_spec({}, {0, 1}, {1, 1})}) {
    const arma::mat path = point_forecasts(data, spec, false, true).path;
    // All five rows are NaN even with the extra lag 1, so a lag of 0 blocks the whole row.
    EXPECT_EQ(arma::uvec(arma::find_nan(path)).n_elem, 5u);
  }
  // Nor does a residual lag of 0, in any simulation: the same draws as without it.
  arma::mat d = data;
  const arma::vec M = {1.5, 1, 3.5, 4, 4.5};
  const auto simulate = [&](const model_spec& spec) {
    // The models are given and there is no intercept, so only the residual part and the drawn
    // errors from the residuals y - M shape the simulated values.
    return sarimax_pred(&d, true, M, {0.25, 0.5}, 4, true, false, spec);
  };
  const str_out_sarimax with = simulate(make_spec({}, {}, {}, {0}, {1}));
  const str_out_sarimax without = simulate(make_spec({}, {}, {}));
  expect_same(with.pred, without.pred);
  expect_same(with.path, without.path);
}

// The bootstrap model: a regressor, lag 1 and residual lag 1, forecasts from row 2. A gap
// at rows 6 to 8 is forecast; row 3, its regressor missing, is not, and neither is row 4,
// whose lag reads row 3; both still draw.
const arma::vec boot_y = {3, 4, 3.5, nan, 5, 4, nan, nan, nan, 6, 5.5, 7};
const arma::vec boot_x = {0, 0, 0, nan, 0, 0, 0, 0, 0, 0, 0, 0};
const arma::mat boot_data = arma::join_rows(boot_y, boot_x);
const model_spec boot_spec = make_spec({1}, {1}, {1, 0.5, 1}, {1}, {0.25});
// Rows 0 and 1 come before the first lag value, row 3 misses its regressor, and row 4's lag reads
// row 3.
const arma::uvec boot_no_forecast = {0, 1, 3, 4};

// The simulations worked out apart: one canonical uniform per row from row 2 on, the
// error drawn at index floor(u |E|); a row without a residual (target or regressor
// missing) passes on its residual part plus its drawn error. E holds the errors of rows 2
// and 11 only: row 5's residual lag reads row 4, whose target lag reads the missing row 3,
// and row 10's reads row 9, whose lag reads the gap.
arma::mat replay(const arma::vec& M0, std::uint32_t nsim) {
  const arma::vec E = {boot_y[2] - M0[2], boot_y[11] - M0[11]};
  // The exact comparisons hold only because this seed and the order of draws, one per row and
  // simulation, match those of sarimax_pred.
  std::mt19937 rng(1234567);
  const arma::uword n = boot_y.n_elem;
  arma::mat S(nsim, n);
  S.fill(nan);
  for (std::uint32_t s = 0; s < nsim; ++s) {
    arma::vec F(n), e(n);
    F.fill(nan);
    e.fill(nan);
    for (arma::uword t = 2; t < n; ++t) {
      // An observed previous value is used if there is one; otherwise this simulation's own
      // previous forecast is used, so a gap is filled forward within each path.
      const double v = std::isfinite(boot_y[t - 1]) ? boot_y[t - 1] : F[t - 1];
      const double r = 1 + 0.5 * v;
      // Without an error at the previous row the residual part is 0, as in the point forecasts.
      const double m = std::isfinite(e[t - 1]) ? 0.25 * e[t - 1] : 0.0;
      // A draw is made for every row from 2 on, including rows 3 and 4, which end up without a
      // forecast, so the draws of later rows stay aligned.
      const double u = std::generate_canonical<double, 53>(rng);
      // u lies in [0, 1), so with two errors u below 0.5 picks E[0] and any larger u picks E[1].
      const double d = E[arma::uword(std::floor(u * double(E.n_elem)))];
      // The parentheses fix the order of the additions. The results are compared with EXPECT_EQ,
      // so another order could change the last bit.
      F[t] = ((boot_x[t] + r) + m) + d;
      const double residual = (boot_y[t] - boot_x[t]) - r;
      // Where the target or regressor is missing the residual is NaN, and the row carries its
      // residual part plus its drawn error to the next row's residual lag.
      e[t] = std::isfinite(residual) ? residual : m + d;
      // Columns 0 and 1 stay NaN in every simulation.
      S(s, t) = F[t];
    }
  }
  return S;
}

struct boot_run {
  arma::vec M0;
  str_out_sarimax out;
};

boot_run bootstrap(std::uint32_t nsim, const arma::vec& P) {
  arma::mat data = boot_data;
  boot_run run;
  // The point path is computed on a fresh copy of the data and then serves as M for the
  // simulation.
  run.M0 = point_forecasts(data, boot_spec).path;
  run.out = sarimax_pred(&data, true, run.M0, P, nsim, false, true, boot_spec);
  return run;
}

TEST(SarimaxPred, SimulationsDrawOneErrorPerRowAndGiveTheSameIntervalsAtEveryCall) {
  const arma::vec P = {0.1, 0.5, 0.9};
  const boot_run run = bootstrap(40, P);
  const arma::mat S = replay(run.M0, 40);
  const str_out_sarimax& out = run.out;

  ASSERT_EQ(out.pred.n_rows, 12u);
  ASSERT_EQ(out.pred.n_cols, 5u);
  // Column 0 repeats the target and column 1 repeats M. Columns 2 to 4 hold the quantiles at the
  // levels in P.
  expect_same(out.pred.col(0), boot_y);
  expect_same(out.pred.col(1), run.M0);
  // The returned path is the last simulation, row 39 of the replay.
  expect_same(out.path, S.row(39).t());
  for (arma::uword t = 0; t < 12; ++t) {
    SCOPED_TRACE(t);
    if (arma::any(boot_no_forecast == t)) {
      for (arma::uword c = 2; c < 5; ++c) EXPECT_TRUE(std::isnan(out.pred(t, c)));
      continue;
    }
    const arma::vec want = arma::quantile(S.col(t), P);
    EXPECT_EQ(out.pred(t, 2), want[0]);
    EXPECT_EQ(out.pred(t, 3), want[1]);
    EXPECT_EQ(out.pred(t, 4), want[2]);
    EXPECT_LE(out.pred(t, 2), out.pred(t, 3));
    EXPECT_LE(out.pred(t, 3), out.pred(t, 4));
  }
  // In simulation mode L and L_adj measure the returned simulated path, not M0.
  const auto perf = performances(boot_y, out.path, 3);
  EXPECT_EQ(out.L, perf.at("L"));
  EXPECT_EQ(out.L_adj, perf.at("L_adj"));

  // A second call gives identical draws, so the generator starts from the same seed on every call.
  const boot_run again = bootstrap(40, P);
  expect_same(again.out.pred, out.pred);
  expect_same(again.out.path, out.path);
}

TEST(SarimaxPred, DifferencedIntervalsAreQuantilesOfEachPathRebuiltIntoLevels) {
  // The levels before differencing, missing where boot_y is, so a path rebuilds itself
  // through the gap at rows 6 to 8 and after row 3.
  const arma::vec y0 = {10, 14, 17.5, nan, 25, 29, nan, nan, nan, 40, 45.5, 52.5};
  const arma::vec P = {0.1, 0.5, 0.9};
  for (std::uint32_t d : {1u, 2u}) {
    SCOPED_TRACE(d);
    arma::mat data = boot_data;
    const arma::vec M0 = point_forecasts(data, boot_spec).path;
    const level_rebuild levels{&y0, d};
    const str_out_sarimax out = sarimax_pred(&data, true, M0, P, 40, false, true, boot_spec, &levels);
    const arma::mat S = replay(M0, 40);
    arma::mat L(40, 12, arma::fill::value(nan));
    for (arma::uword s = 0; s < 40; ++s) {
      const auto level = [&](arma::uword t) { return std::isfinite(y0[t]) ? y0[t] : L(s, t); };
      for (arma::uword t = d; t < 12; ++t) {
        // Undoes a difference of order d on each path. For d = 1 the level is level(t-1) + S. For
        // d = 2 it is 2 level(t-1) - level(t-2) + S. A missing level reads this path's rebuilt
        // value.
        L(s, t) = d == 1 ? level(t - 1) + S(s, t) : 2 * level(t - 1) - level(t - 2) + S(s, t);
      }
    }
    expect_same(out.pred.col(1), M0);
    for (arma::uword t = 0; t < 12; ++t) {
      SCOPED_TRACE(t);
      // A row gets intervals only where every path's level is finite. A NaN from rows 0, 1, 3 or 4
      // spreads to every later rebuilt level that depends on it.
      if (!L.col(t).is_finite()) {
        for (arma::uword c = 2; c < 5; ++c) EXPECT_TRUE(std::isnan(out.pred(t, c)));
        continue;
      }
      const arma::vec want = arma::quantile(L.col(t), P);
      // A tolerance replaces exact equality, since the levels may be rebuilt with other
      // arithmetic.
      for (arma::uword i = 0; i < 3; ++i) EXPECT_NEAR(out.pred(t, 2 + i), want[i], 1e-9);
    }
  }
}

TEST(SarimaxPred, QuantileLevelsAtTheEndsAndRowsWithoutForecast) {
  struct Case {
    const char* what;
    std::uint32_t nsim;
    arma::vec P;
    arma::vec no_forecast;  // what the rows without forecast get
  };
  const Case cases[] = {
      {"levels within 0.5/nsim of the ends", 40, {0.005, 0.5, 0.995}, {inf, nan, -inf}},
      {"levels outside [0, 1]", 40, {-0.1, 1.1}, {-inf, inf}},
      // Where floor(nsim p + 0.5) reaches 0 or nsim, Armadillo's rule steps off the values.
      {"levels on 0.5/nsim and 1 - 0.5/nsim", 10, {0.05, 0.95}, {nan, nan}},
      {"one simulation", 1, {0.5}, {nan}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const boot_run run = bootstrap(c.nsim, c.P);
    const arma::mat S = replay(run.M0, c.nsim);
    ASSERT_EQ(run.out.pred.n_cols, 2 + c.P.n_elem);
    for (arma::uword t = 0; t < 12; ++t) {
      if (arma::any(boot_no_forecast == t)) {
        expect_same(run.out.pred.row(t).tail(c.P.n_elem), c.no_forecast.t());
        continue;
      }
      for (arma::uword i = 0; i < c.P.n_elem; ++i) {
        const double p = c.P[i];
        // Levels below 0 or above 1 give -inf or inf. Levels within 0.5/nsim of an end give the
        // min or max. For example, with nsim 40 the bound is 0.0125, so 0.005 gives the min.
        const double want = p < 0 ? -inf
                            : p > 1 ? inf
                            : p <= 0.5 / c.nsim ? S.col(t).min()
                            : p >= 1 - 0.5 / c.nsim ? S.col(t).max()
                                                    : arma::vec(arma::quantile(S.col(t), arma::vec{p}))[0];
        EXPECT_EQ(run.out.pred(t, 2 + i), want) << "row " << t << ", level " << p;
      }
    }
  }
}

TEST(SarimaxPred, NoSimulationLeavesTwoColumns) {
  // With nsim 0 no simulation runs: only the target and M remain, the path has 12 non-finite rows,
  // and both scores are NaN.
  const boot_run run = bootstrap(0, {0.1, 0.5, 0.9});
  ASSERT_EQ(run.out.pred.n_cols, 2u);
  expect_same(run.out.pred.col(0), boot_y);
  expect_same(run.out.pred.col(1), run.M0);
  EXPECT_EQ(run.out.path.n_rows, 12u);
  EXPECT_FALSE(run.out.path.is_finite());
  EXPECT_TRUE(std::isnan(run.out.L));
  EXPECT_TRUE(std::isnan(run.out.L_adj));
}

TEST(SarimaxPred, AGivenModelIsNotMeasured) {
  arma::mat data = boot_data;
  const str_out_sarimax point = point_forecasts(data, boot_spec, true, true);
  const str_out_sarimax sim = sarimax_pred(&data, true, point.path, {0.5}, 5, true, true, boot_spec);
  for (const str_out_sarimax* out : {&point, &sim}) {
    // With models given, both modes report 0 for L and L_adj instead of measuring.
    EXPECT_EQ(out->L, 0.0);
    EXPECT_EQ(out->L_adj, 0.0);
  }
  EXPECT_TRUE(arma::is_finite(point.path.rows(5, 11)));
}

TEST(SarimaxPred, EachSimulationPollsTheStopHook) {
  stop_switch_reset reset;
  arma::mat data = boot_data;
  const arma::vec M0 = point_forecasts(data, boot_spec).path;
  // Two polls pass and the third throws, so the call stops during the third of its five
  // simulations.
  set_stop_after(2);
  EXPECT_THROW(sarimax_pred(&data, true, M0, {0.5}, 5, false, true, boot_spec), interrupted_error);
  EXPECT_EQ(stop_polls(), 3);
}

TEST(SarimaxPred, ArmadilloRefusesWhatTheModelOrTheInputsCannotGive) {
  const arma::mat data = {{1, 1}, {2, 3}, {4, 2}, {3, 5}, {6, 4}, {5, 6}, {7, 5}, {8, 7}};
  const arma::vec M0 = {nan, nan, 2, 3, 4, 5, 6, 7};
  const model_spec good = make_spec({1}, {1}, {0.5, 0.5});
  model_spec four(1, 4);
  // Copies only the first four slots of a valid spec.
  for (arma::uword i = 0; i < 4; ++i) four(i) = good(i);
  struct Case {
    const char* what;
    model_spec spec;
    bool mode;
    arma::mat M;
    arma::vec P;
    arma::vec target;  // replaces column 0 when not empty
    std::string message;
  };
  const Case cases[] = {
      {"spec of four elements", four, false, {}, {}, {}, "field::operator(): index out of bounds"},
      {"fewer coefficients than lags", make_spec({}, {1, 2}, {0.5}), false, {}, {}, {},
       "Col::rows(): indices out of bounds or incorrectly used"},
      {"no coefficient for a lag", make_spec({}, {1}, {}), false, {}, {}, {},
       "Col::rows(): indices out of bounds or incorrectly used"},
      {"regressor coefficients not one per column", make_spec({1}, {1}, {0.5, 0.5, 0.5}), false, {},
       {}, {}, "as_scalar(): incompatible dimensions"},
      {"column beyond the data", make_spec({2}, {1}, {0.5, 0.5}), false, {}, {}, {},
       "Mat::elem(): index out of bounds"},
      {"M without columns", good, true, arma::mat(8, 0), {0.5}, {}, "Mat::col(): index out of bounds"},
      {"M of another row count", good, true, M0.head(7), {0.5}, {},
       "subtraction: incompatible matrix dimensions: 8x1 and 7x1"},
      {"no error to draw", good, true, arma::mat(8, 1, arma::fill::value(nan)), {0.5}, {},
       "Mat::operator(): index out of bounds"},
      {"NaN level", good, true, M0, {0.5, nan}, {}, "quantile(): detected NaN"},
      {"no row to measure", good, false, {}, {}, arma::vec(8, arma::fill::value(nan)),
       "mean(): object has no elements"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    arma::mat d = data;
    if (!c.target.is_empty()) d.col(0) = c.target;
    // Each case runs 3 simulations with no intercept and the models not given. The message text
    // must match Armadillo's exactly.
    expect_throw_what<std::logic_error>(
        [&] { sarimax_pred(&d, c.mode, c.M, c.P, 3, false, false, c.spec); }, c.message);
  }
}

TEST(SarimaxPred, AnAbsurdNumberOfSimulationsIsNamed) {
  arma::mat data = boot_data;
  try {
    // 4294967295 is the largest std::uint32_t. The call must throw std::length_error, not try to
    // allocate for that many simulations.
    sarimax_pred(&data, true, boot_y, {0.5}, 4294967295u, true, true, boot_spec);
    ADD_FAILURE() << "no exception";
  } catch (const std::length_error& e) {
    // rfind with position 0 checks that the message starts with this text, whatever amount it
    // names after it.
    EXPECT_EQ(std::string(e.what()).rfind("nsim 4294967295 (simulated forecasts of 12 rows) asks for ", 0), 0u)
        << e.what();
  }
}

}  // namespace
