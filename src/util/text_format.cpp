#include "util/text_format.h"

#include <charconv>

// std::to_chars with a precision formats exactly as printf would in the "C" locale,
// and several times faster, which matters for files of millions of rows.
void append_fixed(std::string& out, double x) {
  char buf[400];  // the widest double in fixed notation needs 309 digits + 8
  const auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, 6);
  out.append(buf, res.ptr);
}

void append_count(std::string& out, std::uint64_t n) {
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, res.ptr);
}
