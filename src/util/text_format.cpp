#include "util/text_format.h"

#include <charconv>
#include <cmath>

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
  // The digits of the shortest text that reads back as x; at least 15 so that the notation
  // ("%g": plain up to 15 digits before the point) stays that of numbers people type.
  char text[64];
  const auto shortest = std::to_chars(text, text + sizeof text, x, std::chars_format::scientific);
  int digits = 0;
  for (const char* c = text; c != shortest.ptr && *c != 'e'; ++c) digits += *c >= '0' && *c <= '9';
  const int precision = digits > 15 ? digits : 15;
  const auto res = std::to_chars(text, text + sizeof text, x, std::chars_format::general, precision);
  return std::string(text, res.ptr);
}

std::string positions_text(const std::vector<std::size_t>& positions) {
  std::string out;
  for (std::size_t i = 0; i < positions.size(); ++i) {
    if (i > 0) out += i + 1 == positions.size() ? " and " : ", ";
    out += std::to_string(positions[i]);
  }
  return out;
}
