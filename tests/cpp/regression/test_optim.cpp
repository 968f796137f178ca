/*
 * Tests the differential-evolution routine de_impl and its helpers in optim: the bound codes, the
 * transforms into and out of an unbounded space, and error_reporting. A Recorder, reached through
 * the objective's data pointer, logs every vector evaluated and its value. This lets the tests
 * count evaluations per generation, see which proposals replaced members, and compare the returned
 * point with the first best one. The tests expect the random draws to come from the C runtime's
 * rand, so each run that must repeat is reseeded with std::srand first. Settings built with small
 * keep runs short, and a scoped guard resets the stop switch.
 */
#include "regression/optim.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/expect_throw.h"
#include "support/stop_switch.h"
#include "util/stop.h"

namespace {

using optim::algo_settings_t;
using optim::internal::de_impl;
using codes_t = arma::Col<unsigned long long>;
const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();
// The spacing of doubles at 1; the tests expect the bound transforms to shift results by small
// multiples of it.
constexpr double eps = 2.220446049250313e-16;

// An objective that keeps every vector it is asked about, reached through the data pointer.
struct Recorder {
  // Receives the vector and the count of earlier calls, so an objective can score by call number.
  std::function<double(const arma::vec&, std::size_t)> value;  // (x, number of the call)
  std::vector<arma::vec> xs{};
  std::vector<double> values{};
  // Set once any call gets a non-null gradient pointer; the test expects the search never to pass
  // one.
  bool gradient_passed = false;
};

// Fits the objective signature de_impl takes. It records x and its value in call order, so index k
// of xs and of values is the k-th evaluation.
double recorded(const arma::vec& x, arma::vec* grad, void* data) {
  auto* rec = static_cast<Recorder*>(data);
  if (grad != nullptr) rec->gradient_passed = true;
  const double v = rec->value(x, rec->xs.size());
  rec->xs.push_back(x);
  rec->values.push_back(v);
  return v;
}

// Builds a settings record with every default kept except the population size and the generation
// count.
algo_settings_t small(std::uint64_t population, std::uint64_t generations) {
  algo_settings_t s;
  s.population = population;
  s.generations = generations;
  return s;
}

double constant(const arma::vec&, std::size_t) { return 0.0; }

// Uses exact equality, size included, since runs from the same seed must repeat bit for bit.
bool same(const arma::vec& a, const arma::vec& b) {
  return a.n_elem == b.n_elem && arma::all(a == b);
}

// Coarse, so that many vectors tie at the lowest value.
double coarse(const arma::vec& x, std::size_t) {
  // Each unit of the floor spans 0.1 of summed distance from (1, -2), so whole regions share a
  // value and the tie rule decides which vector wins.
  return std::floor(10 * std::abs(x[0] - 1) + 10 * std::abs(x[1] + 2));
}

// Without a settings record the evaluation count shows 200 members over 1001 generations: 200 * (1
// + 1001) = 200400, the first 200 being the initial population.
TEST(DifferentialEvolution, DefaultsRun1001GenerationsAndKeepTheFirstBestVector) {
  std::srand(11);
  Recorder rec{coarse};
  arma::vec x = {0.3, -1.4};
  de_impl(x, recorded, &rec, nullptr);
  ASSERT_EQ(rec.xs.size(), 200400u);
  EXPECT_FALSE(rec.gradient_passed);
  // Ties keep the earlier generation and, within one, the lower member.
  std::size_t first_best = 0;
  // Strict less-than keeps the earliest index among equal values, which is the vector the search
  // is expected to return.
  for (std::size_t k = 1; k < rec.values.size(); ++k) {
    if (rec.values[k] < rec.values[first_best]) first_best = k;
  }
  // The best value must come from a proposal made after the 200 initial members, so the tie rule
  // is checked inside the generations and not only at the start.
  EXPECT_GT(first_best, 200u);
  EXPECT_TRUE(same(x, rec.xs[first_best]));

  // A record holding the defaults runs the same search, and is told how it went.
  std::srand(11);
  algo_settings_t settings;
  Recorder again{coarse};
  arma::vec y = {0.3, -1.4};
  // From the same seed, a run with a default settings record must end at the same point and add
  // one evaluation of the result for best_value.
  de_impl(y, recorded, &again, &settings);
  EXPECT_TRUE(same(y, x));
  EXPECT_EQ(again.xs.size(), 200401u);  // and once more for best_value
  EXPECT_EQ(settings.iterations_done, 1001u);
  EXPECT_EQ(settings.final_change, 2e-8);  // never recomputed
  EXPECT_EQ(settings.best_value, rec.values[first_best]);
}

// With this project's Armadillo configuration randu and randi take their numbers from the
// C runtime's rand rather than from an engine of Armadillo's own.
TEST(DifferentialEvolution, DrawsFollowTheCRuntimeGenerator) {
  // Expects randu to be rand() / RAND_MAX and randi to scale rand() into 0..9, clamped at 9. A
  // vector randu is expected to seed a 64-bit Mersenne Twister with one rand() and draw from that
  // engine.
  std::srand(5);
  const double u = arma::randu<double>();
  const arma::uvec i = arma::randi<arma::uvec>(1, arma::distr_param(0, 9));
  const arma::vec us = arma::randu<arma::vec>(3);
  std::srand(5);
  EXPECT_EQ(u, double(std::rand()) * (1.0 / double(RAND_MAX)));
  EXPECT_EQ(i[0], arma::uword(std::min(9, int(double(std::rand()) * (10.0 / RAND_MAX)))));
  std::mt19937_64 engine(std::rand());
  std::uniform_real_distribution<double> uniform;
  for (arma::uword k = 0; k < 3; ++k) EXPECT_EQ(us[k], uniform(engine)) << k;

  // So a run is fixed by the generator's seed.
  const auto run = [](unsigned seed) {
    std::srand(seed);
    algo_settings_t s = small(8, 5);
    Recorder rec{coarse};
    arma::vec x = {0.0, 0.0};
    de_impl(x, recorded, &rec, &s);
    return rec.xs;
  };
  const auto a = run(21), b = run(21), c = run(22);
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t k = 0; k < a.size(); ++k) EXPECT_TRUE(same(a[k], b[k])) << k;
  EXPECT_FALSE(same(a[0], c[0]));
}

// One generation of four members: the population afterwards shows which proposals won.
TEST(DifferentialEvolution, AProposalReplacesItsMemberUnlessItScoresWorse) {
  // Generations 0 still runs one generation. Each case therefore sees 4 initial evaluations at
  // calls 0 to 3 and 4 proposals at calls 4 to 7, with proposal 4 + i made for member i.
  struct Case {
    const char* what;
    double (*value)(const arma::vec&, std::size_t);
    bool replaced;
  };
  // Scoring by the call number makes every proposal worse than its member, and scoring by its
  // negative makes every proposal better.
  const Case cases[] = {
      {"ties", constant, true},
      {"non-finite values count as +infinity, and tie", [](const arma::vec&, std::size_t) { return nan; }, true},
      {"worse", [](const arma::vec&, std::size_t call) { return double(call); }, false},
      {"better", [](const arma::vec&, std::size_t call) { return -double(call); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::srand(3);
    algo_settings_t s = small(4, 0);
    // Makes the final population available, so it can be compared row by row with the recorded
    // vectors.
    s.keep_population = true;
    Recorder rec{c.value};
    arma::vec x = {1.0, 2.0};
    de_impl(x, recorded, &rec, &s);
    ASSERT_EQ(rec.xs.size(), 9u);  // 4 initial, 4 proposals, best_value
    ASSERT_EQ(s.final_population.n_rows, 4u);
    for (arma::uword i = 0; i < 4; ++i) {
      const arma::vec row = s.final_population.row(i).t();
      EXPECT_TRUE(same(row, rec.xs[c.replaced ? 4 + i : i])) << i;
    }
  }
}

// Each case starts from 4 members and generations 20, which the expected counts show allows at
// most 21 generations.
TEST(DifferentialEvolution, GenerationsRunUntilTheChangeIsWithinTolerance) {
  const std::uint64_t max64 = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    const char* what;
    std::function<void(algo_settings_t&)> set;
    double (*value)(const arma::vec&, std::size_t);
    std::uint64_t generations_run;
  };
  // Calls 0 to 3 score -1 to -4 and the first generation's proposals score -5 to -8. From call 8
  // on, 0 beats nothing, so the check after the second generation sees no change and the run stops
  // at 2.
  const auto improves_once = [](const arma::vec&, std::size_t call) {
    return call < 8 ? -double(call + 1) : 0.0;  // the first generation improves, no other
  };
  const auto non_finite = [](const arma::vec&, std::size_t) { return nan; };
  // A constant objective gives a zero change at every check, so the first check ends the run:
  // after generation 1, or after 3 with check_interval 3. A tolerance of 0, below 0 or NaN runs no
  // generation at all.
  const Case cases[] = {
      {"checked every generation", [](algo_settings_t& s) { s.check_interval = 1; }, constant, 1},
      {"first improvement only", [](algo_settings_t& s) { s.check_interval = 1; }, improves_once, 2},
      {"checked every third", [](algo_settings_t& s) { s.check_interval = 3; }, constant, 3},
      // inf - inf is NaN, which is not within any tolerance.
      {"change NaN", [](algo_settings_t& s) { s.check_interval = 1; }, non_finite, 21},
      {"check_interval 0 never checks", [](algo_settings_t& s) { s.check_interval = 0; }, constant, 21},
      {"default check_interval", [](algo_settings_t&) {}, constant, 21},
      {"tolerance 0", [](algo_settings_t& s) { s.rel_change_tol = 0; }, constant, 0},
      {"negative tolerance", [](algo_settings_t& s) { s.rel_change_tol = -1; }, constant, 0},
      {"NaN tolerance", [](algo_settings_t& s) { s.rel_change_tol = nan; }, constant, 0},
      {"generations 0", [](algo_settings_t& s) { s.generations = 0; }, constant, 1},
      {"generations + 1 overflows", [](algo_settings_t& s) { s.generations = max64; }, constant, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    algo_settings_t s = small(4, 20);
    c.set(s);
    Recorder rec{c.value};
    arma::vec x = {0.0, 0.0};
    de_impl(x, recorded, &rec, &s);
    EXPECT_EQ(s.iterations_done, c.generations_run);
    // Counts 4 evaluations per generation, 4 for the initial population and 1 for best_value, e.g.
    // 4 * (1 + 21) + 1 = 89 when no check ends the run.
    EXPECT_EQ(rec.xs.size(), 4 * (1 + c.generations_run) + 1);
  }
}

TEST(DifferentialEvolution, BoundedSearchStaysInsideTheBox) {
  std::srand(8);
  algo_settings_t s = small(20, 300);
  s.use_bounds = true;
  // The first two coordinates are bounded on both sides; the third has only an upper bound, since
  // its lower bound is -inf.
  s.lower = {0.0, 0.0, -inf};
  s.upper = {1.0, 1.0, 0.5};
  s.keep_population = true;
  // The unbounded minimum (2, -1, 3) lies outside: the bounded one is at (1, 0, 0.5).
  Recorder rec{[](const arma::vec& x, std::size_t) {
    return std::pow(x[0] - 2, 2) + std::pow(x[1] + 1, 2) + std::pow(x[2] - 3, 2);
  }};
  arma::vec x = {0.5, 0.5, 0.0};
  de_impl(x, recorded, &rec, &s);
  // The first population is drawn around the start, untransformed, so it could leave the
  // box; the proposals cannot, but for the epsilon by which the transforms widen a bound.
  const auto inside = [&](const arma::vec& v) {
    // Allows 4 eps beyond each bound for the widening the transforms add; an infinite bound is
    // unaffected by the slack.
    return arma::all(v >= s.lower - 4 * eps) && arma::all(v <= s.upper + 4 * eps);
  };
  // Starts at 20 to skip the initial population of 20.
  for (std::size_t k = 20; k < rec.xs.size(); ++k) ASSERT_TRUE(inside(rec.xs[k])) << k;
  EXPECT_NEAR(x[0], 1.0, 1e-6);
  EXPECT_NEAR(x[1], 0.0, 1e-6);
  EXPECT_NEAR(x[2], 0.5, 1e-6);
  for (arma::uword i = 0; i < 20; ++i) {
    const arma::vec row = s.final_population.row(i).t();
    EXPECT_TRUE(inside(row)) << i;
  }
}

TEST(DifferentialEvolution, StopsWhenAskedAtTheStartOfAGeneration) {
  // Restores the stop switch when the test ends, so its settings do not carry into other tests.
  stop_switch_reset reset;
  algo_settings_t s = small(4, 9);
  Recorder rec{constant};
  arma::vec x = {0.0};
  set_stop_after(-1);
  // With set_stop_after(-1) the run completes: generations 9 means 10 generations, and the switch
  // is polled once for each.
  de_impl(x, recorded, &rec, &s);
  EXPECT_EQ(stop_polls(), 10);

  rec.xs.clear();
  set_stop_after(3);
  EXPECT_THROW(de_impl(x, recorded, &rec, &s), interrupted_error);
  // The stop comes at the start of a generation, so the recorded evaluations are the initial 4
  // plus three full generations of 4, with none from the interrupted one.
  EXPECT_EQ(rec.xs.size(), 4 + 3 * 4u);
}

TEST(DifferentialEvolution, TraceLevelsAddToTheGenerationLines) {
  algo_settings_t s = small(4, 1);
  Recorder rec{constant};
  arma::vec x = {0.0};
  testing::internal::CaptureStdout();
  de_impl(x, recorded, &rec, &s);
  // The default trace level prints nothing.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

  s.trace_level = 1;
  testing::internal::CaptureStdout();
  de_impl(x, recorded, &rec, &s);
  // Level 1 prints one block per generation, and generations 1 means two generations. Both blocks
  // show 2e-08, the same value the first test finds left in final_change.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\n  - Iteration:        1\n    rel_objfn_change: 2e-08\n"
            "\n  - Iteration:        2\n    rel_objfn_change: 2e-08\n");

  s.trace_level = 3;
  testing::internal::CaptureStdout();
  de_impl(x, recorded, &rec, &s);
  const std::string out = testing::internal::GetCapturedStdout();
  // Level 3 adds best-value and vector output. Only these fragments are checked, because the
  // vectors' layout comes from Armadillo's printing.
  for (const char* part : {"    Current lowest objective function value achieved: 0\n",
                           "    Stored lowest objective function value achieved:  0\n",
                           "    Current best values:\n", "\n    X:\n"}) {
    EXPECT_NE(out.find(part), std::string::npos) << part;
  }
}

TEST(DifferentialEvolution, FailuresOfTheSettingsAndTheObjective) {
  arma::vec x = {0.0, 0.0};
  Recorder rec{constant};
  // Population 0 fails inside Armadillo's min on an empty object. Populations 1 and 3 are refused
  // with invalid_argument, and 4 is the smallest size this test accepts.
  algo_settings_t none = small(0, 5);
  expect_throw_what<std::logic_error>([&] { de_impl(x, recorded, &rec, &none); },
                                      "Mat::min(): object has no elements");
  for (std::uint64_t population : {1u, 3u}) {
    algo_settings_t few = small(population, 5);
    EXPECT_THROW(de_impl(x, recorded, &rec, &few), std::invalid_argument) << population;
  }
  algo_settings_t four = small(4, 5);
  EXPECT_NO_THROW(de_impl(x, recorded, &rec, &four));

  // An empty start vector fails in randi with the message shown.
  arma::vec empty;
  expect_throw_what<std::logic_error>(
      [&] { de_impl(empty, recorded, &rec, &four); },
      "randi(): incorrect distribution parameters; a must be less than b");
  // A default-constructed objective_t throws bad_function_call when the search calls it.
  EXPECT_THROW(de_impl(x, optim::objective_t(), nullptr, &four), std::bad_function_call);

  algo_settings_t short_bounds = small(4, 5);
  short_bounds.use_bounds = true;
  short_bounds.lower = {0.0};
  short_bounds.upper = {1.0};
  // Bound vectors shorter than x make the search throw out_of_range.
  EXPECT_THROW(de_impl(x, recorded, &rec, &short_bounds), std::out_of_range);
}

// Codes by which bounds are finite: 1 neither, 2 lower only, 3 upper only, 4 both. A NaN bound
// counts as not finite. With use_bounds false every code is 1, whatever the vectors hold, even
// empty ones. A size beyond the bound vectors throws.
TEST(BoundsType, CodesByWhichBoundsAreFinite) {
  const arma::vec lower = {0.0, -inf, 0.0, -inf, nan};
  const arma::vec upper = {1.0, 1.0, inf, inf, 1.0};
  EXPECT_TRUE(arma::all(optim::determine_bounds_type(false, 5, lower, upper) == 1));
  EXPECT_TRUE(arma::all(optim::determine_bounds_type(false, 3, {}, {}) == 1));
  const codes_t codes = optim::determine_bounds_type(true, 5, lower, upper);
  EXPECT_TRUE(arma::all(codes == codes_t({4, 3, 2, 1, 3})));
  expect_throw_what<std::out_of_range>(
      [&] { optim::determine_bounds_type(true, 6, lower, upper); },
      "Mat::operator(): index out of bounds");
}

TEST(BoundsTransform, RoundTrips) {
  const arma::vec lower(4, arma::fill::value(-1.0));
  const arma::vec upper(4, arma::fill::value(3.0));
  const codes_t codes = {1, 2, 3, 4};
  // Tests values near both bounds and inside. Code 1 returns v exactly, codes 2 and 3 come back 2
  // eps away from their single bound, and code 4 returns v to 1e-14.
  for (const double v : {-0.999, 0.25, 1.0, 2.999}) {
    SCOPED_TRACE(v);
    const arma::vec x(4, arma::fill::value(v));
    const arma::vec back = optim::inv_transform(optim::transform(x, codes, lower, upper),
                                                codes, lower, upper);
    EXPECT_EQ(back[0], v);
    EXPECT_NEAR(back[1], v + 2 * eps, 1e-14);
    EXPECT_NEAR(back[2], v - 2 * eps, 1e-14);
    EXPECT_NEAR(back[3], v, 1e-14);
  }
  // At a one-sided bound nothing but the shift is left, away from the bound.
  const codes_t one_sided = {2, 3};
  const arma::vec zeros(2, arma::fill::zeros);
  // With the bound at 0 and x lying on it, the round trip yields +2 eps under a lower bound and -2
  // eps under an upper one, both to 1e-30.
  const arma::vec back = optim::inv_transform(optim::transform(zeros, one_sided, zeros, zeros),
                                              one_sided, zeros, zeros);
  EXPECT_NEAR(back[0], 2 * eps, 1e-30);
  EXPECT_NEAR(back[1], -2 * eps, 1e-30);
}

TEST(BoundsTransform, InverseOfNonFiniteValues) {
  struct Case {
    unsigned long long code;
    double z, want;
  };
  const double lo = -2.0, hi = 6.0;
  // Non-finite inputs map to a bound offset by eps. For code 4, NaN and 0 give the midpoint 2 of
  // (-2, 6), while 800 and -800 give hi - eps and lo - eps.
  const Case cases[] = {
      {1, inf, inf},          {1, -inf, -inf},        {2, inf, lo + eps},
      {2, -inf, lo + eps},    {2, nan, lo + eps},     {3, inf, hi - eps},
      {3, -inf, hi - eps},    {3, nan, hi - eps},     {4, nan, 2.0},
      {4, -inf, lo + eps},    {4, inf, hi - eps},     {4, 800.0, hi - eps},  // exp overflows
      {4, -800.0, lo - eps},  {4, 0.0, 2.0},
  };
  for (const Case& c : cases) {
    const arma::vec out = optim::inv_transform({c.z}, {c.code}, {lo}, {hi});
    EXPECT_EQ(out[0], c.want) << c.code << " " << c.z;
  }
  // Code 1 passes NaN through, which EXPECT_EQ cannot compare, so it is checked apart.
  EXPECT_TRUE(std::isnan(optim::inv_transform({nan}, {1}, {lo}, {hi})[0]));
}

TEST(ErrorReporting, SwitchDecidesWhatIsHandedBackAndPrinted) {
  const arma::vec best = {1.5, -2.0};
  std::ostringstream best_text;
  best_text << best << "\n";
  const std::string reached =
      "optim failure: iter_max reached before convergence could be achieved.\n";
  // Each case sets the switch, the iteration count and the final change against iter_max 10 and
  // tol 1e-8. Success needs iter <= 10 and change <= 1e-8, both met at exactly 10 and 1e-8.
  // Switches 0 and 1 always hand back best, and switch 1 prints the reason on failure. Switch 2
  // prints best on failure and leaves out untouched. An unknown switch reports failure and leaves
  // out alone.
  struct Case {
    int conv_failure_switch;
    std::uint64_t iter;
    double change;
    bool success, out_is_best;
    std::string printed;
  };
  // iter_max 10, tol 1e-8 throughout.
  const Case cases[] = {
      {0, 10, 1e-8, true, true, ""},
      {0, 11, 0.0, false, true, ""},
      {0, 5, 0.5, false, true, ""},
      {1, 3, 0.0, true, true, ""},
      {1, 5, 0.5, false, true,
       "optim failure: iter_max not reached but algorithm stopped.\n"
       "optim failure: returned best guess.\niterations: 5. error: 0.5\n"},
      {1, 11, 0.5, false, true, reached + "optim failure: returned best guess.\niterations: 11. error: 0.5\n"},
      {1, 10, 0.5, false, true, reached + "optim failure: returned best guess.\niterations: 10. error: 0.5\n"},
      {2, 3, 0.0, true, true, ""},
      {2, 11, 0.0, false, false,
       reached + "optim failure: best guess:\n" + best_text.str() + "iterations: 11. error: 0\n"},
      {7, 3, 0.0, false, false, "optim failure: unrecognized conv_failure_switch value.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.conv_failure_switch << " " << c.iter << " " << c.change);
    arma::vec out = {9.0};
    // Starts success at the opposite of the expected value, so the check proves the call wrote it.
    bool success = !c.success;
    Recorder rec{constant};
    testing::internal::CaptureStdout();
    optim::error_reporting(out, best, recorded, &rec, success, c.change, 1e-8, c.iter, 10,
                           c.conv_failure_switch, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
    EXPECT_EQ(success, c.success);
    EXPECT_TRUE(same(out, c.out_is_best ? best : arma::vec{9.0}));
    EXPECT_TRUE(rec.xs.empty());  // no settings record: nothing to evaluate for
  }
}

TEST(ErrorReporting, WritesTheOutcomeBackToTheSettings) {
  algo_settings_t s;
  Recorder rec{[](const arma::vec& x, std::size_t) { return x[0] * 10; }};
  arma::vec out;
  bool success = false;
  testing::internal::CaptureStdout();
  // Uses a settings record and unknown switch 7. best_value is the objective at best, 0.25 * 10 =
  // 2.5, costing the one recorded evaluation; the iteration count and the change are copied in.
  optim::error_reporting(out, {0.25}, recorded, &rec, success, 0.125, 1e-8, 42, 10, 7, &s);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(s.best_value, 2.5);
  EXPECT_EQ(s.iterations_done, 42u);
  EXPECT_EQ(s.final_change, 0.125);
  EXPECT_EQ(rec.xs.size(), 1u);
}

}  // namespace
