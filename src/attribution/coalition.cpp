/*
 * Folds path rows into coalitions. The file and vector readers reset C and N, then pass each row
 * to coalition_line with one shared scratch, so its buffers are reused from row to row.
 * coalition_line turns a path into channel ids and registers channels it has not seen. It then
 * reduces the ids to a distinct key in name order and adds the row's counts to that key. The
 * per-key vectors are indexed by the number coalition_keys hands out, so they must grow in step
 * with the keys.
 */
#include "attribution/coalition.h"

#include <algorithm>

#include "paths/split.h"
#include "util/numeric.h"

void coalition_line(std::string_view path, std::uint32_t conv, std::uint32_t nulls,
                    double value, const std::string& path_sep, bool has_value, bool use_nulls,
                    str_coalitions* out, coalition_scratch* scratch) {
  coalition_scratch local;
  // A null scratch falls back to buffers local to this call.
  coalition_scratch& buf = scratch ? *scratch : local;
  const std::vector<std::string_view>& names = buf.touchpoints.read(path, sep_char(path_sep));

  std::vector<std::uint32_t>& ids = buf.ids;
  ids.clear();
  buf.new_names.clear();
  for (const std::string_view name : names) {
    const std::uint32_t id = out->channel_index.find(name);
    if (id == intern_table::none) buf.new_names.push_back(name);
    ids.push_back(id);
  }
  // Channels first seen here are numbered in byte order of their names.
  if (!buf.new_names.empty()) {
    // Sorting and dropping repeats gives each new name one id, in name order: a path b>a>b with
    // both unseen adds a, then b.
    std::sort(buf.new_names.begin(), buf.new_names.end());
    buf.new_names.erase(std::unique(buf.new_names.begin(), buf.new_names.end()),
                        buf.new_names.end());
    for (const std::string_view name : buf.new_names) {
      out->channels.emplace(std::string(name), out->channel_index.id(name));
      out->channel_names.emplace_back(name);
    }
    // The rank tables are rebuilt over all channels whenever a path brings a new one, since a new
    // name can shift the rank of every name after it.
    std::vector<std::uint32_t> by_name(out->channel_names.size());
    for (std::uint32_t id = 0; id < by_name.size(); ++id) by_name[id] = id;
    std::sort(by_name.begin(), by_name.end(), [&](std::uint32_t a, std::uint32_t b) {
      return out->channel_names[a] < out->channel_names[b];
    });
    out->name_rank.resize(by_name.size());
    for (std::uint32_t r = 0; r < by_name.size(); ++r) out->name_rank[by_name[r]] = r;
    out->by_rank = std::move(by_name);
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (ids[i] == intern_table::none) ids[i] = out->channel_index.find(names[i]);
    }
  }

  // The key lists the distinct ids in byte order of their names: sorted as name ranks.
  for (std::uint32_t& id : ids) id = out->name_rank[id];
  // For example, with tv as id 0 and email as id 1, the path tv>email>tv gives ranks 1, 0, 1.
  // Sorting and dropping repeats leaves 0, 1, and mapping back gives the key [1, 0].
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  for (std::uint32_t& rank : ids) rank = out->by_rank[rank];
  const std::uint32_t k = out->keys.find_or_add(ids.data(), ids.size());
  // find_or_add numbers a new key convs.size(), which is how a first sight is detected and its sum
  // opened at 0.
  if (k == out->convs.size()) out->convs.push_back(0.0);
  out->convs[k] += conv;
  if (has_value) {
    // Values and nulls grow only when they are summed, so otherwise they stay empty; when they
    // grow, they are padded to cover keys made earlier.
    if (out->values.size() < out->keys.size()) {
      out->values.resize(out->keys.size(), 0.0);
      out->values_exponent.resize(out->keys.size(), 0);
    }
    add_scaled(&out->values[k], &out->values_exponent[k], value);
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
