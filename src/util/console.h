// Console output and the number formats of progress lines. No entry point calls xit.
#ifndef QUORVEX_UTIL_CONSOLE_H
#define QUORVEX_UTIL_CONSOLE_H

#include <cstdint>
#include <iosfwd>
#include <string>

/// Writes `text` and a newline to the console and flushes it. Defined once per build:
/// bridge/console_r.cpp for R, a capturing version for the C++ tests. Main thread only.
void printA(std::string text);

/// A stream that hands every line written to it, without its newline, to printA.
/// Armadillo writes its warnings here (util/arma_config.h). Main thread only.
std::ostream& console_stream();

/// Decimal digits of n with "," between groups of three ("1,234,567").
std::string thousandSeparator(std::uint32_t n);

/// Fraction x as a percentage with two decimals and no "%" sign: "%f" of
/// floor(10000 x) / 100, cut to 6 characters when x >= 1, 5 when 0.1 <= x < 1, else 4.
std::string f_print_perc(double x);

/// f_print_perc(x), or "NaN" when x is not a number (a rate of nothing over nothing).
std::string percent_text(double x);

/// Debugging stop: prints "execution intentionally interrupted" and throws
/// std::runtime_error with the same text, which the entry frame reports to R.
[[noreturn]] void xit();

#endif
