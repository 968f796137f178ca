/*
 * Builds touchpoint rows, either into column vectors or as text for a file line. begin_path
 * records whether names are emitted and stores the path text once. Each later add points its row
 * at that last stored name, so add must follow a begin_path. The sink writes the header only when
 * rows are made and a file is named.
 */
#include "paths/touchpoint_rows.h"

#include "util/text_format.h"

void str_touchpoint_rows::begin_path(const std::string_view* name) {
  named_ = name != nullptr;
  if (named_) path_names.emplace_back(*name);
}

void str_touchpoint_rows::add(std::uint32_t id, std::uint32_t channel_id,
                              std::size_t position) {
  path_id.push_back(id);
  // The row refers to the name stored last, at index size - 1.
  if (named_) path_name.push_back(static_cast<std::uint32_t>(path_names.size() - 1));
  channel.push_back(channel_id);
  chpos.push_back(static_cast<double>(position));
}

std::vector<std::string> str_touchpoint_rows::channel_texts() const {
  std::vector<std::string> out;
  out.reserve(channel.size());
  // Each row's channel id is resolved to its text through the intern table.
  for (std::uint32_t c : channel) out.push_back(channel_names.text(c));
  return out;
}

std::vector<std::string> str_touchpoint_rows::path_name_texts() const {
  std::vector<std::string> out;
  out.reserve(path_name.size());
  for (std::uint32_t p : path_name) out.push_back(path_names[p]);
  return out;
}

void append_touchpoint_fields(std::string& out, char sep, std::uint32_t path_id,
                              const std::string_view* path_name, std::string_view channel,
                              std::size_t position) {
  append_count(out, path_id);
  out += sep;
  // The path field is written only when a name is given, matching the header's optional column.
  if (path_name) (out += *path_name) += sep;
  (out += channel) += sep;
  append_count(out, position);
}

touchpoint_sink::touchpoint_sink(const touchpoint_output& how, const std::string& col_sep,
                                 const std::vector<std::string>& measures)
    : make_rows_(how.make_rows), file_(how.make_rows ? how.out_file : std::string()) {
  if (file_.name.empty()) return;
  const std::string& s = col_sep;
  std::string h = "path_id" + s;
  if (how.emit_path_name) h += "path_name" + s;
  h += "channel" + s + "channel_position";
  for (const std::string& m : measures) h += s + m;
  h += '\n';
  file_.stream << h;
}
