// The benchmarks' printA: console lines of the engine go to standard output.
#include "util/console.h"

#include <cstdio>

void printA(std::string text) {
  std::puts(text.c_str());
  std::fflush(stdout);
}
