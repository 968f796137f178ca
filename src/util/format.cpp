/*
 * Implements the console helpers. console_stream feeds line_buffer, which gathers characters until
 * a newline and then hands the finished line to printA; text after the last newline waits until
 * another newline arrives. The number formats build strings for progress lines.
 */
#include "util/console.h"

#include <cmath>
#include <cstdio>
#include <ostream>
#include <stdexcept>
#include <streambuf>

namespace {

// No put area: every character comes to overflow, so a line is complete at its newline.
class line_buffer : public std::streambuf {
 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    if (traits_type::to_char_type(c) == '\n') {
      printA(line_);
      line_.clear();
    } else {
      line_.push_back(traits_type::to_char_type(c));
    }
    return c;
  }

 private:
  std::string line_;
};

}  // namespace

std::ostream& console_stream() {
  // These function-local statics are built on the first call and shared afterwards, so every
  // caller writes to the same pending line.
  static line_buffer buffer;
  static std::ostream stream(&buffer);
  return stream;
}

std::string thousandSeparator(std::uint32_t n) {
  const std::string digits = std::to_string(n);
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  const std::size_t len = digits.size();
  for (std::size_t i = 0; i < len; ++i) {
    out.push_back(digits[i]);
    const std::size_t left = len - 1 - i;
    if (left > 0 && left % 3 == 0) out.push_back(',');
  }
  return out;
}

std::string f_print_perc(double x) {
  const double p = std::floor(10000.0 * x) / 100.0;
  char buf[512];  // "%f" of the largest double needs 316 characters
  std::snprintf(buf, sizeof buf, "%f", p);
  std::string s(buf);
  // Example: x = 0.12345 gives p = 12.34, "%f" writes "12.340000", and x >= 0.1 keeps 5
  // characters, "12.34"; x = 0.5 gives "50.00".
  std::size_t keep = 4;
  if (x >= 1) keep = 6;
  else if (x >= 0.1) keep = 5;
  if (s.size() > keep) s.resize(keep);
  return s;
}

std::string percent_text(double x) { return std::isnan(x) ? "NaN" : f_print_perc(x); }

void xit() {
  const char* msg = "execution intentionally interrupted";
  printA(msg);
  throw std::runtime_error(msg);
}
