// Numbers as text: in the forms the output files use, and as error messages quote them.
#ifndef QUORVEX_UTIL_TEXT_FORMAT_H
#define QUORVEX_UTIL_TEXT_FORMAT_H

#include <cstdint>
#include <string>
#include <vector>

/// Appends x as the C library's "%f" does in the "C" locale (six decimals, "." point).
void append_fixed(std::string& out, double x);

/// Appends n as a plain decimal.
void append_count(std::string& out, std::uint64_t n);

/// x as an error message quotes it: the shortest text that reads back as the same double
/// (so 1 + 1e-15 is not shown as 1), in "%.15g" notation when 15 digits or fewer do; NaN,
/// Inf and -Inf spelled as R spells them.
std::string number_text(double x);

/// 1-based positions as a message lists them: "2 and 4", "1, 3 and 5".
std::string positions_text(const std::vector<std::size_t>& positions);

#endif
