/*
 * Tests the text formatting helpers: thousands grouping, percentage texts cut to a width that
 * depends on magnitude, fixed-point output that must match printf "%f" character for character,
 * shortest round-trip number texts, plain decimal counts, and xit. Console output goes through the
 * console capture, so xit's printed line can be compared. Expected texts are exact, including nan,
 * inf and negative zero.
 */
#include "util/console.h"
#include "util/text_format.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/console_capture.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(ThousandSeparator, GroupsDigitsByThreeFromTheRight) {
  struct Case { std::uint32_t n; const char* out; };
  const Case cases[] = {
      {0, "0"},           {7, "7"},                {999, "999"},
      {1000, "1,000"},    {12345, "12,345"},       {123456, "123,456"},
      {1234567, "1,234,567"}, {1000000, "1,000,000"}, {4294967295u, "4,294,967,295"},
  };
  // Commas are inserted every three digits from the right, up to the largest 32-bit value.
  for (const Case& c : cases) EXPECT_EQ(thousandSeparator(c.n), c.out) << c.n;
}

TEST(FPrintPerc, FloorsThePercentageAndCutsByMagnitude) {
  struct Case { double x; const char* out; };
  const Case cases[] = {
      {0.1234, "12.34"}, {1.0, "100.00"}, {0.05, "5.00"},  {0.5, "50.00"},
      {0.0, "0.00"},     {12.5, "1250.0"}, {100.0, "10000."}, {1000.0, "100000"},
      // floor of the double product, not rounding: 10000 * 0.57 is just below 5700
      {0.57, "56.99"},   {0.58, "58.00"}, {0.99999, "99.99"},
      {0.1, "10.00"},    {0.099, "9.90"}, {0.001, "0.10"},  {0.00001, "0.00"},
      // below 0.1, negatives included, only four characters survive
      {-0.05, "-5.0"},   {-0.5, "-50."},  {-0.00001, "-0.0"}, {-0.0, "-0.0"},
      {kNaN, "nan"},     {kInf, "inf"},   {-kInf, "-inf"},  {DBL_MAX, "inf"},
      {-DBL_MAX, "-inf"},
  };
  // From the cases: shares below 0.1 keep four characters, shares below 1 keep five, and larger
  // ones keep six; 0.1234 floors to 1234 hundredths and shows as "12.34".
  for (const Case& c : cases) EXPECT_EQ(f_print_perc(c.x), c.out) << c.x;
}

// "%f" of a huge share runs to hundreds of digits before the cut.
TEST(FPrintPerc, HugeFractionsGiveSixDigits) {
  const std::string s = f_print_perc(1e300);
  EXPECT_EQ(s.size(), 6u);
  EXPECT_EQ(s.find_first_not_of("0123456789"), std::string::npos) << s;
}

TEST(AppendFixed, MatchesPrintfF) {
  const double values[] = {
      0.0, -0.0, 1.0, -1.0, 0.1, 0.75, 7.5, 2.5, -2.5, 123456.7890125,
      1.0 / 128, 3.0 / 128, -5.0 / 128,  // exact ties at the sixth decimal
      0.0000005, 0.0000015, 0.9999995, 1e-7, -1e-7,
      DBL_MIN, std::numeric_limits<double>::denorm_min(), 1e15, 1e22, 1e300,
      DBL_MAX, -DBL_MAX, kNaN, -kNaN, kInf, -kInf,
  };
  for (const double x : values) {
    // DBL_MAX under "%f" has 309 integer digits plus ".000000", which fits in 512 bytes.
    char expected[512];
    std::snprintf(expected, sizeof expected, "%f", x);
    std::string out = "x=";
    append_fixed(out, x);
    EXPECT_EQ(out, std::string("x=") + expected) << x;
  }
}

TEST(NumberText, ShowsTheDigitsThatReadBackAsTheSameDouble) {
  const struct {
    double x;
    const char* text;
  } cases[] = {
      {1 + 1e-15, "1.000000000000001"},  // %.15g would show 1
      {0.1 + 0.2, "0.30000000000000004"},
      {1 - 1e-16, "0.9999999999999999"},
      {4294967296.5, "4294967296.5"},
      // what 15 digits show exactly keeps the "%.15g" form
      {0.0, "0"}, {-0.0, "-0"}, {1.0, "1"}, {-4.0, "-4"}, {1.5, "1.5"}, {0.1, "0.1"},
      {100000.0, "100000"}, {4294967296.0, "4294967296"}, {1e15, "1e+15"},
      {1e-5, "1e-05"}, {0.0001, "0.0001"}, {1e308, "1e+308"}, {-1.25e-300, "-1.25e-300"},
      {DBL_MAX, "1.7976931348623157e+308"},
      {std::numeric_limits<double>::denorm_min(), "4.94065645841247e-324"},
      {kNaN, "NaN"}, {kInf, "Inf"}, {-kInf, "-Inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(number_text(c.x), c.text) << c.text;

  // Random bit patterns from a xorshift step are read as doubles; each finite one's text must read
  // back through strtod as the identical value.
  std::uint64_t bits = 0x9E3779B97F4A7C15u;
  for (int i = 0; i < 20000; ++i) {
    bits ^= bits << 13;
    bits ^= bits >> 7;
    bits ^= bits << 17;
    double x;
    std::memcpy(&x, &bits, sizeof x);
    if (!std::isfinite(x)) continue;
    const std::string text = number_text(x);
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), x) << text;
  }
}

TEST(AppendCount, AppendsPlainDecimal) {
  std::string out = ";";
  append_count(out, 0);
  append_count(out, 1234567);
  out += ';';
  append_count(out, std::numeric_limits<std::uint64_t>::max());
  // Counts are appended with no separator, so 0 followed by 1234567 reads ";01234567".
  EXPECT_EQ(out, ";01234567;18446744073709551615");
}

TEST(Xit, PrintsItsLineAndThrows) {
  // Clears earlier console lines, so only xit's line is compared.
  take_console_lines();
  try {
    xit();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "execution intentionally interrupted");
  }
  EXPECT_EQ(take_console_lines(), std::vector<std::string>{"execution intentionally interrupted"});
}

}  // namespace
