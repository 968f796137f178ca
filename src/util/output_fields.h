// Output files hold their fields without quoting: a text written into one must hold
// neither the column separator's character nor a line break, or it reads back as more
// fields or rows than were written.
#ifndef QUORVEX_UTIL_OUTPUT_FIELDS_H
#define QUORVEX_UTIL_OUTPUT_FIELDS_H

#include <string>
#include <string_view>
#include <vector>

/// Whether `text` holds `sep` (none when `sep` is NUL), "\n" or "\r".
inline bool breaks_output_field(std::string_view text, char sep) {
  for (const char c : text) {
    if (c == '\n' || c == '\r' || (c == sep && sep != '\0')) return true;
  }
  return false;
}

/// Throws std::invalid_argument when `text`, a `kind` of text ("channel", "path") to be
/// written to `out_file`, holds the first character of `col_sep`, "\n" or "\r". The
/// message names the text (control characters escaped), `origin` (put after it as
/// given, such as " (column 'path' row 3)"), the file and the character, and says what
/// to change: col_sep for the separator, the texts for a line break.
void check_output_field(std::string_view text, const char* kind, const std::string& origin,
                        const std::string& col_sep, const std::string& out_file);

/// check_output_field on every channel name, before a channel totals file is opened.
void check_output_channels(const std::vector<std::string>& channels, const std::string& col_sep,
                           const std::string& out_file);

#endif
