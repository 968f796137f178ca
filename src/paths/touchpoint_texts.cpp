#include "paths/touchpoint_texts.h"

#include <cstring>

#include "paths/split.h"
#include "paths/touchpoints.h"
#include "util/output_fields.h"

void check_touchpoint_texts(const path_table_source& src, const touchpoint_output& how,
                            const path_table_vectors& table) {
  if (how.out_file.empty()) return;
  const char sep = sep_char(src.col_sep);
  const char path_sep = sep_char(src.path_sep);
  touchpoint_reader touchpoints;
  auto check_row = [&](const path_row& row, const auto& origin) {
    if (row.conv == 0 && !how.emit_zero_paths) return;
    // Cleaning only takes blanks out: a path that holds none of the characters has no
    // touchpoint that does.
    if (!breaks_output_field(row.path, sep)) return;
    const std::vector<std::string_view>& tokens = touchpoints.read(row.path, path_sep);
    if (tokens.empty()) return;
    const std::string where = origin();
    if (how.emit_path_name) {
      check_output_field(row.path, "path", where, src.col_sep, how.out_file);
    }
    for (const std::string_view t : tokens) {
      check_output_field(t, "channel", where, src.col_sep, how.out_file);
    }
  };
  if (!src.from_file) {
    path_table_vectors rows = table;
    rows.nulls = nullptr;
    read_path_table_vec(rows, [&](const path_row& row) {
      check_row(row, [&] {
        return " (column '" + src.col_path + "' row " + std::to_string(std::uint64_t(row.id) + 1) +
               ")";
      });
    });
    return;
  }
  // The file's reader splits at the separator and at every line end, but keeps a double
  // quote: only lines that hold one are parsed here, and only for their path and count.
  const path_table_columns cols{src.col_path, src.col_conv, "", "", false};
  path_table_file file(src.file, cols, sep);
  std::string line;
  std::vector<std::string_view> fields;
  path_row row;
  for (std::uint64_t n = 1; file.next(line); ++n) {
    if (n % stop_poll_paths == 0) throw_if_stopped();
    if (!std::memchr(line.data(), '"', line.size())) continue;
    parse_data_line(line, sep, cols, file.layout(), src.file, file.line_number(), row, &fields);
    check_row(row, [&] {
      return " (path table file '" + src.file + "' line " + std::to_string(file.line_number()) +
             ")";
    });
  }
}
