// Appending numbers to output-file lines in the forms the output files use.
#ifndef QUORVEX_UTIL_TEXT_FORMAT_H
#define QUORVEX_UTIL_TEXT_FORMAT_H

#include <cstdint>
#include <string>

/// Appends x as the C library's "%f" does in the "C" locale (six decimals, "." point).
void append_fixed(std::string& out, double x);

/// Appends n as a plain decimal.
void append_count(std::string& out, std::uint64_t n);

#endif
