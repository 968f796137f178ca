// Plain delimited text files: the helpers that the table class and the file readers share.
#ifndef QUORVEX_UTIL_FILES_H
#define QUORVEX_UTIL_FILES_H

#include <cstdint>
#include <string>

/// The number of lines of `file`: each line feed ends one, and a last line without one
/// counts too. 0 for an empty file or one that cannot be opened.
std::uint32_t get_lines_num(std::string file);

/// Why a file could not be opened, from the system's error number, in the words of R's
/// file() ("no such file or folder", "no permission to read it", "it is a folder").
std::string open_error_text(int err);

/// Why `file` cannot be opened for reading: it is tried once more and its error number
/// told by open_error_text.
std::string why_not_opened(const std::string& file);

#endif
