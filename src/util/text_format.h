// Appending numbers to output-file lines in the forms the output files use.
#ifndef QUORVEX_UTIL_TEXT_FORMAT_H
#define QUORVEX_UTIL_TEXT_FORMAT_H

#include <cstdint>
#include <string>

/// Appends x as the C library's "%f" does in the "C" locale (six decimals, "." point).
void append_fixed(std::string& out, double x);

/// Appends n as a plain decimal.
void append_count(std::string& out, std::uint64_t n);

/// Appends the fields every touchpoint row of an output file starts with, each followed
/// by `sep` but the last: path id, path name (when `path_name` is not null), channel,
/// channel position.
void append_touchpoint_fields(std::string& out, char sep, std::uint32_t path_id,
                              const std::string* path_name, const std::string& channel,
                              std::size_t position);

#endif
