#include "paths/touchpoint_texts.h"

#include "paths/split.h"
#include "paths/touchpoints.h"
#include "util/output_fields.h"

void check_touchpoint_texts(const path_table_source& src, const touchpoint_output& how,
                            const path_table_vectors& table) {
  if (how.out_file.empty() || src.from_file) return;
  const char sep = sep_char(src.col_sep);
  const char path_sep = sep_char(src.path_sep);
  touchpoint_reader touchpoints;
  path_table_vectors rows = table;
  rows.nulls = nullptr;
  read_path_table_vec(rows, [&](const path_row& row) {
    if (row.conv == 0 && !how.emit_zero_paths) return;
    // Cleaning only takes blanks out: a path that holds none of the characters has no
    // touchpoint that does.
    if (!breaks_output_field(row.path, sep)) return;
    const std::vector<std::string_view>& tokens = touchpoints.read(row.path, path_sep);
    if (tokens.empty()) return;
    const std::string origin =
        " (column '" + src.col_path + "' row " + std::to_string(std::uint64_t(row.id) + 1) + ")";
    if (how.emit_path_name) {
      check_output_field(row.path, "path", origin, src.col_sep, how.out_file);
    }
    for (const std::string_view t : tokens) {
      check_output_field(t, "channel", origin, src.col_sep, how.out_file);
    }
  });
}
