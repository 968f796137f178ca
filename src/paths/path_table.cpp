#include "paths/path_table.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "paths/split.h"
#include "util/files.h"
#include "util/text_format.h"

path_table_layout match_header(const std::string& header, char col_sep,
                               const path_table_columns& cols) {
  path_table_layout layout;
  const std::vector<std::string> fields = split(header, col_sep);
  // Each column by its own name: a field named for conversions can be the value column too.
  auto find = [&](const std::string& name, std::size_t& index) {
    const auto it = std::find(fields.begin(), fields.end(), name);
    if (it != fields.end()) index = static_cast<std::size_t>(it - fields.begin());
  };
  find(cols.path, layout.path);
  find(cols.conv, layout.conv);
  if (!cols.value.empty()) find(cols.value, layout.value);
  if (!cols.nulls.empty()) find(cols.nulls, layout.nulls);
  return layout;
}

namespace {

std::string line_text(const std::string& file, std::uint64_t file_line) {
  return "path table file '" + file + "' line " + std::to_string(file_line);
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

// A carriage return, another control byte, a byte that is not UTF-8 or a byte-order mark
// would not show.
std::string shown_text(std::string_view text) {
  static const char digits[] = "0123456789abcdef";
  auto hex = [](std::string& out, unsigned char c) {
    ((out += "\\x") += digits[c >> 4]) += digits[c & 15];
  };
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t valid = i + utf8_valid_prefix(text.substr(i));
    for (; i < valid; ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      if (text.compare(i, 3, "\xEF\xBB\xBF") == 0) {
        out += "<BOM>";
        i += 2;
        continue;
      }
      if (c == '\r') out += "\\r";
      else if (c == '\n') out += "\\n";
      else if (c == '\t') out += "\\t";
      else if (c < 0x20 || c == 0x7f) hex(out, c);
      else out += text[i];
    }
    if (i < text.size()) hex(out, static_cast<unsigned char>(text[i++]));
  }
  return out;
}

namespace {

std::string holds(const std::string& file, std::uint64_t file_line, const std::string& column,
                  std::string_view field) {
  return line_text(file, file_line) + ": column '" + column + "' holds '" + shown_text(field) +
         "'";
}

// Word by word, without a branch per word: paths are mostly short and ASCII.
bool is_ascii(std::string_view text) {
  const char* p = text.data();
  const std::size_t n = text.size();
  std::uint64_t seen = 0, w = 0;
  if (n >= 8) {
    for (std::size_t i = 0; i + 8 <= n; i += 8) {
      std::memcpy(&w, p + i, 8);
      seen |= w;
    }
    std::memcpy(&w, p + n - 8, 8);  // the last bytes, read again where the words overlap
    seen |= w;
  } else {
    for (std::size_t i = 0; i < n; ++i) seen |= static_cast<unsigned char>(p[i]);
  }
  return (seen & 0x8080808080808080ULL) == 0;
}

const char* const save_as_utf8 = ", not UTF-8 text: save the file as UTF-8";
const char* const has_nul = ", a NUL byte, not text: save the file as UTF-8 text";

// UTF-16 without a byte-order mark: ASCII text with a NUL before or after every byte. A third
// of NULs is far more than any text file holds, and less than UTF-16 of mostly ASCII.
bool looks_utf16(const std::string& line) {
  const std::size_t nuls = static_cast<std::size_t>(std::count(line.begin(), line.end(), '\0'));
  return nuls > 0 && nuls * 3 >= line.size();
}

// UTF-32 of mostly ASCII: three NULs to every other byte, where UTF-16 has one. A line of
// NULs alone is what a blank line leaves before its line feed in big-endian: one NUL in
// UTF-16, three in UTF-32.
bool looks_utf32(const std::string& line) {
  const std::size_t nuls = static_cast<std::size_t>(std::count(line.begin(), line.end(), '\0'));
  if (nuls == line.size()) return nuls >= 3;
  return nuls * 3 >= line.size() * 2;
}

bool is_blank_line(const std::string& line) {
  return line.find_first_not_of(" \t") == std::string::npos;
}

bool starts_with(const std::string& s, std::string_view prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

// The header's fields as an error lists them, quoted so that a blank shows; a few are
// enough.
std::string listed(const std::vector<std::string>& fields) {
  if (fields.empty()) return "none";
  constexpr std::size_t most = 10;
  std::string out;
  for (std::size_t i = 0; i < fields.size() && i < most; ++i) {
    out += (i ? ", '" : "'") + shown_text(fields[i]) + "'";
  }
  if (fields.size() > most) out += ", ...";
  return out;
}

}  // namespace

std::size_t utf8_valid_prefix(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    // Paths are mostly ASCII: eight bytes at a time while no high bit is set.
    if (n - i >= 8) {
      std::uint64_t w;
      std::memcpy(&w, s + i, 8);
      if ((w & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    const unsigned c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    // No overlong forms, surrogates or code points past U+10FFFF.
    std::size_t len = 0;
    unsigned lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return i;
    }
    if (n - i < len || s[i + 1] < lo || s[i + 1] > hi) return i;
    for (std::size_t k = 2; k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return i;
    }
    i += len;
  }
  return n;
}

void split_line_fields(std::string_view line, char col_sep,
                       std::vector<std::string_view>& fields) {
  split_views(line, col_sep, fields);
  if (!line.empty() && line.back() == col_sep) fields.push_back(line.substr(line.size()));
}

std::string_view path_table_field(const std::vector<std::string_view>& fields,
                                  std::size_t index, const std::string& column,
                                  const std::string& file, std::uint64_t file_line) {
  if (index >= fields.size()) {
    throw std::invalid_argument(line_text(file, file_line) + ": no field for column '" +
                                column + "'");
  }
  return fields[index];
}

namespace {

enum class scanned { number, no_number, text_after, out_of_range };

// The whole field as one decimal number, blanks around it allowed: a number that a spreadsheet
// wrote with a decimal comma, a thousands separator or a unit ("10,5", "1,234.50", "12EUR")
// must not pass as the digits before the first other character. Inf and NaN are no numbers
// here. `x` gets the number's magnitude and `negative` its sign.
scanned scan_number(std::string_view field, double& x, bool& negative) {
  const char* p = field.data();
  const char* const end = p + field.size();
  while (p < end && std::isspace(static_cast<unsigned char>(*p))) ++p;
  negative = p < end && *p == '-';
  if (p < end && (*p == '-' || *p == '+')) ++p;
  const char* q = p;
  while (q < end && std::isdigit(static_cast<unsigned char>(*q))) ++q;
  const bool int_digits = q > p;
  if (q < end && *q == '.') ++q;
  if (!int_digits && !(q < end && std::isdigit(static_cast<unsigned char>(*q)))) {
    return scanned::no_number;
  }
  x = 0;
  const std::from_chars_result r = std::from_chars(p, end, x, std::chars_format::general);
  const char* rest = r.ptr;
  while (rest < end && is_blank(*rest)) ++rest;
  if (r.ec == std::errc::result_out_of_range) return scanned::out_of_range;
  if (r.ec != std::errc()) return scanned::no_number;
  return rest == end ? scanned::number : scanned::text_after;
}

const char* const not_a_number = "not a number";
const char* const not_a_number_whole =
    "not a number: the whole field must be one, with '.' as the decimal point and no "
    "thousands separators or units (1234.5)";

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Why a field that begins with a number is none, with the hint that fits what follows it:
// "0x10" is hexadecimal and "12EUR" carries a unit, where "10,5" and "1,234.50" need the
// decimal point.
std::string not_whole(std::string_view field) {
  const char* p = field.data();
  const char* const end = p + field.size();
  while (p < end && std::isspace(static_cast<unsigned char>(*p))) ++p;
  const char* const number = p;
  const bool negative = p < end && *p == '-';
  if (p < end && (*p == '-' || *p == '+')) ++p;
  if (end - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    const char* q = p + 2;
    double x = 0;
    for (; q < end && hex_digit(*q) >= 0; ++q) x = x * 16 + hex_digit(*q);
    const bool digits = q > p + 2;
    while (q < end && is_blank(*q)) ++q;
    if (digits && q == end) {
      return "a hexadecimal number, not a decimal one: write it in decimal (" +
             number_text(negative ? -x : x) + ")";
    }
  }
  double x = 0;
  const char* const after = std::from_chars(p, end, x, std::chars_format::general).ptr;
  const char* rest = after;
  while (rest < end && is_blank(*rest)) ++rest;
  const std::string_view tail(rest, static_cast<std::size_t>(end - rest));
  const auto c = static_cast<unsigned char>(tail.empty() ? 0 : tail[0]);
  const bool starts_unit = std::isalpha(c) || c == '%' ||
                           (c >= 0x80 && utf8_valid_prefix(tail) == tail.size());
  const bool has_digit =
      std::any_of(tail.begin(), tail.end(), [](char d) { return d >= '0' && d <= '9'; });
  // "1e" or "1e-" is an exponent cut short, no unit.
  const bool exponent =
      rest == after && (c == 'e' || c == 'E') &&
      (tail.size() == 1 || (tail.size() == 2 && (tail[1] == '+' || tail[1] == '-')));
  if (starts_unit && !has_digit && !exponent) {
    return "not a number: the whole field must be one, without a unit or other text after "
           "it (" + std::string(number, after) + ")";
  }
  return not_a_number_whole;
}

}  // namespace

std::uint32_t parse_count(std::string_view field, const std::string& file,
                          std::uint64_t file_line, const std::string& column) {
  auto fail = [&](const std::string& why) {
    throw std::invalid_argument(holds(file, file_line, column, field) + ", " + why);
  };
  double x = 0;
  bool negative = false;
  switch (scan_number(field, x, negative)) {
    case scanned::no_number: fail(not_a_number); break;
    case scanned::text_after: fail(not_whole(field)); break;
    case scanned::out_of_range: fail("not a count from 0 to 4294967295"); break;
    case scanned::number: break;
  }
  if ((negative && x > 0) || !(x < 4294967296.0)) fail("not a count from 0 to 4294967295");
  x = std::trunc(x);
  return static_cast<std::uint32_t>(x);
}

double parse_value(std::string_view field, const std::string& file, std::uint64_t file_line,
                   const std::string& column) {
  double x = 0;
  bool negative = false;
  switch (scan_number(field, x, negative)) {
    case scanned::no_number:
      throw std::invalid_argument(holds(file, file_line, column, field) + ", " + not_a_number);
    case scanned::text_after:
      throw std::invalid_argument(holds(file, file_line, column, field) + ", " +
                                  not_whole(field));
    case scanned::out_of_range:
      throw std::out_of_range(holds(file, file_line, column, field) +
                              ", a number too large or too small for a double");
    case scanned::number: break;
  }
  return negative ? -x : x;
}

void parse_data_line(std::string_view line, char col_sep, const path_table_columns& cols,
                     const path_table_layout& layout, const std::string& file,
                     std::uint64_t file_line, path_row& row,
                     std::vector<std::string_view>* fields_scratch) {
  std::vector<std::string_view> local;
  std::vector<std::string_view>& fields = fields_scratch ? *fields_scratch : local;
  split_line_fields(line, col_sep, fields);
  auto field = [&](std::size_t index, const std::string& column) {
    return path_table_field(fields, index, column, file, file_line);
  };
  row.path = field(layout.path, cols.path);
  if (!is_ascii(row.path) && utf8_valid_prefix(row.path) != row.path.size()) {
    throw std::invalid_argument(holds(file, file_line, cols.path, row.path) + save_as_utf8);
  }
  // R text cannot hold a NUL, and a channel named by one would reach the output files.
  if (std::memchr(row.path.data(), '\0', row.path.size())) {
    throw std::invalid_argument(holds(file, file_line, cols.path, row.path) + has_nul);
  }
  row.conv = parse_count(field(layout.conv, cols.conv), file, file_line, cols.conv);
  row.value = 0.0;
  row.nulls = 0;
  auto read_value = [&] {
    if (!cols.value.empty()) {
      row.value = parse_value(field(layout.value, cols.value), file, file_line, cols.value);
    }
  };
  auto read_nulls = [&] {
    if (!cols.nulls.empty()) {
      row.nulls = parse_count(field(layout.nulls, cols.nulls), file, file_line, cols.nulls);
    }
  };
  if (cols.nulls_before_value) {
    read_nulls();
    read_value();
  } else {
    read_value();
    read_nulls();
  }
}

bool table_line_reader::refill() {
  if (++refills_ % 16 == 0) throw_if_stopped();  // a megabyte without a line to return
  in_.read(piece_.data(), static_cast<std::streamsize>(piece_.size()));
  pos_ = 0;
  end_ = static_cast<std::size_t>(in_.gcount());
  lf_known_ = false;
  return end_ > 0 && !in_.bad();
}

bool table_line_reader::next(std::string& line) {
  refills_ = 0;
  return read_line(line);
}

bool table_line_reader::read_line(std::string& line) {
  line.clear();
  bool started = false;
  for (;;) {
    if (pos_ == end_ && !refill()) {
      if (!started || in_.bad()) return false;
      ++line_number_;  // the last line, without an end
      return true;
    }
    if (after_cr_) {
      after_cr_ = false;
      if (piece_[pos_] == '\n') {
        ++pos_;
        continue;
      }
    }
    const char* const begin = piece_.data() + pos_;
    const char* const end = piece_.data() + end_;
    // The next LF is looked up once and kept, so that a file of CR ends alone is not
    // searched to the end of the piece for every line.
    if (!lf_known_ || lf_ < pos_) {
      const void* lf = std::memchr(begin, '\n', end_ - pos_);
      lf_ = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - piece_.data()) : end_;
      lf_known_ = true;
    }
    const char* const lf = piece_.data() + lf_;
    const void* cr = std::memchr(begin, '\r', lf_ - pos_);
    const char* const p = cr ? static_cast<const char*>(cr) : lf;
    line.append(begin, static_cast<std::size_t>(p - begin));
    started = true;
    if (p != end) {
      after_cr_ = *p == '\r';
      pos_ = static_cast<std::size_t>(p + 1 - piece_.data());
      ++line_number_;
      return true;
    }
    pos_ = end_;
  }
}

bool table_line_reader::next_filled(std::string& line) {
  refills_ = 0;
  while (read_line(line)) {
    if (!is_blank_line(line)) return true;
  }
  return false;
}

path_table_file::path_table_file(const std::string& file, const path_table_columns& cols,
                                 char col_sep)
    : file_(file), lines_(in_) {
  const std::string cannot_open = "could not open the path table file '" + file +
                                  "' for reading: ";
  // A folder opens as a stream, and only its reading fails.
  std::error_code ec;
  if (std::filesystem::is_directory(file, ec)) {
    throw std::runtime_error(cannot_open + "it is a folder");
  }
  in_.open(file);
  if (!in_.is_open()) throw std::runtime_error(cannot_open + why_not_opened(file));
  std::string header;
  bool has_header = lines_.next(header);
  // FF FE also starts the UTF-32 mark FF FE 00 00.
  if (has_header && (starts_with(header, std::string("\xFF\xFE\0\0", 4)) ||
                     starts_with(header, std::string("\0\0\xFE\xFF", 4)))) {
    throw std::invalid_argument("path table file '" + file + "' is UTF-32 text (it starts " +
                                "with a UTF-32 byte-order mark): save it as UTF-8");
  }
  if (has_header && (starts_with(header, "\xFF\xFE") || starts_with(header, "\xFE\xFF"))) {
    throw std::invalid_argument("path table file '" + file + "' is UTF-16 text (it starts " +
                                "with a UTF-16 byte-order mark): save it as UTF-8");
  }
  // Spreadsheet exports begin with a UTF-8 byte-order mark.
  if (starts_with(header, "\xEF\xBB\xBF")) header.erase(0, 3);
  if (has_header && is_blank_line(header)) has_header = lines_.next_filled(header);
  if (in_.bad()) throw std::runtime_error("could not read the path table file '" + file + "'");
  if (has_header && looks_utf32(header)) {
    throw std::invalid_argument("path table file '" + file + "' is UTF-32 text (three NUL " +
                                "bytes in every four, without a byte-order mark): save it as " +
                                "UTF-8");
  }
  if (has_header && looks_utf16(header)) {
    throw std::invalid_argument("path table file '" + file + "' is UTF-16 text (a NUL byte " +
                                "every other byte, without a byte-order mark): save it as UTF-8");
  }
  const std::vector<std::string> fields =
      has_header ? split(header, col_sep) : std::vector<std::string>();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const bool utf8 = utf8_valid_prefix(fields[i]) == fields[i].size();
    if (!utf8 || fields[i].find('\0') != std::string::npos) {
      throw std::invalid_argument(line_text(file, lines_.line_number()) + ": header field " +
                                  std::to_string(i + 1) + " holds '" + shown_text(fields[i]) +
                                  "'" + (utf8 ? has_nul : save_as_utf8));
    }
  }
  for (const std::string* name : {&cols.path, &cols.conv, &cols.value, &cols.nulls}) {
    const bool optional = name == &cols.value || name == &cols.nulls;
    if (optional && name->empty()) continue;
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i] == *name) at.push_back(i + 1);
    }
    // Read from one of them, the others would be ignored without a word.
    if (at.size() > 1) {
      throw std::invalid_argument("path table file '" + file + "' has column '" +
                                  shown_text(*name) + "' more than once (header fields " +
                                  positions_text(at) + "): give each column its own name");
    }
    if (!at.empty()) continue;
    const std::string missing = "path table file '" + file + "' has no column '" + *name + "'";
    if (std::find(fields.begin(), fields.end(), '"' + *name + '"') != fields.end()) {
      throw std::invalid_argument(
          missing + ": its header holds \"" + *name + "\" in double quotes, and fields are " +
          "read without quoting; write the file without quotes (write.csv(..., quote = FALSE))");
    }
    throw std::invalid_argument(missing + " (its columns: " + listed(fields) + ")");
  }
  layout_ = match_header(header, col_sep, cols);
}

bool path_table_file::next(std::string& line) {
  if (lines_.next_filled(line)) return true;
  if (in_.bad()) throw std::runtime_error("could not read the path table file '" + file_ + "'");
  return false;
}

void check_output_is_not_input(bool from_file, const std::string& file,
                               const std::string& out_file) {
  if (!from_file || out_file.empty()) return;
  std::error_code ec;  // a file that does not exist is no other file
  if (std::filesystem::equivalent(file, out_file, ec)) {
    throw std::invalid_argument("out_file '" + out_file + "' is the input file '" + file +
                                "': writing it would destroy the table before it is read");
  }
}

void check_path_table_vectors(const path_table_vectors& v) {
  const std::size_t n = v.size();
  auto short_col = [n](const auto* col, bool optional) {
    return col && (optional ? !col->empty() && col->size() < n : col->size() < n);
  };
  if (!v.convs || short_col(v.convs, false) || short_col(v.values, true) ||
      short_col(v.nulls, true)) {
    throw std::invalid_argument("path table columns are shorter than the path column");
  }
  // As a file refuses "NA": an NA value would spread to the channels of other paths.
  if (v.values && !v.values->empty()) {
    const double* x = v.values->data();
    for (std::size_t i = 0; i < n; ++i) {
      if (!std::isfinite(x[i])) {
        throw std::invalid_argument("column '" + std::string(v.value_column) + "' row " +
                                    std::to_string(i + 1) + " is NA, NaN or infinite");
      }
    }
  }
}
