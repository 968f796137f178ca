/*
 * Counts lines and puts into words why a file could not be opened. why_not_opened repeats the open
 * with fopen so that errno can be read, and hands that number to open_error_text.
 */
#include "util/files.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <system_error>

std::uint32_t get_lines_num(std::string file) {
  std::ifstream in(file);
  std::uint32_t n = 0;
  std::string line;
  while (std::getline(in, line)) ++n;
  return n;
}

std::string open_error_text(int err) {
  switch (err) {
    case ENOENT: return "no such file or folder";
    case EACCES:
    case EPERM: return "no permission to read it";
    case EISDIR: return "it is a folder";
    case ENOTDIR: return "a part of its name before a '/' is a file, not a folder";
    case 0: return "the reason is not known";
    default: break;
  }
  // Any other number takes the system's message with its first letter lowered, so that it reads
  // like the fixed texts above.
  std::string text = std::generic_category().message(err);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

std::string why_not_opened(const std::string& file) {
  // The stream that failed keeps no error number of its own.
  errno = 0;
  std::FILE* f = std::fopen(file.c_str(), "rb");
  const int err = errno;
  if (f) {
    std::fclose(f);
    return "it could not be opened as a stream";
  }
  return open_error_text(err);
}
