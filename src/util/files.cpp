#include "util/files.h"

#include <fstream>

std::uint32_t get_lines_num(std::string file) {
  std::ifstream in(file);
  std::uint32_t n = 0;
  std::string line;
  while (std::getline(in, line)) ++n;
  return n;
}
