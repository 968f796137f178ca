#include "paths/path_table.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <stdexcept>

#include "paths/split.h"

path_table_layout match_header(const std::string& header, char col_sep,
                               const path_table_columns& cols) {
  path_table_layout layout;
  const std::vector<std::string> fields = split(header, col_sep);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const std::string& f = fields[i];
    if (f == cols.path) {
      layout.path = i;
    } else if (f == cols.conv) {
      layout.conv = i;
    } else if (cols.nulls_before_value) {
      if (f == cols.nulls) layout.nulls = i;
      else if (f == cols.value) layout.value = i;
    } else {
      if (f == cols.value) layout.value = i;
      else if (f == cols.nulls) layout.nulls = i;
    }
  }
  return layout;
}

namespace {

std::string line_text(const std::string& file, std::uint64_t file_line) {
  return "path table file '" + file + "' line " + std::to_string(file_line);
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// A value as a message quotes it: a carriage return or other control byte would not show.
std::string shown(std::string_view text) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else if (c == '\t') out += "\\t";
    else if (c < 0x20 || c == 0x7f) ((out += "\\x") += digits[c >> 4]) += digits[c & 15];
    else out += ch;
  }
  return out;
}

std::string holds(const std::string& file, std::uint64_t file_line, const std::string& column,
                  std::string_view field) {
  return line_text(file, file_line) + ": column '" + column + "' holds '" + shown(field) + "'";
}

}  // namespace

std::string_view path_table_field(const std::vector<std::string_view>& fields,
                                  std::size_t index, const std::string& column,
                                  const std::string& file, std::uint64_t file_line) {
  if (index >= fields.size()) {
    throw std::invalid_argument(line_text(file, file_line) + ": no field for column '" +
                                column + "'");
  }
  return fields[index];
}

std::uint32_t parse_count(std::string_view field, const std::string& file,
                          std::uint64_t file_line, const std::string& column) {
  const char* p = field.data();
  const char* const end = p + field.size();
  while (p < end && std::isspace(static_cast<unsigned char>(*p))) ++p;
  const bool negative = p < end && *p == '-';
  if (p < end && (*p == '-' || *p == '+')) ++p;
  auto fail = [&](const std::string& why) {
    throw std::invalid_argument(holds(file, file_line, column, field) + ", " + why);
  };
  const char* q = p;
  while (q < end && std::isdigit(static_cast<unsigned char>(*q))) ++q;
  const bool int_digits = q > p;
  if (q < end && *q == '.') ++q;
  if (!int_digits && !(q < end && std::isdigit(static_cast<unsigned char>(*q)))) {
    fail("not a number");
  }
  double x = 0;
  const std::from_chars_result r = std::from_chars(p, end, x, std::chars_format::general);
  const char* rest = r.ptr;
  while (rest < end && is_blank(*rest)) ++rest;
  if (r.ec == std::errc::result_out_of_range) fail("not a count from 0 to 4294967295");
  if (r.ec != std::errc() || rest != end) fail("not a number");
  if ((negative && x > 0) || !(x < 4294967296.0)) fail("not a count from 0 to 4294967295");
  x = std::trunc(x);
  return static_cast<std::uint32_t>(x);
}

double parse_value(std::string_view field, const std::string& file, std::uint64_t file_line,
                   const std::string& column) {
  try {
    return std::stod(std::string(field));
  } catch (const std::invalid_argument&) {
    throw std::invalid_argument(holds(file, file_line, column, field) + ", not a number");
  } catch (const std::out_of_range&) {
    throw std::out_of_range(holds(file, file_line, column, field) +
                            ", a number too large or too small for a double");
  }
}

void parse_data_line(std::string_view line, char col_sep, const path_table_columns& cols,
                     const path_table_layout& layout, const std::string& file,
                     std::uint64_t file_line, path_row& row,
                     std::vector<std::string_view>* fields_scratch) {
  std::vector<std::string_view> local;
  std::vector<std::string_view>& fields = fields_scratch ? *fields_scratch : local;
  split_views(line, col_sep, fields);
  auto field = [&](std::size_t index, const std::string& column) {
    return path_table_field(fields, index, column, file, file_line);
  };
  row.path = field(layout.path, cols.path);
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

bool read_table_line(std::ifstream& in, std::string& line) {
  line.clear();
  // Read in pieces so that a line without end (a device, a broken file) can be stopped.
  char piece[1 << 16];
  for (unsigned pieces = 1;; ++pieces) {
    in.getline(piece, sizeof piece);
    const std::streamsize got = in.gcount();
    const bool full = in.fail() && !in.eof() && !in.bad() && got == sizeof piece - 1;
    if (!full) {
      if (got == 0 && line.empty() && in.fail()) return false;
      // A line that ends before the end of the file had its line feed counted, not stored.
      const bool ended = !in.fail() && !in.eof();
      line.append(piece, static_cast<std::size_t>(ended ? got - 1 : got));
      break;
    }
    line.append(piece, static_cast<std::size_t>(got));
    in.clear(in.rdstate() & ~std::ios::failbit);
    if (pieces % 16 == 0) throw_if_stopped();
  }
  // Files written on Windows end their lines in CR LF.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

path_table_layout open_path_table(const std::string& file, const path_table_columns& cols,
                                  char col_sep, std::ifstream& in) {
  in.open(file);
  if (!in.is_open()) {
    throw std::runtime_error("could not open the path table file '" + file + "' for reading");
  }
  std::string header;
  read_table_line(in, header);
  check_table_read(file, in);
  // Spreadsheet exports begin with a UTF-8 byte-order mark.
  if (header.compare(0, 3, "\xEF\xBB\xBF") == 0) header.erase(0, 3);
  const std::vector<std::string> fields = split(header, col_sep);
  for (const std::string* name : {&cols.path, &cols.conv, &cols.value, &cols.nulls}) {
    const bool optional = name == &cols.value || name == &cols.nulls;
    if (optional && name->empty()) continue;
    if (std::find(fields.begin(), fields.end(), *name) != fields.end()) continue;
    const std::string missing = "path table file '" + file + "' has no column '" + *name + "'";
    if (std::find(fields.begin(), fields.end(), '"' + *name + '"') != fields.end()) {
      throw std::invalid_argument(
          missing + ": its header holds \"" + *name + "\" in double quotes, and fields are " +
          "read without quoting; write the file without quotes (write.csv(..., quote = FALSE))");
    }
    throw std::invalid_argument(missing);
  }
  return match_header(header, col_sep, cols);
}

void check_table_read(const std::string& file, const std::ifstream& in) {
  if (in.bad()) throw std::runtime_error("could not read the path table file '" + file + "'");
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
}
