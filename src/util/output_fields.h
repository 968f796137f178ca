// Output files hold their fields without quoting: a text written into one must hold
// neither the column separator's character nor a line break, or it reads back as more
// fields or rows than were written, nor a double quote, which read.csv takes for the start
// of a quoted field.
#ifndef QUORVEX_UTIL_OUTPUT_FIELDS_H
#define QUORVEX_UTIL_OUTPUT_FIELDS_H

#include <string>
#include <string_view>
#include <vector>

/// Whether `text` holds `sep` (none when `sep` is NUL), "\n", "\r" or '"'.
inline bool breaks_output_field(std::string_view text, char sep) {
  for (const char c : text) {
    if (c == '\n' || c == '\r' || c == '"' || (c == sep && sep != '\0')) return true;
  }
  return false;
}

/// Throws std::invalid_argument when `text`, a `kind` of text ("channel", "path") to be
/// written to `out_file`, holds the first character of `col_sep`, "\n", "\r" or '"'. The
/// message names the text (control characters escaped), `origin` (put after it as
/// given, such as " (column 'path' row 3)"), the file and the character, and says what
/// to change: col_sep for the separator, the texts for a line break or a double quote.
void check_output_field(std::string_view text, const char* kind, const std::string& origin,
                        const std::string& col_sep, const std::string& out_file);

/// Throws std::invalid_argument naming col_sep and `out_file`, and suggesting ",", ";" or a
/// tab, when `out_file` is not "" and the first character of `col_sep` would not read back
/// as a separator: none (""), a control character other than tab, or a character that the
/// numbers (a digit, ".", "-", "+") or the header names (a letter, "_") written there hold.
void check_output_separator(const std::string& col_sep, const std::string& out_file);

/// check_output_field on every channel name, before a channel totals file is opened.
void check_output_channels(const std::vector<std::string>& channels, const std::string& col_sep,
                           const std::string& out_file);

#endif
