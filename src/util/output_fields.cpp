/*
 * Checks texts and the separator before they go into unquoted output files; each refusal is an
 * std::invalid_argument that says what to change. check_output_field first tests the text with
 * breaks_output_field and only then finds which character caused it, in order line break, double
 * quote, separator. check_output_channels runs that check over every channel, and
 * check_output_separator judges the same first character of col_sep.
 */
#include "util/output_fields.h"

#include <stdexcept>

namespace {

// Control characters would not show in a message.
std::string shown(std::string_view text) {
  // Other control bytes become \x and two hex digits, high nibble first: byte 0x1b gives \x1b.
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else if (c < 0x20 || c == 0x7f) ((out += "\\x") += digits[c >> 4]) += digits[c & 15];
    else out += ch;
  }
  return out;
}

}  // namespace

void check_output_field(std::string_view text, const char* kind, const std::string& origin,
                        const std::string& col_sep, const std::string& out_file) {
  // Only the first character of col_sep is matched; an empty col_sep gives NUL, which
  // breaks_output_field ignores.
  const char sep = col_sep.empty() ? '\0' : col_sep[0];
  if (!breaks_output_field(text, sep)) return;
  const std::string head = std::string("the ") + kind + " '" + shown(text) + "'" + origin +
                           " holds ";
  const std::string file = "the output file '" + out_file + "', whose fields are not quoted";
  const std::size_t br = text.find_first_of("\n\r");
  // A line break is reported ahead of a quote or separator in the same text.
  if (br != std::string_view::npos) {
    throw std::invalid_argument(
        head + "a line break ('" + shown(text.substr(br, 1)) + "'), which would split its line of " +
        file + "; take the line breaks out of the paths (gsub(\"[\\r\\n]+\", \" \", path))");
  }
  // Without a line break the trigger was a quote or the separator; when the separator is absent or
  // NUL, it was the quote.
  if (sep == '\0' || text.find(sep) == std::string_view::npos) {
    throw std::invalid_argument(head + "a double quote, which read.csv takes for the start of a "
                                "quoted field in " + file + "; take the double quotes out of "
                                "the paths (gsub(\"\\\"\", \"\", path, fixed = TRUE))");
  }
  throw std::invalid_argument(head + "'" + shown(std::string_view(&sep, 1)) +
                              "', the column separator (col_sep) of " + file +
                              ", so it would not read back as one field; pick a col_sep that "
                              "no channel or path holds");
}

void check_output_separator(const std::string& col_sep, const std::string& out_file) {
  // With no output file nothing is written, so any col_sep passes.
  if (out_file.empty()) return;
  const char c = col_sep.empty() ? '\0' : col_sep[0];
  const auto u = static_cast<unsigned char>(c);
  const char* why = nullptr;
  if (col_sep.empty()) {
    why = "is empty, so its fields would be joined by NUL bytes";
  } else if ((u < 0x20 && c != '\t') || u == 0x7f) {
    why = "starts with a control character, at which read.csv does not split fields";
  } else if ((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+') {
    why = "starts with a character of the numbers written there";
  } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_') {
    why = "starts with a character of the header names written there";
  }
  // Any other first character, such as ',' or ';', passes.
  if (!why) return;
  throw std::invalid_argument("col_sep '" + shown(col_sep) + "' cannot separate the fields of "
                              "the output file '" + out_file + "': it " + why +
                              "; use \",\", \";\" or a tab (\"\\t\")");
}

void check_output_channels(const std::vector<std::string>& channels, const std::string& col_sep,
                           const std::string& out_file) {
  for (const std::string& c : channels) check_output_field(c, "channel", "", col_sep, out_file);
}
