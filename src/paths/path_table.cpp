#include "paths/path_table.h"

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

const std::string& field_of(const std::vector<std::string>& fields, std::size_t index,
                            const std::string& column, std::uint64_t file_line) {
  if (index >= fields.size()) {
    throw std::invalid_argument("path table line " + std::to_string(file_line) +
                                ": no field for column '" + column + "'");
  }
  return fields[index];
}

}  // namespace

void parse_data_line(const std::string& line, char col_sep, const path_table_columns& cols,
                     const path_table_layout& layout, std::uint64_t file_line, path_row& row) {
  const std::vector<std::string> fields = split(line, col_sep);
  row.path = field_of(fields, layout.path, cols.path, file_line);
  row.conv = stoul32(field_of(fields, layout.conv, cols.conv, file_line));
  row.value = 0.0;
  row.nulls = 0;
  auto read_value = [&] {
    if (!cols.value.empty()) row.value = std::stod(field_of(fields, layout.value, cols.value, file_line));
  };
  auto read_nulls = [&] {
    if (!cols.nulls.empty()) row.nulls = stoul32(field_of(fields, layout.nulls, cols.nulls, file_line));
  };
  if (cols.nulls_before_value) {
    read_nulls();
    read_value();
  } else {
    read_value();
    read_nulls();
  }
}

void check_path_table_vectors(const path_table_vectors& v) {
  const std::size_t n = v.paths->size();
  auto short_col = [n](const auto* col, bool optional) {
    return col && (optional ? !col->empty() && col->size() < n : col->size() < n);
  };
  if (!v.convs || short_col(v.convs, false) || short_col(v.values, true) ||
      short_col(v.nulls, true)) {
    throw std::invalid_argument("path table columns are shorter than the path column");
  }
}
