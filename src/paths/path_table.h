// The one reader of path tables, from a delimited file or from data-frame columns that
// the bridge has already converted. Models differ only in the columns they read and in
// the order in which header names are matched.
#ifndef QUORVEX_PATHS_PATH_TABLE_H
#define QUORVEX_PATHS_PATH_TABLE_H

#include <cstdint>
#include <fstream>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include "util/large_vector.h"
#include "util/stop.h"

/// Column names a model reads. `value` and `nulls` are optional: "" = not read.
struct path_table_columns {
  std::string path;
  std::string conv;
  std::string value;
  std::string nulls;
  /// Fields are parsed as conv, value, nulls in this order, or with nulls before value
  /// when set (the Markov chain builder), which decides the error of a line where both fail.
  bool nulls_before_value = false;
};

/// Where a model reads its path table, and how the table's texts are split.
struct path_table_source {
  bool from_file = false;  // read `file`, else the table vectors
  std::string file;
  std::string col_path, col_conv, col_value, col_null;  // value, null: "" = absent
  std::string col_sep = ",";   // the first character splits file lines
  std::string path_sep = ">";  // the first character splits paths
};

/// One row of a path table. `id` is the 0-based row index; absent columns read as 0.
struct path_row {
  std::uint32_t id = 0;
  std::string_view path;  // as given, not cleaned; valid until the next row
  std::uint32_t conv = 0;
  double value = 0.0;
  std::uint32_t nulls = 0;
};

/// Columns taken out of a data frame. An empty `values` or `nulls` means the column is
/// absent; otherwise every column is at least as long as `paths`.
struct path_table_vectors {
  const std::vector<std::string>* paths = nullptr;
  const std::vector<std::uint32_t>* convs = nullptr;
  const std::vector<double>* values = nullptr;
  const std::vector<std::uint32_t>* nulls = nullptr;
  /// The paths as views into texts held elsewhere (an R vector), read instead of `paths`
  /// when given: a table of a million paths is then not copied first.
  const large_vector<std::string_view>* path_views = nullptr;
  /// The value column's name, as errors name it.
  std::string_view value_column = "value";

  std::size_t size() const { return path_views ? path_views->size() : paths->size(); }
  std::string_view path(std::size_t i) const {
    return path_views ? (*path_views)[i] : std::string_view((*paths)[i]);
  }
};

/// Field indices chosen by the header line: each column takes the field equal to its own
/// name, so that one field can serve several columns; a name no field equals selects field
/// 0, and of several equal fields the first is taken (path_table_file refuses a header
/// holding a name in use more than once).
struct path_table_layout {
  std::size_t path = 0, conv = 0, value = 0, nulls = 0;
};

path_table_layout match_header(const std::string& header, char col_sep,
                               const path_table_columns& cols);

/// Fills `row` (but its id) from one data line of the file `file`, at line `file_line`;
/// its path is a view into `line`. Counts are read by parse_count, values by parse_value,
/// conversions first, then value and nulls in header-matching order. A line
/// without a field for a column in use throws std::invalid_argument naming the file, the
/// line and the column, and so does a path that is not UTF-8 text or holds a NUL byte. `fields_scratch`, when
/// given, holds the fields from one line to the next.
void parse_data_line(std::string_view line, char col_sep, const path_table_columns& cols,
                     const path_table_layout& layout, const std::string& file,
                     std::uint64_t file_line, path_row& row,
                     std::vector<std::string_view>* fields_scratch = nullptr);

/// The fields of a data line split at `col_sep`: split_views, but a line that ends in
/// `col_sep` has an empty last field, so that it reads as empty, not as missing.
void split_line_fields(std::string_view line, char col_sep,
                       std::vector<std::string_view>& fields);

/// Field `index` of a data line split into `fields`; throws std::invalid_argument naming
/// the file, the line and the column when the line is too short.
std::string_view path_table_field(const std::vector<std::string_view>& fields,
                                  std::size_t index, const std::string& column,
                                  const std::string& file, std::uint64_t file_line);

/// A count field: the whole field is a decimal number, in exponent notation too ("1e+05"),
/// surrounded by blanks or not; a fraction is dropped ("2.9" counts 2). Throws
/// std::invalid_argument naming the file, line, column and field (control bytes escaped) on
/// a field without digits, on other text after the number (with a hint about decimal commas
/// and thousands separators), on a negative count and on one of 2^32 or more.
std::uint32_t parse_count(std::string_view field, const std::string& file,
                          std::uint64_t file_line, const std::string& column);

/// A value field: the whole field is a decimal number, as parse_count reads it but signed and
/// with its fraction. Throws std::invalid_argument as parse_count does (also on Inf and NaN),
/// or std::out_of_range for a number a double cannot hold, naming the file, line, column and
/// field.
double parse_value(std::string_view field, const std::string& file, std::uint64_t file_line,
                   const std::string& column);

/// Lines as R's readLines splits them: LF, CR LF and CR each end a line, and the last
/// line needs no end. Reads in pieces of piece_size bytes and polls the stop hook every 16
/// pieces read for one call, so that a line without end (a device, a broken file) or a
/// long run of blank lines can be stopped.
class table_line_reader {
 public:
  static constexpr std::size_t piece_size = std::size_t(1) << 16;

  explicit table_line_reader(std::istream& in) : in_(in), piece_(piece_size) {}

  /// The next line without its end; false at the end of the input.
  bool next(std::string& line);

  /// The next line that holds more than blanks (spaces, tabs), as read.csv skips them;
  /// false at the end of the input.
  bool next_filled(std::string& line);

  /// The 1-based number of the line last read, counting every line, blank or not.
  std::uint64_t line_number() const { return line_number_; }

 private:
  bool refill();
  bool read_line(std::string& line);

  std::istream& in_;
  std::vector<char> piece_;
  std::size_t pos_ = 0, end_ = 0;
  std::size_t lf_ = 0;  // where the next LF at or after pos_ is (end_: none in the piece)
  bool lf_known_ = false;
  bool after_cr_ = false;  // the last line ended in CR: an LF next is part of its end
  unsigned refills_ = 0;  // pieces read for the current call
  std::uint64_t line_number_ = 0;
};

/// Where `text` stops being UTF-8 (as R's validUTF8 judges it): the offset of the first
/// byte that starts no valid character, or text.size() when it is all UTF-8.
std::size_t utf8_valid_prefix(std::string_view text);

/// `text` as a message quotes it: line breaks, tabs and other control bytes escaped ("\r",
/// "\x01"), and so are bytes that are not UTF-8 ("\xe9").
std::string shown_text(std::string_view text);

/// An open path-table file whose header has been read and matched: the first line that
/// is not blank, without a UTF-8 byte-order mark. Throws std::runtime_error when the file
/// cannot be opened (saying why) or read, and std::invalid_argument naming the file when it
/// is UTF-16 (with a byte-order mark or a NUL every other byte), when its header is not
/// UTF-8 or holds a NUL (naming the line and field), when no header field
/// equals a column name in use (naming the column and the header's fields, and saying so
/// when the header has it in double quotes), and when several fields equal one (naming it
/// and their 1-based positions).
class path_table_file {
 public:
  path_table_file(const std::string& file, const path_table_columns& cols, char col_sep);

  const path_table_layout& layout() const { return layout_; }

  /// The next data line that is not blank; false at the end. Throws std::runtime_error
  /// naming the file when reading it failed part-way.
  bool next(std::string& line);

  /// The file's own 1-based number of the line last read.
  std::uint64_t line_number() const { return lines_.line_number(); }

 private:
  std::string file_;
  std::ifstream in_;
  table_line_reader lines_;
  path_table_layout layout_;
};

/// Reads the file `file` row by row and calls on_row(const path_row&) for each. Returns the
/// number of rows read. Throws as path_table_file and parse_data_line. Polls the stop hook
/// every stop_poll_paths rows.
template <class OnRow>
std::uint32_t read_path_table_file(const std::string& file, const path_table_columns& cols,
                                   char col_sep, OnRow&& on_row) {
  path_table_file table(file, cols, col_sep);
  std::string line;
  std::vector<std::string_view> fields;
  path_row row;
  std::uint32_t n = 0;
  while (table.next(line)) {
    parse_data_line(line, col_sep, cols, table.layout(), file, table.line_number(), row,
                    &fields);
    row.id = n;
    on_row(row);
    ++n;
    if (n % stop_poll_paths == 0) throw_if_stopped();
  }
  return n;
}

/// Throws std::invalid_argument naming both files when a model reading the table from
/// `file` (from_file set) would write `out_file` over it, also through another path or a
/// link.
void check_output_is_not_input(bool from_file, const std::string& file,
                               const std::string& out_file);

/// Throws std::invalid_argument when a column in use is shorter than `paths`, and when a
/// value is NA, NaN or infinite (naming the value column and the 1-based row).
void check_path_table_vectors(const path_table_vectors& v);

inline void prefetch(const void* p) {
#if defined(__GNUC__)
  __builtin_prefetch(p);
#else
  (void)p;
#endif
}

/// Walks data-frame columns as rows, calling on_row(const path_row&) for each; returns the
/// number of rows. Throws std::invalid_argument when a column is shorter than `paths`.
/// Polls the stop hook every stop_poll_paths rows.
template <class OnRow>
std::uint32_t read_path_table_vec(const path_table_vectors& v, OnRow&& on_row) {
  check_path_table_vectors(v);
  const std::size_t n = v.size();
  const bool has_value = v.values && !v.values->empty();
  const bool has_nulls = v.nulls && !v.nulls->empty();
  path_row row;
  for (std::size_t p = 0; p < n; ++p) {
    // Texts held by R lie scattered over its heap: ask for one a few rows ahead.
    if (p + 8 < n) prefetch(v.path(p + 8).data());
    row.id = static_cast<std::uint32_t>(p);
    row.path = v.path(p);
    row.conv = (*v.convs)[p];
    row.value = has_value ? (*v.values)[p] : 0.0;
    row.nulls = has_nulls ? (*v.nulls)[p] : 0;
    on_row(row);
    if ((p + 1) % stop_poll_paths == 0) throw_if_stopped();
  }
  return static_cast<std::uint32_t>(n);
}

#endif
