// Plain delimited text files: the helpers that the table class and the file readers share.
// Only the table class and the text helpers use them; no entry point reaches them.
#ifndef QUORVEX_UTIL_FILES_H
#define QUORVEX_UTIL_FILES_H

#include <cstdint>
#include <string>

/// The number of lines of `file`: each line feed ends one, and a last line without one
/// counts too. 0 for an empty file or one that cannot be opened.
std::uint32_t get_lines_num(std::string file);

#endif
