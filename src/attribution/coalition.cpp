#include "attribution/coalition.h"

#include <algorithm>

#include "paths/split.h"
#include "util/text_format.h"

void coalition_line(const std::string& path, std::uint32_t conv, std::uint32_t nulls,
                    double value, const std::string& path_sep, bool has_value, bool use_nulls,
                    str_coalitions* out, coalition_scratch* scratch) {
  coalition_scratch local;
  coalition_scratch& buf = scratch ? *scratch : local;
  std::vector<std::string>& names = buf.names;
  split_into(path, sep_char(path_sep), names);
  for (std::string& t : names) squeeze_blanks_in_place(t);
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());

  std::string& key = buf.key;
  key.clear();
  for (std::string& name : names) {
    auto it = out->channels.find(name);
    if (it == out->channels.end()) {
      const auto id = static_cast<std::uint32_t>(out->channel_names.size());
      it = out->channels.emplace(name, id).first;
      out->channel_names.push_back(name);
    }
    if (!key.empty()) key += ' ';
    append_count(key, it->second);
  }

  std::uint32_t k;
  const auto found = out->key_index.find(key);
  if (found != out->key_index.end()) {
    k = found->second;
  } else {
    k = static_cast<std::uint32_t>(out->keys.size());
    out->key_index.emplace(key, k);
    out->keys.push_back(key);
    out->convs.push_back(0.0);
  }
  out->convs[k] += conv;
  if (has_value) {
    if (out->values.size() < out->keys.size()) out->values.resize(out->keys.size(), 0.0);
    out->values[k] += value;
  }
  if (use_nulls) {
    if (out->nulls.size() < out->keys.size()) out->nulls.resize(out->keys.size(), 0.0);
    out->nulls[k] += nulls;
    out->total_convs += conv;
    out->total_nulls += nulls;
  }
}

void coalition_from_vec(const path_table_vectors& table, const std::string& path_sep,
                        bool use_nulls, str_coalitions* out) {
  out->total_convs = 0;
  out->total_nulls = 0;
  const bool has_value = table.values && !table.values->empty();
  coalition_scratch scratch;
  read_path_table_vec(table, [&](const path_row& row) {
    coalition_line(row.path, row.conv, row.nulls, row.value, path_sep, has_value, use_nulls, out,
                   &scratch);
  });
}

void coalition_from_file(const std::string& file, const std::string& col_path,
                         const std::string& col_conv, const std::string& col_value,
                         const std::string& col_null, const std::string& col_sep,
                         const std::string& path_sep, bool use_nulls, str_coalitions* out) {
  out->total_convs = 0;
  out->total_nulls = 0;
  const bool has_value = !col_value.empty();
  const path_table_columns cols{col_path, col_conv, col_value, col_null, false};
  coalition_scratch scratch;
  read_path_table_file(file, cols, sep_char(col_sep), [&](const path_row& row) {
    coalition_line(row.path, row.conv, row.nulls, row.value, path_sep, has_value, use_nulls, out,
                   &scratch);
  });
}
