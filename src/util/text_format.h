// Numbers as text: in the forms the output files use, and as error messages quote them.
#ifndef QUORVEX_UTIL_TEXT_FORMAT_H
#define QUORVEX_UTIL_TEXT_FORMAT_H

#include <cstdint>
#include <string>

/// Appends x as the C library's "%f" does in the "C" locale (six decimals, "." point).
void append_fixed(std::string& out, double x);

/// Appends n as a plain decimal.
void append_count(std::string& out, std::uint64_t n);

/// x as an error message quotes it: at most 15 significant digits ("%.15g"), and NaN, Inf
/// or -Inf spelled as R spells them.
std::string number_text(double x);

#endif
