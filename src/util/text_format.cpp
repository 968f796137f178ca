#include "util/text_format.h"

#include <charconv>
#include <cmath>
#include <cstdio>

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

std::string number_text(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "Inf" : "-Inf";
  char text[32];
  std::snprintf(text, sizeof text, "%.15g", x);
  return text;
}
