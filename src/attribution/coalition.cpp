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

  // Channels first seen here are numbered in byte order of their names.
  buf.new_names.clear();
  for (const std::string& name : names) {
    if (out->channel_index.find(name) == intern_table::none) buf.new_names.push_back(name);
  }
  if (!buf.new_names.empty()) {
    std::sort(buf.new_names.begin(), buf.new_names.end());
    buf.new_names.erase(std::unique(buf.new_names.begin(), buf.new_names.end()),
                        buf.new_names.end());
    for (const std::string& name : buf.new_names) {
      out->channels.emplace(name, out->channel_index.id(name));
      out->channel_names.push_back(name);
    }
    std::vector<std::uint32_t> by_name(out->channel_names.size());
    for (std::uint32_t id = 0; id < by_name.size(); ++id) by_name[id] = id;
    std::sort(by_name.begin(), by_name.end(), [&](std::uint32_t a, std::uint32_t b) {
      return out->channel_names[a] < out->channel_names[b];
    });
    out->name_rank.resize(by_name.size());
    for (std::uint32_t r = 0; r < by_name.size(); ++r) out->name_rank[by_name[r]] = r;
  }

  // The key lists the distinct ids in byte order of their names.
  std::vector<std::uint32_t>& ids = buf.ids;
  ids.clear();
  for (const std::string& name : names) ids.push_back(out->channel_index.find(name));
  std::sort(ids.begin(), ids.end(), [&](std::uint32_t a, std::uint32_t b) {
    return out->name_rank[a] < out->name_rank[b];
  });
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  std::string& key = buf.key;
  key.clear();
  for (std::uint32_t id : ids) {
    if (!key.empty()) key += ' ';
    append_count(key, id);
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
