/*
 * Replaces printA for tests: each line joins a function-local static list, which
 * take_console_lines hands over and empties.
 */
#include "support/console_capture.h"

#include "util/console.h"

namespace {
std::vector<std::string>& lines() {
  static std::vector<std::string> captured;
  return captured;
}
}  // namespace

void printA(std::string text) { lines().push_back(std::move(text)); }

std::vector<std::string> take_console_lines() {
  std::vector<std::string> out;
  out.swap(lines());
  return out;
}
